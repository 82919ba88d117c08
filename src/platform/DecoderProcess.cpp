#include "platform/DecoderProcess.h"

#include "platform/DecoderProtocol.h"
#include "platform/Descriptor.h"
#include "platform/RegularFile.h"
#include "platform/WatchPoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <variant>
#include <vector>

extern char** environ;

namespace DecoderProcess {

namespace {

constexpr const char* programName = "qn_decoder";

// The decoder's checked copy, made on first use and kept for the rest of the process; -1 when it
// was refused (said once).
int program() {
    static const int fd = [] {
        const CodecModule::SealedCopy copy = CodecModule::sealedCopy(programPath(), builtProgram());
        if (copy.unavailable) {
            CodecModule::Unavailable why = *copy.unavailable;
            why.what = QStringLiteral("Videos, PDF pages and some pictures");
            CodecModule::tellUnavailable(why);
        }
        return copy.fd;
    }();
    return fd;
}

WatchPoint<Event>& watchPoint() {
    static auto* point = new WatchPoint<Event>;
    return *point;
}

// A copy of `fd` numbered above the descriptors the child is given, so that placing one of them
// never overwrites another.
int above(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

// The environment, with Qt told to use no display.
std::vector<QByteArray> environment() {
    std::vector<QByteArray> variables;
    for (char** variable = environ; variable && *variable; ++variable) {
        if (!QByteArray(*variable).startsWith("QT_QPA_PLATFORM="))
            variables.emplace_back(*variable);
    }
    variables.emplace_back("QT_QPA_PLATFORM=offscreen");
    return variables;
}

// The decoder's Answer, when it gave one of its own; its magic is cleared otherwise, so an answer
// cut short never counts as an account.
bool readAnswer(int fd, DecoderProtocol::Answer& answer) {
    if (Descriptor::readFully(fd, &answer, sizeof answer) && answer.magic == DecoderProtocol::answerMagic)
        return true;
    answer.magic = 0;
    return false;
}

bool answered(const DecoderProtocol::Answer& answer) {
    return answer.magic == DecoderProtocol::answerMagic;
}

qint64 tookBytes(const DecoderProtocol::Answer& answer) {
    return std::max<qint64>(0, answer.peakBytes - answer.startBytes);
}

// Reads a picture's answer; none when it is incomplete or not one this program asked for.
std::optional<QImage> readPicture(int fd, PictureBounds::Bounds bounds, qint64 limitBytes,
                                  DecoderProtocol::Answer& answer) {
    if (!readAnswer(fd, answer) || answer.width <= 0 || answer.height <= 0)
        return std::nullopt;
    if (bounds.maxSide > 0 && (answer.width > bounds.maxSide || answer.height > bounds.maxSide))
        return std::nullopt;
    if (qint64(answer.width) * answer.height * 4 > limitBytes)
        return std::nullopt;
    const auto format = QImage::Format(answer.format);
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    QImage image(answer.width, answer.height, format);
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < image.height(); ++y) {
        if (!Descriptor::readFully(fd, image.scanLine(y), qint64(image.width()) * 4))
            return std::nullopt;
    }
    return image;
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::picture:
        return DecoderProtocol::picture;
    case Kind::pdfPage:
        return DecoderProtocol::pdfPage;
    case Kind::videoFrame:
        return DecoderProtocol::videoFrame;
    case Kind::heifPicture:
        return DecoderProtocol::heifPicture;
    case Kind::videoProxy:
        return DecoderProtocol::videoProxy;
    }
    return DecoderProtocol::picture;
}

// What one decoder process was asked.
struct Request {
    Kind kind = Kind::picture;
    int input = -1;
    int output = -1; // a proxy's file; -1 for the other kinds
    PictureBounds::Bounds bounds;
    qint64 limitBytes = 0;
    double seconds = 0;
};

// How it went.
struct Run {
    bool ran = false;
    bool cancelled = false;
    // It ended by itself with status 0, its answer read whole.
    bool succeeded = false;
    DecoderProtocol::Answer answer;
};

// Starts a decoder process for `request`, hands its answer to `read` (true when it was whole and
// as asked) while a cancel ends the process at once, reaps it and tells how it ended.
Run run(const Request& request, const CancellationToken& cancellation,
        const std::function<bool(int answers, DecoderProtocol::Answer& answer)>& read) {
    Run outcome;
    outcome.answer.magic = 0;
    const int decoder = program();
    // A video's frame and a HEIF picture are decoded by the codec module, which the decoder loads
    // from its checked copy.
    const bool withModule = needsCodecModule(request.kind);
    const int module = withModule && CodecModule::functions() ? CodecModule::loadedCopy() : -1;
    const bool withOutput = request.kind == Kind::videoProxy;
    if (decoder < 0 || request.input < 0 || (withModule && module < 0) ||
        (withOutput && request.output < 0) || cancellation.isCancelled()) {
        outcome.cancelled = cancellation.isCancelled();
        return outcome;
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return outcome;
    Descriptor answers(pipeEnds[0]);
    Descriptor answering(pipeEnds[1]);
    const Descriptor programCopy(above(decoder));
    const Descriptor moduleCopy(module >= 0 ? above(module) : -1);
    const Descriptor inputCopy(above(request.input));
    const Descriptor outputCopy(withOutput ? above(request.output) : -1);
    Descriptor answeringCopy(above(answering.get()));
    answering.reset();
    if (programCopy.get() < 0 || inputCopy.get() < 0 || answeringCopy.get() < 0 ||
        (module >= 0 && moduleCopy.get() < 0) || (withOutput && outputCopy.get() < 0))
        return outcome;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputCopy.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, answeringCopy.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, programCopy.get(), DecoderProtocol::programDescriptor);
    if (moduleCopy.get() >= 0)
        posix_spawn_file_actions_adddup2(&actions, moduleCopy.get(), DecoderProtocol::moduleDescriptor);
    if (withOutput)
        posix_spawn_file_actions_adddup2(&actions, outputCopy.get(), DecoderProtocol::outputDescriptor);
    posix_spawn_file_actions_addclosefrom_np(
        &actions, (withOutput ? DecoderProtocol::outputDescriptor : DecoderProtocol::moduleDescriptor) + 1);
    // Started with no signal blocked and the program's own handlers undone.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray path =
        QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(DecoderProtocol::programDescriptor);
    const QByteArray name = kindName(request.kind);
    const QByteArray maxSide = QByteArray::number(request.bounds.maxSide);
    const QByteArray coverSide = QByteArray::number(request.bounds.coverSide);
    const QByteArray limit = QByteArray::number(request.limitBytes);
    const QByteArray parent = QByteArray::number(qint64(::getpid()));
    const QByteArray at = QByteArray::number(request.seconds, 'g', 17);
    char* arguments[] = {const_cast<char*>(programName),         const_cast<char*>(name.constData()),
                         const_cast<char*>(maxSide.constData()), const_cast<char*>(coverSide.constData()),
                         const_cast<char*>(limit.constData()),   const_cast<char*>(parent.constData()),
                         const_cast<char*>(at.constData()),      nullptr};
    std::vector<QByteArray> variables = environment();
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, &attributes, arguments, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Only the child writes answers now: its end is the end of the answer.
    answeringCopy.reset();
    if (spawned != 0)
        return outcome;
    outcome.ran = true;
    Event started;
    started.processId = qint64(pid);
    started.kind = request.kind;
    started.started = true;
    started.limitBytes = request.limitBytes;
    watchPoint().tell(started);

    bool whole = false;
    {
        // The process is reaped only after this is released, so the id it kills is still its own.
        const CancellationToken::Subscription ending =
            cancellation.whenCancelled([pid] { ::kill(pid, SIGKILL); });
        whole = read(answers.get(), outcome.answer);
        if (!whole || cancellation.isCancelled())
            ::kill(pid, SIGKILL); // an answer cut short or not asked for any more: nothing to wait for
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Event ended = started;
    ended.started = false;
    ended.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (answered(outcome.answer))
        ended.tookBytes = tookBytes(outcome.answer);
    watchPoint().tell(ended);
    outcome.cancelled = cancellation.isCancelled();
    outcome.succeeded = whole && !outcome.cancelled && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}

Decoded decodePicture(Kind kind, int input, PictureBounds::Bounds bounds, qint64 limitBytes,
                      const CancellationToken& cancellation, double seconds) {
    std::optional<QImage> image;
    const Run outcome = run(Request{kind, input, -1, bounds, limitBytes, seconds}, cancellation,
                            [&](int answers, DecoderProtocol::Answer& answer) {
                                image = readPicture(answers, bounds, limitBytes, answer);
                                return image.has_value();
                            });
    Decoded decoded;
    decoded.ran = outcome.ran;
    decoded.cancelled = outcome.cancelled;
    if (outcome.succeeded) {
        decoded.image = std::move(image);
        decoded.tookBytes = tookBytes(outcome.answer);
    }
    return decoded;
}

} // namespace

QString programPath() {
    return QDir(QFileInfo(CodecModule::modulePath()).absolutePath())
        .filePath(QString::fromLatin1(programName));
}

Decoded decodeFile(Kind kind, const QString& path, PictureBounds::Bounds bounds, qint64 limitBytes,
                   const CancellationToken& cancellation, double seconds) {
    const auto opened = RegularFile::openForReading(path);
    if (std::holds_alternative<QString>(opened))
        return {};
    const Descriptor input(std::get<int>(opened));
    return decodePicture(kind, input.get(), bounds, limitBytes, cancellation, seconds);
}

Decoded decodeData(Kind kind, const QByteArray& data, PictureBounds::Bounds bounds, qint64 limitBytes,
                   const CancellationToken& cancellation) {
    const Descriptor input(::memfd_create("decoder-input", MFD_CLOEXEC));
    if (input.get() < 0 || !Descriptor::writeFully(input.get(), data.constData(), data.size()) ||
        ::lseek(input.get(), 0, SEEK_SET) != 0)
        return {};
    return decodePicture(kind, input.get(), bounds, limitBytes, cancellation, 0);
}

Exported exportVideoProxy(const QString& sourcePath, const QString& outputPath, QSize box, qint64 limitBytes,
                          const CancellationToken& cancellation) {
    const auto opened = RegularFile::openForReading(sourcePath);
    if (std::holds_alternative<QString>(opened) || box.width() < 2 || box.height() < 2)
        return {};
    const Descriptor input(std::get<int>(opened));
    // Opened here, never made: the caller's temporary name is the only place the proxy goes.
    const Descriptor output(
        ::open(QFile::encodeName(outputPath).constData(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (output.get() < 0 || ::fstat(output.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const Run outcome =
        run(Request{Kind::videoProxy, input.get(), output.get(),
                    PictureBounds::Bounds(box.width(), box.height()), limitBytes, 0},
            cancellation, [box](int answers, DecoderProtocol::Answer& answer) {
                // A frame no larger than the box, upright (turned a quarter, its
                // sides swap), or none.
                return readAnswer(answers, answer) && answer.width >= 0 && answer.height >= 0 &&
                       qint64(answer.width) * answer.height <= qint64(box.width()) * box.height();
            });
    Exported exported;
    exported.ran = outcome.ran;
    exported.cancelled = outcome.cancelled;
    exported.made = outcome.succeeded && outcome.answer.width > 0 && outcome.answer.height > 0;
    if (answered(outcome.answer))
        exported.tookBytes = tookBytes(outcome.answer);
    return exported;
}

void watch(std::function<void(const Event&)> observer) {
    watchPoint().set(std::move(observer));
}

} // namespace DecoderProcess
