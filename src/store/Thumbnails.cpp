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

void makeImageThumbnail(const QByteArray& data, const ThumbnailCompletion& completion, int coverSide) {
    completeOnce(completion, [&] {
        return MediaImageReader::readData(data, MediaImageReader::ImageBounds(thumbnailMaxSide, coverSide));
    });
}

void makeImageFileThumbnail(const QString& imagePath, const ThumbnailCompletion& completion, int coverSide) {
    completeOnce(completion, [&] {
        return MediaImageReader::readFile(imagePath,
                                          MediaImageReader::ImageBounds(thumbnailMaxSide, coverSide));
    });
}

void makeVideoThumbnail(const QString& videoPath, const ThumbnailCompletion& completion, int coverSide) {
    completeOnce(completion, [&]() -> std::optional<QImage> {
        if (UndecodableFiles::isKnown(videoPath, thumbnailMaxSide))
            return std::nullopt;
        auto frame = FFmpegVideo::frameAt(videoPath, 0.5, thumbnailMaxSide);
        if (!frame)
            frame = FFmpegVideo::frameAt(videoPath, 0.0, thumbnailMaxSide);
        if (!frame) {
            UndecodableFiles::remember(videoPath, thumbnailMaxSide);
            return frame;
        }
        const QSize covering = MediaImageReader::coveringSize(frame->size(), coverSide);
        if (covering != frame->size())
            *frame = frame->scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return frame;
    });
}
