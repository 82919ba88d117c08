#include "platform/CodecModule.h"

#include "platform/Descriptor.h"
#include "platform/RegularFile.h"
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

#include <utility>
#include <variant>
#include <vector>

namespace CodecModule {

namespace {

// What the user can do about a file beside the program that is not the one it was built with.
QString repairProgram(const QString& path) {
    return QStringLiteral(
               "Install Quillnest again (or build it again with \"make build\"), so that the program "
               "and its %1 come from the same build.")
        .arg(QFileInfo(path).fileName());
}

Unavailable refused(const QString& path, const QString& reason, const QString& remedy) {
    Unavailable why;
    why.path = path;
    why.reason = reason;
    why.remedy = remedy;
    return why;
}

Unavailable refused(const QString& path, const QString& reason) {
    return refused(path, reason, repairProgram(path));
}

// The whole file, when it is a regular file of exactly `size` bytes; else why not. Whatever is at
// the path, nothing here waits for it: a pipe or a device in the file's place is refused unopened.
std::variant<QByteArray, QString> readExactly(const QString& path, qint64 size) {
    const QString name = QFileInfo(path).fileName();
    const auto opened = RegularFile::openForReading(path);
    if (const QString* problem = std::get_if<QString>(&opened))
        return *problem;
    const Descriptor file(std::get<int>(opened));
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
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
    if (!Descriptor::readFully(file.get(), bytes.data(), size, &done))
        return QStringLiteral("%1 is cut short (%2 of its %3 bytes)").arg(name).arg(done).arg(size);
    return bytes;
}

// An anonymous memory file holding `bytes`, sealed so that nothing changes it any more; -1 when
// none can be made.
int sealedBytes(const QString& name, const QByteArray& bytes) {
    Descriptor copy(::memfd_create(QFile::encodeName(name).constData(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (copy.get() < 0 || !Descriptor::writeFully(copy.get(), bytes.constData(), bytes.size()) ||
        ::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return -1;
    return copy.release();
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
    // Said on standard error, not yet to a handler.
    std::vector<Unavailable> untold;
    std::function<void(const Unavailable&)> handler;
};

Report& report() {
    static Report shared;
    return shared;
}

} // namespace

QString modulePath() {
    const QString named = qEnvironmentVariable("QN_CODECS_MODULE");
    if (!named.isEmpty())
        return QFileInfo(named).absoluteFilePath();
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir(QFileInfo(program).absolutePath()).filePath(QString::fromLatin1(fileName));
}

SealedCopy sealedCopy(const QString& path, const Identity& expected) {
    SealedCopy copy;
    const auto read = readExactly(path, expected.size);
    if (const QString* problem = std::get_if<QString>(&read)) {
        copy.unavailable = refused(path, *problem);
        return copy;
    }
    const QByteArray& bytes = std::get<QByteArray>(read);
    if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != expected.sha256) {
        copy.unavailable = refused(path, QStringLiteral("%1 is damaged or from another build of Quillnest")
                                             .arg(QFileInfo(path).fileName()));
        return copy;
    }
    copy.fd = sealedBytes(QFileInfo(path).fileName(), bytes);
    if (copy.fd < 0)
        copy.unavailable =
            refused(path, QStringLiteral("no memory file could be made for %1 (%2)")
                              .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(errno))));
    return copy;
}

Loaded load(const QString& path, const Identity& expected) {
    using Entry = const Functions* (*)();
    Loaded loaded;
    // The checked bytes, loaded from a copy nobody can change: the file itself may be replaced or
    // cut short at any time from now on.
    const SealedCopy checked = sealedCopy(path, expected);
    if (checked.unavailable) {
        loaded.unavailable = checked.unavailable;
        return loaded;
    }
    Descriptor copy(checked.fd);
    const QByteArray procPath = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(copy.get());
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
    loaded.copy = copy.release();
    return loaded;
}

namespace {

// Made once, by the first caller; callers on other threads meanwhile wait for it.
const Loaded& loadedModule() {
    static const Loaded loaded = [] {
        Loaded made = load(modulePath(), builtModule());
        if (made.unavailable)
            tellUnavailable(*made.unavailable);
        return made;
    }();
    return loaded;
}

} // namespace

const Functions* functions() {
    return loadedModule().table;
}

int loadedCopy() {
    return loadedModule().copy;
}

void tellUnavailable(const Unavailable& why) {
    qWarning("%s cannot be read: %s", qUtf8Printable(why.what), qUtf8Printable(why.reason));
    Report& shared = report();
    std::function<void(const Unavailable&)> handler;
    {
        QMutexLocker lock(&shared.mutex);
        if (!shared.handler) {
            shared.untold.push_back(why);
            return;
        }
        handler = shared.handler;
    }
    ThreadHandOff::toMainThread([handler, why] { handler(why); });
}

void whenUnavailable(std::function<void(const Unavailable&)> handler) {
    Report& shared = report();
    std::vector<Unavailable> already;
    {
        QMutexLocker lock(&shared.mutex);
        shared.handler = handler;
        already = std::exchange(shared.untold, {});
    }
    for (const Unavailable& why : already)
        handler(why);
}

} // namespace CodecModule
