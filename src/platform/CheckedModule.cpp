#include "platform/CheckedModule.h"

#include "platform/Descriptor.h"
#include "platform/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <variant>

namespace CheckedModule {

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
Unavailable notLoadable(const QString& path, const QString& error, const QString& installLibraries) {
    const QString library = error.section(QLatin1Char(':'), 0, 0).trimmed();
    if (error.contains(QLatin1String("cannot open shared object file")) && !library.isEmpty())
        return refused(
            path,
            QStringLiteral("%1 needs %2, which is not installed").arg(QFileInfo(path).fileName(), library),
            installLibraries);
    return refused(path, QStringLiteral("%1 cannot be loaded (%2)").arg(QFileInfo(path).fileName(), error));
}

} // namespace

QString pathOf(const char* fileName, const char* environmentVariable) {
    const QString named = qEnvironmentVariable(environmentVariable);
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

Opened open(const QString& path, const Identity& expected, const Wanted& wanted) {
    using Entry = const void* (*)();
    Opened opened;
    const auto refuse = [&](Unavailable why) {
        why.what = wanted.what;
        opened.unavailable = std::move(why);
        return opened;
    };
    // The checked bytes, loaded from a copy nobody can change: the file itself may be replaced or
    // cut short at any time from now on.
    const SealedCopy checked = sealedCopy(path, expected);
    if (checked.unavailable)
        return refuse(*checked.unavailable);
    Descriptor copy(checked.fd);
    const QByteArray procPath = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(copy.get());
    void* handle = ::dlopen(procPath.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        return refuse(notLoadable(path, QString::fromLocal8Bit(error ? error : "unknown error"),
                                  wanted.installLibraries));
    }
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, wanted.entryPoint));
    const void* table = entry ? entry() : nullptr;
    if (!table || !wanted.offers(table)) {
        ::dlclose(handle);
        return refuse(refused(
            path,
            QStringLiteral("%1 does not offer what this program calls").arg(QFileInfo(path).fileName())));
    }
    // Kept loaded for the rest of the process: its functions may run on any thread at any time.
    opened.table = table;
    opened.copy = copy.release();
    return opened;
}

} // namespace CheckedModule
