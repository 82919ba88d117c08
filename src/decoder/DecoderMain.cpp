// The decoder process: decodes one picture, PDF page or video frame that the program cannot cost
// before it is decoded, or makes one video's proxy, under bounds the system holds it to, and hands
// the result back (DecoderProtocol).
//
// Whatever the file makes the decoder do, the process takes no more memory than its limit (the
// system refuses it more, and the decoder gives up or the process ends) and no more processor time
// than DecoderProtocol::cpuSeconds (a proxy: DecoderProtocol::proxyCpuSeconds of the video's
// length, at most DecoderProtocol::proxyCpuSecondsCap); it ends with the program, and the program
// ends it when nobody waits for the result any more.
#include "platform/CodecModule.h"
#include "platform/DecoderProtocol.h"
#include "platform/Descriptor.h"
#include "platform/PictureBounds.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

enum class Kind { picture, pdfPage, videoFrame, heifPicture, videoProxy };

struct Request {
    Kind kind = Kind::picture;
    PictureBounds::Bounds bounds;
    qint64 limitBytes = 0;
    pid_t parent = 0;
    double seconds = 0;
};

std::optional<qint64> number(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0)
        return std::nullopt;
    return qint64(value);
}

std::optional<Request> requestOf(int argc, char** argv) {
    if (argc != 7)
        return std::nullopt;
    Request request;
    if (std::strcmp(argv[1], DecoderProtocol::picture) == 0)
        request.kind = Kind::picture;
    else if (std::strcmp(argv[1], DecoderProtocol::pdfPage) == 0)
        request.kind = Kind::pdfPage;
    else if (std::strcmp(argv[1], DecoderProtocol::videoFrame) == 0)
        request.kind = Kind::videoFrame;
    else if (std::strcmp(argv[1], DecoderProtocol::heifPicture) == 0)
        request.kind = Kind::heifPicture;
    else if (std::strcmp(argv[1], DecoderProtocol::videoProxy) == 0)
        request.kind = Kind::videoProxy;
    else
        return std::nullopt;
    char* end = nullptr;
    request.seconds = std::strtod(argv[6], &end);
    if (end == argv[6] || *end != '\0' || !(request.seconds >= 0) || request.seconds > 1e9)
        return std::nullopt;
    const auto maxSide = number(argv[2]);
    const auto coverSide = number(argv[3]);
    const auto limit = number(argv[4]);
    const auto parent = number(argv[5]);
    if (!maxSide || !coverSide || !limit || !parent || *maxSide > (1 << 20) || *coverSide > (1 << 20))
        return std::nullopt;
    request.bounds = PictureBounds::Bounds(int(*maxSide), int(*coverSide));
    request.limitBytes = *limit;
    request.parent = pid_t(*parent);
    return request;
}

// A figure of /proc/self/status ("VmData", "VmRSS", "VmHWM"), in bytes.
qint64 statusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

bool limitTo(int resource, rlim_t value, rlim_t hardValue) {
    const rlimit limit{value, hardValue};
    return ::setrlimit(resource, &limit) == 0;
}

bool limitTo(int resource, rlim_t value) {
    return limitTo(resource, value, value);
}

QImage fitted(QImage image, const PictureBounds::Bounds& bounds) {
    const QSize target = bounds.sizeFor(image.size());
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage decodePicture(QIODevice& input, const Request& request) {
    QImageReader reader(&input);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(int(request.limitBytes / (1024 * 1024)));
    if (!reader.canRead())
        return {};
    const QSize stored = reader.size();
    if (stored.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize target = request.bounds.sizeFor(stored);
        if (target != stored)
            reader.setScaledSize(target);
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    return fitted(std::move(image), request.bounds);
}

// The first page at its natural size (one pixel per point) fitted to the bounds, drawn on white
// like paper.
QImage decodePdfPage(QIODevice& input, const Request& request) {
    QPdfDocument document;
    document.load(&input);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return {};
    const QSizeF points = document.pagePointSize(0);
    const QSize natural(int(std::lround(points.width())), int(std::lround(points.height())));
    if (natural.width() <= 0 || natural.height() <= 0)
        return {};
    const QImage page = document.render(0, request.bounds.sizeFor(natural));
    if (page.isNull())
        return {};
    QImage paper(page.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, page);
    painter.end();
    return paper;
}

// The codec module, from the checked copy the program handed over (its table, as the program
// checks it).
const CodecModule::Functions* codecModule() {
    const QByteArray path =
        QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(DecoderProtocol::moduleDescriptor);
    void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    using Entry = const CodecModule::Functions* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, CodecModule::entryPoint));
    const CodecModule::Functions* table = entry ? entry() : nullptr;
    if (!table || table->version != CodecModule::tableVersion ||
        table->size != sizeof(CodecModule::Functions))
        return nullptr;
    return table;
}

// The frame at the request's time, through the module's FFmpeg (which reads the file by its name).
QImage decodeVideoFrame(const CodecModule::Functions& codecs, const Request& request) {
    const std::optional<QImage> frame =
        codecs.videoFrameAt(QStringLiteral("/proc/self/fd/0"), request.seconds, request.bounds.maxSide);
    return frame ? fitted(*frame, request.bounds) : QImage();
}

