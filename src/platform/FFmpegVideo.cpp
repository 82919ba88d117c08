/*
 * Hands both jobs to DecoderProcess and passes on only the image or the made flag of its answer,
 * so a caller sees that a job failed but no reason.
 */
#include "platform/FFmpegVideo.h"

#include "platform/DecoderProcess.h"
#include "platform/ProgramEnd.h"

namespace FFmpegVideo {

std::optional<QImage> frameAt(const QString& path, double seconds, int maxSide,
                              const CancellationToken& cancellation) {
    // Joined with the program's end, so a call that leaves `cancellation` at its default can still
    // be stopped.
    return DecoderProcess::decodeFile(DecoderProcess::Kind::videoFrame, path, PictureBounds::Bounds(maxSide),
                                      PictureBounds::decodeLimitBytes,
                                      CancellationToken::anyOf({cancellation, ProgramEnd::token()}), seconds)
        .image;
}

bool exportProxy(const QString& sourcePath, const QString& outputPath, QSize box,
                 const CancellationToken& cancellation) {
    return DecoderProcess::exportVideoProxy(sourcePath, outputPath, box, proxyLimitBytes,
                                            CancellationToken::anyOf({cancellation, ProgramEnd::token()}))
        .made;
}

} // namespace FFmpegVideo
