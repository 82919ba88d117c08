#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

// The two thumbnail makers. Each decodes at most 1200 pixels on the longer side (straight at the
// reduced size where the format allows), turns the picture upright, and calls `completion`
// exactly once, on the calling thread, before returning: with the image, or with none when the
// input cannot be decoded. Run them on ImageDecodeQueue, not on the main thread.
using ThumbnailCompletion = std::function<void(std::optional<QImage>)>;

inline constexpr int thumbnailMaxSide = 1200;

// Image bytes of any format the media store reads (JPEG, PNG, HEIC, GIF's first frame, ...).
void makeImageThumbnail(const QByteArray& data, const ThumbnailCompletion& completion);
// The same for an image file (or a PDF's first page), read only as far as its decoder asks:
// a large file is never read whole into memory. A file that could not be decoded is not read
// again during the run while it stays as it is (MediaImageReader::readFile).
void makeImageFileThumbnail(const QString& imagePath, const ThumbnailCompletion& completion);
// The frame at 0.5 s of a video file, else its first frame. A file with neither is not tried
// again during the run while it stays as it is.
void makeVideoThumbnail(const QString& videoPath, const ThumbnailCompletion& completion);
