#include "platform/CodecModule.h"

#include "platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <variant>

namespace CodecModule {

namespace {

const QString repairProgram = QStringLiteral(
    "Install Quillnest again (or build it again with \"make build\"), so that the program and its "
    "libqn_codecs.so come from the same build.");

Unavailable refused(const QString& path, const QString& reason, const QString& remedy = repairProgram) {
    return Unavailable{path, reason, remedy};
}

// A descriptor that closes itself.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// The whole file, when it is a regular file of exactly `size` bytes; else why not.
std::variant<QByteArray, QString> readExactly(const QString& path, qint64 size) {
    const QString name = QFileInfo(path).fileName();
    Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        if (errno == ENOENT)
            return QStringLiteral("%1 is missing").arg(path);
        return QStringLiteral("%1 cannot be read (%2)")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat info;
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("%1 is not a file").arg(path);
    if (qint64(info.st_size) < size)
        return QStringLiteral("%1 is cut short or from another build of Quillnest (%2 of its %3 bytes)")
            .arg(name)
            .arg(info.st_size)
            .arg(size);
    if (qint64(info.st_size) != size)
        return QStringLiteral("%1 is from another build of Quillnest (%2 bytes, not %3)")
            .arg(name)
            .arg(info.st_size)
            .arg(size);
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(file.fd, bytes.data() + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return QStringLiteral("%1 is cut short (%2 of its %3 bytes)").arg(name).arg(done).arg(size);
        done += got;
    }
    return bytes;
}

// An anonymous memory file holding `bytes`, sealed so that nothing changes it any more; -1 when
// none can be made.
int sealedCopy(const QByteArray& bytes) {
    const int fd = ::memfd_create(CodecModule::fileName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            ::close(fd);
            return -1;
        }
        done += wrote;
    }
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a failed dlopen of a module whose bytes are right says: a library it needs is missing.
Unavailable notLoadable(const QString& path, const QString& error) {
    const QString library = error.section(QLatin1Char(':'), 0, 0).trimmed();
    if (error.contains(QLatin1String("cannot open shared object file")) && !library.isEmpty())
        return refused(
            path,
            QStringLiteral("%1 needs %2, which is not installed").arg(QFileInfo(path).fileName(), library),
            QStringLiteral("Install the FFmpeg and libheif libraries it needs (on Debian: sudo apt-get "
                           "install libavformat59 libavcodec59 libswscale6 libswresample4 libheif1)."));
    return refused(path, QStringLiteral("%1 cannot be loaded (%2)").arg(QFileInfo(path).fileName(), error));
}

struct Report {
    QMutex mutex;
    std::optional<Unavailable> unavailable;
    std::function<void(const Unavailable&)> handler;
    bool told = false;
};

Report& report() {
    static Report shared;
    return shared;
}

// Says once why the module is not there: one line now, and to the window's handler on the main
// thread (when it is set later, then).
void tell(const Unavailable& why) {
    qWarning("Videos and HEIF photos cannot be read: %s", qUtf8Printable(why.reason));
    Report& shared = report();
    std::function<void(const Unavailable&)> handler;
    {
        QMutexLocker lock(&shared.mutex);
        shared.unavailable = why;
        if (!shared.handler || shared.told)
            return;
        shared.told = true;
        handler = shared.handler;
    }
    ThreadHandOff::toMainThread([handler, why] { handler(why); });
}

} // namespace

QString modulePath() {
    const QString named = qEnvironmentVariable("QN_CODECS_MODULE");
    if (!named.isEmpty())
        return QFileInfo(named).absoluteFilePath();
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir(QFileInfo(program).absolutePath()).filePath(QString::fromLatin1(fileName));
}

Loaded load(const QString& path, const Identity& expected) {
    using Entry = const Functions* (*)();
    Loaded loaded;
    const auto read = readExactly(path, expected.size);
    if (const QString* problem = std::get_if<QString>(&read)) {
        loaded.unavailable = refused(path, *problem);
        return loaded;
    }
    const QByteArray& bytes = std::get<QByteArray>(read);
    if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != expected.sha256) {
        loaded.unavailable = refused(path, QStringLiteral("%1 is damaged or from another build of Quillnest")
                                               .arg(QFileInfo(path).fileName()));
        return loaded;
    }
    // The checked bytes, loaded from a copy nobody can change: the file itself may be replaced or
    // cut short at any time from now on.
    Descriptor copy(sealedCopy(bytes));
    if (copy.fd < 0) {
        loaded.unavailable =
            refused(path, QStringLiteral("no memory file could be made for %1 (%2)")
                              .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(errno))));
        return loaded;
    }
    const QByteArray procPath = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(copy.fd);
    void* handle = ::dlopen(procPath.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        loaded.unavailable = notLoadable(path, QString::fromLocal8Bit(error ? error : "unknown error"));
        return loaded;
    }
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryPoint));
    const Functions* table = entry ? entry() : nullptr;
    if (!table || table->version != tableVersion || table->size != sizeof(Functions)) {
        ::dlclose(handle);
        loaded.unavailable = refused(path, QStringLiteral("%1 does not offer the decoders this program calls")
                                               .arg(QFileInfo(path).fileName()));
        return loaded;
    }
    // Kept loaded for the rest of the process: its functions may run on any thread at any time.
    loaded.table = table;
    return loaded;
}

const Functions* functions() {
    // Made once, by the first caller; callers on other threads meanwhile wait for it.
    static const Functions* const table = [] {
        const Loaded loaded = load(modulePath(), builtModule());
        if (loaded.unavailable)
            tell(*loaded.unavailable);
        return loaded.table;
    }();
    return table;
}

void whenUnavailable(std::function<void(const Unavailable&)> handler) {
    Report& shared = report();
    std::optional<Unavailable> already;
    {
        QMutexLocker lock(&shared.mutex);
        shared.handler = std::move(handler);
        if (shared.unavailable && !shared.told) {
            shared.told = true;
            already = shared.unavailable;
        }
        if (already)
            handler = shared.handler;
    }
    if (already)
        handler(*already);
}

} // namespace CodecModule
