// A stand-in for the codec module: the same entry point and a table of the right version, but not
// the module the program was built with. Its constructor leaves a file behind (QN_STANDIN_MARK
// names it), so a test sees whether any of its code ran; its decoders hand out red pictures.
#include "platform/CodecModule.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void leaveMark() {
    if (const char* mark = std::getenv("QN_STANDIN_MARK")) {
        const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

QImage red() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const CodecModule::Functions* quillnest_codecs() {
    static const CodecModule::Functions table{
        .version = CodecModule::tableVersion,
        .size = sizeof(CodecModule::Functions),
        .videoFrameAt = [](const QString&, double, int) -> std::optional<QImage> { return red(); },
        .videoExportProxy = [](const QString&, const QString&, QSize, const std::function<void(double)>&)
            -> std::optional<QSize> { return std::nullopt; },
        .heifIsSupported = [](const QByteArray&) { return true; },
        .heifSuffixes = [] { return QStringList{QStringLiteral("heic")}; },
        .heifReadFile = [](const QString&, const HeifImage::Admit&,
                           const HeifImage::Fit&) -> std::optional<QImage> { return red(); },
        .heifReadData = [](const QByteArray&, const HeifImage::Admit&,
                           const HeifImage::Fit&) -> std::optional<QImage> { return red(); },
    };
    return &table;
}
