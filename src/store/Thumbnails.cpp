#include "store/Thumbnails.h"

#include "platform/FFmpegVideo.h"
#include "store/MediaImageReader.h"
#include "store/UndecodableFiles.h"

namespace {

// Whatever happens inside (a hostile file can exhaust memory), the caller hears exactly once.
template <class Decode> void completeOnce(const ThumbnailCompletion& completion, Decode&& decode) {
    std::optional<QImage> image;
    try {
        image = decode();
    } catch (...) {
        image.reset();
    }
    if (image && image->isNull())
        image.reset();
    if (completion)
        completion(std::move(image));
}

} // namespace

void makeImageThumbnail(const QByteArray& data, const ThumbnailCompletion& completion) {
    completeOnce(completion, [&] { return MediaImageReader::readData(data, thumbnailMaxSide); });
}

void makeImageFileThumbnail(const QString& imagePath, const ThumbnailCompletion& completion) {
    completeOnce(completion, [&] { return MediaImageReader::readFile(imagePath, thumbnailMaxSide); });
}

void makeVideoThumbnail(const QString& videoPath, const ThumbnailCompletion& completion) {
    completeOnce(completion, [&]() -> std::optional<QImage> {
        if (UndecodableFiles::isKnown(videoPath, thumbnailMaxSide))
            return std::nullopt;
        auto frame = FFmpegVideo::frameAt(videoPath, 0.5, thumbnailMaxSide);
        if (!frame)
            frame = FFmpegVideo::frameAt(videoPath, 0.0, thumbnailMaxSide);
        if (!frame)
            UndecodableFiles::remember(videoPath, thumbnailMaxSide);
        return frame;
    });
}