// The primary picture of a HEIF file, fitted to the bounds. Its header's size is not trusted: the
// coded picture may be far larger, and only the process's limit bounds what its decode takes.
QImage decodeHeif(const CodecModule::Functions& codecs, const Request& request) {
    const std::optional<QImage> image = codecs.heifReadFile(
        QStringLiteral("/proc/self/fd/0"), [](const HeifImage::Facts&) { return true; },
        [&request](const QImage& view) -> std::optional<QImage> {
            const QImage kept = fitted(view, request.bounds);
            return kept.constBits() == view.constBits() ? view.copy() : kept;
        });
    return image.value_or(QImage());
}

// Holds the process to `seconds` of processor time from its start (SIGXCPU then, SIGKILL a second
// later).
bool limitProcessorTo(int seconds) {
    return limitTo(RLIMIT_CPU, rlim_t(seconds), rlim_t(seconds) + 1);
}

// The proxy's export through the module's FFmpeg, from standard input to the output descriptor
// (both by name: FFmpeg reads the index back to move it to the front); its frame size, when it was
// made. Until the video's length is known it has the processor time of any decode; then what that
// length is given (the hard limit set at the start, the cap, stays above it).
std::optional<QSize> exportVideoProxy(const CodecModule::Functions& codecs, const Request& request) {
    bool bounded = true;
    const std::optional<QSize> made = codecs.videoExportProxy(
        QStringLiteral("/proc/self/fd/0"),
        QStringLiteral("/proc/self/fd/") + QString::number(DecoderProtocol::outputDescriptor),
        QSize(request.bounds.maxSide, request.bounds.coverSide),
        [&bounded](double length) { bounded = limitProcessorTo(DecoderProtocol::proxyCpuSeconds(length)); });
    return bounded ? made : std::nullopt;
}

// Says how the export ended: the proxy's frame size (0 × 0 when none was made) and the memory it
// took, also when it made none.
int answerExport(const std::optional<QSize>& made, qint64 startBytes) {
    DecoderProtocol::Answer answer;
    answer.width = made ? made->width() : 0;
    answer.height = made ? made->height() : 0;
    answer.startBytes = startBytes;
    answer.peakBytes = statusBytes("VmHWM");
    if (!Descriptor::writeFully(STDOUT_FILENO, &answer, sizeof answer))
        return 7;
    return made ? 0 : 1;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// In the sanitized build: an allocation the memory limit refuses gives the decoder a null to give
// up on, as the ordinary allocator does, instead of ending the process before it can say what it
// took.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

int main(int argc, char** argv) {
    ::close(DecoderProtocol::programDescriptor);
    const std::optional<Request> request = requestOf(argc, argv);
    if (!request)
        return 2;
    // Ends with the program: a decode nobody can receive is not worth finishing.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != request->parent)
        return 3;
    // At its processor-time limit the system ends it with SIGXCPU (SIGKILL a second later). A
    // proxy's export may go on to the cap once the video's length is known, never beyond it: the
    // hard limit only ever comes down.
    const bool proxy = request->kind == Kind::videoProxy;
    if (!limitTo(RLIMIT_CORE, 0) ||
        !limitTo(RLIMIT_CPU, DecoderProtocol::cpuSeconds,
                 (proxy ? DecoderProtocol::proxyCpuSecondsCap : DecoderProtocol::cpuSeconds) + 1))
        return 4;

    // Fonts and painting, without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);

    // Loaded before the limit is set: its libraries' own data is not the decode's.
    const CodecModule::Functions* codecs = nullptr;
    if ((request->kind == Kind::videoFrame || request->kind == Kind::heifPicture || proxy) &&
        !(codecs = codecModule()))
        return 8;

    // From here on every byte the decode takes counts against its limit.
    const qint64 startBytes = statusBytes("VmRSS");
    const qint64 data = statusBytes("VmData");
    if (data <= 0 || !limitTo(RLIMIT_DATA, rlim_t(data + request->limitBytes)))
        return 4;

    if (proxy) {
        std::optional<QSize> made;
        try {
            made = exportVideoProxy(*codecs, *request);
        } catch (...) {
            // out of memory in the module's own code: no proxy, said as any other failure
        }
        return answerExport(made, startBytes);
    }

    QFile input;
    if (!input.open(STDIN_FILENO, QIODevice::ReadOnly))
        return 5;
    QImage image;
    try {
        switch (request->kind) {
        case Kind::picture:
            image = decodePicture(input, *request);
            break;
        case Kind::pdfPage:
            image = decodePdfPage(input, *request);
            break;
        case Kind::videoFrame:
            image = decodeVideoFrame(*codecs, *request);
            break;
        case Kind::heifPicture:
            image = decodeHeif(*codecs, *request);
            break;
        case Kind::videoProxy:
            break; // answered above
        }
    } catch (...) {
        return 6; // out of memory
    }
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return 1;
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);

    DecoderProtocol::Answer answer;
    answer.width = image.width();
    answer.height = image.height();
    answer.format = int(image.format());
    answer.startBytes = startBytes;
    answer.peakBytes = statusBytes("VmHWM");
    if (!Descriptor::writeFully(STDOUT_FILENO, &answer, sizeof answer))
        return 7;
    for (int y = 0; y < image.height(); ++y) {
        if (!Descriptor::writeFully(STDOUT_FILENO, image.constScanLine(y), qint64(image.width()) * 4))
            return 7;
    }
    return 0;
}
