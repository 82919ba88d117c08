#include "store/Thumbnails.h"

#include "platform/FFmpegVideo.h"
#include "store/MediaImageReader.h"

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

void makeVideoThumbnail(const QString& videoPath, const ThumbnailCompletion& completion) {
    completeOnce(completion, [&] {
        auto frame = FFmpegVideo::frameAt(videoPath, 0.5, thumbnailMaxSide);
        if (!frame)
            frame = FFmpegVideo::frameAt(videoPath, 0.0, thumbnailMaxSide);
        return frame;
    });
}
