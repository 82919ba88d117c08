#pragma once

#include <QColor>
#include <QImage>
#include <QImageIOHandler>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// Media files made on the spot for the media store's tests.
namespace MediaFixtures {

// An empty file (for existence checks), creating the folders on the way.
void touch(const QString& path);

// A JPEG whose top half is red and bottom half blue, so orientation can be told; with a
// transformation the pixels are stored turned the other way and an EXIF orientation tag says
// how to turn them upright.
void writePhoto(const QString& path, QSize size,
                QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone,
                const char* format = "jpeg");

// An HEIC photo (HEVC through libheif), red top half and blue bottom half, upright.
void writeHeic(const QString& path, QSize size);

// An animated GIF made with the ffmpeg command.
void writeGif(const QString& path, QSize size);
// An animated GIF of three frames of grey noise, which hardly compresses: each frame's data is
// about as many bytes as the frame has pixels, so reading a frame takes long and shows.
void writeNoisyGif(const QString& path, QSize size);

// A PDF of one A4 page with a black bar across its top.
void writePdf(const QString& path);

struct VideoShape {
    QSize size{320, 240};
    double seconds = 2.0;
    bool withAudio = true;
    // Rotation tag written into the file (FFmpeg's "rotate" metadata); 0 for none.
    int rotateTag = 0;
};
// An H.264 video made with the ffmpeg command: red top half, blue bottom half.
void writeVideo(const QString& path, const VideoShape& shape);

// A video whose proxy takes long to make (about half a minute of eight cores): ten minutes of
// 640 × 480 H.264, a clip of two seconds repeated without encoding again (made in a second).
void writeLongVideo(const QString& path);

struct VideoInfo {
    QSize size;
    QString videoCodec;
    QString audioCodec; // empty when there is no audio track
    double seconds = 0;
    int rotation = 0; // what the file's display matrix says
};
std::optional<VideoInfo> probeVideo(const QString& path);

// A JPEG of one colour put in place under `path` the way an upload puts a file: written whole
// under a hidden name beside it, then renamed over whatever had the name.
void putSolidPhoto(const QString& path, const QColor& color, QSize size = QSize(400, 300));

// JPEG files laid out as cameras and editors write them, each with whether a decoder shows it
// within the decode limit. The photos are made by ffmpeg (`size`, one colour) with segments put
// after their JFIF segment: none; 180 KB and 300 KB of extended-XMP segments (as written for
// depth maps and edit history), the second also before a progressive frame; padding bytes after
// the JFIF segment; and a genuinely oversized progressive frame (12,000 × 12,000, whose
// coefficients alone take 432 MiB), plain and behind 300 KB of segments.
struct JpegLayout {
    QString name; // a file name for it, "<what>.jpg"
    QByteArray bytes;
    bool shown = true;
};
QList<JpegLayout> jpegLayouts(QSize size = QSize(320, 240));

// The colour at a relative point of an image (0..1 on each axis).
QColor colorAt(const QImage& image, double x, double y);
bool isReddish(const QColor& color);
bool isBluish(const QColor& color);

// Names of the files in a folder, hidden ones included.
QStringList filesIn(const QString& folder);

} // namespace MediaFixtures
