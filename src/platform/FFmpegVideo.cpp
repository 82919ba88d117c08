#include "platform/FFmpegVideo.h"

#include "platform/CodecModule.h"

namespace FFmpegVideo {

std::optional<QImage> frameAt(const QString& path, double seconds, int maxSide) {
    const CodecModule::Functions* codecs = CodecModule::functions();
    if (!codecs)
        return std::nullopt;
    return codecs->videoFrameAt(path, seconds, maxSide);
}

bool exportProxy(const QString& sourcePath, const QString& outputPath, QSize box,
                 const CancellationToken& cancellation) {
    const CodecModule::Functions* codecs = CodecModule::functions();
    return codecs && codecs->videoExportProxy(sourcePath, outputPath, box, cancellation);
}

} // namespace FFmpegVideo
