#include "platform/DecoderProcess.h"

#include "platform/DecoderProtocol.h"
#include "platform/Descriptor.h"
#include "platform/RegularFile.h"
#include "platform/WatchPoint.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Reads the decoder's answer; none when it is incomplete or not one this program asked for.
std::optional<QImage> readAnswer(int fd, PictureBounds::Bounds bounds, qint64 limitBytes,
                                 DecoderProtocol::Answer& answer) {
    if (!Descriptor::readFully(fd, &answer, sizeof answer) || answer.magic != DecoderProtocol::answerMagic ||
        answer.width <= 0 || answer.height <= 0)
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
    }
    return DecoderProtocol::picture;
}

Decoded run(Kind kind, int input, PictureBounds::Bounds bounds, qint64 limitBytes,
            const CancellationToken& cancellation, double seconds) {
    Decoded decoded;
    const int decoder = program();
    // A video's frame and a HEIF picture are decoded by the codec module, which the decoder loads
    // from its checked copy.
    const bool withModule = needsCodecModule(kind);
    const int module = withModule && CodecModule::functions() ? CodecModule::loadedCopy() : -1;
    if (decoder < 0 || input < 0 || (withModule && module < 0) || cancellation.isCancelled()) {
        decoded.cancelled = cancellation.isCancelled();
        return decoded;
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return decoded;
    Descriptor answers(pipeEnds[0]);
    Descriptor answering(pipeEnds[1]);
    const Descriptor programCopy(above(decoder));
    const Descriptor moduleCopy(module >= 0 ? above(module) : -1);
    const Descriptor inputCopy(above(input));
    Descriptor answeringCopy(above(answering.get()));
    answering.reset();
    if (programCopy.get() < 0 || inputCopy.get() < 0 || answeringCopy.get() < 0 ||
        (module >= 0 && moduleCopy.get() < 0))
        return decoded;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputCopy.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, answeringCopy.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, programCopy.get(), DecoderProtocol::programDescriptor);
    if (moduleCopy.get() >= 0)
        posix_spawn_file_actions_adddup2(&actions, moduleCopy.get(), DecoderProtocol::moduleDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, DecoderProtocol::moduleDescriptor + 1);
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
    const QByteArray name = kindName(kind);
    const QByteArray maxSide = QByteArray::number(bounds.maxSide);
    const QByteArray coverSide = QByteArray::number(bounds.coverSide);
    const QByteArray limit = QByteArray::number(limitBytes);
    const QByteArray parent = QByteArray::number(qint64(::getpid()));
    const QByteArray at = QByteArray::number(seconds, 'g', 17);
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
        return decoded;
    decoded.ran = true;
    watchPoint().tell(Event{qint64(pid), true});

    DecoderProtocol::Answer answer;
    {
        // The process is reaped only after this is released, so the id it kills is still its own.
        const CancellationToken::Subscription ending =
            cancellation.whenCancelled([pid] { ::kill(pid, SIGKILL); });
        decoded.image = readAnswer(answers.get(), bounds, limitBytes, answer);
        if (!decoded.image || cancellation.isCancelled())
            ::kill(pid, SIGKILL); // an answer cut short or not asked for any more: nothing to wait for
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Event ended{qint64(pid), false};
    ended.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    watchPoint().tell(ended);
    decoded.cancelled = cancellation.isCancelled();
    if (decoded.cancelled || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        decoded.image.reset();
        return decoded;
    }
    decoded.tookBytes = std::max<qint64>(0, answer.peakBytes - answer.startBytes);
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
    return run(kind, input.get(), bounds, limitBytes, cancellation, seconds);
}

Decoded decodeData(Kind kind, const QByteArray& data, PictureBounds::Bounds bounds, qint64 limitBytes,
                   const CancellationToken& cancellation) {
    const Descriptor input(::memfd_create("decoder-input", MFD_CLOEXEC));
    if (input.get() < 0 || !Descriptor::writeFully(input.get(), data.constData(), data.size()) ||
        ::lseek(input.get(), 0, SEEK_SET) != 0)
        return {};
    return run(kind, input.get(), bounds, limitBytes, cancellation, 0);
}

void watch(std::function<void(const Event&)> observer) {
    watchPoint().set(std::move(observer));
}

} // namespace DecoderProcess
