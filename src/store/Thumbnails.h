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
//
// A view that draws its pictures cropped to squares of `coverSide` pixels asks for that side: the
// thumbnail is then no larger than its shorter side needs to fill such a square (a 4000 × 3000
// photo for 56-pixel squares gives 75 × 56), so the cache holds pictures at the size they are
// drawn at, not at 1200 pixels. 0 asks for the 1200 pixels.
using ThumbnailCompletion = std::function<void(std::optional<QImage>)>;

inline constexpr int thumbnailMaxSide = 1200;

// Image bytes of any format the media store reads (JPEG, PNG, HEIC, GIF's first frame, ...).
void makeImageThumbnail(const QByteArray& data, const ThumbnailCompletion& completion, int coverSide);
// The same for an image file (or a PDF's first page), read only as far as its decoder asks:
// a large file is never read whole into memory. A file that could not be decoded is not read
// again during the run while it stays as it is (MediaImageReader::readFile).
void makeImageFileThumbnail(const QString& imagePath, const ThumbnailCompletion& completion, int coverSide);
// The frame at 0.5 s of a video file, else its first frame. A file with neither is not tried
// again during the run while it stays as it is.
void makeVideoThumbnail(const QString& videoPath, const ThumbnailCompletion& completion, int coverSide);

// The same at the full 1200 pixels.
inline void makeImageThumbnail(const QByteArray& data, const ThumbnailCompletion& completion) {
    makeImageThumbnail(data, completion, 0);
}
inline void makeImageFileThumbnail(const QString& imagePath, const ThumbnailCompletion& completion) {
    makeImageFileThumbnail(imagePath, completion, 0);
}
inline void makeVideoThumbnail(const QString& videoPath, const ThumbnailCompletion& completion) {
    makeVideoThumbnail(videoPath, completion, 0);
}
