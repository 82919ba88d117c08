#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

QString notReadable(const QString& path, int error) {
    if (error == ENOENT)
        return QStringLiteral("%1 is missing").arg(path);
    return QStringLiteral("%1 cannot be read (%2)").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

QString notAFile(const QString& path) {
    return QStringLiteral("%1 is not a file").arg(path);
}

} // namespace

std::variant<int, QString> openForReading(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
        return notReadable(path, errno);
    // A device is never opened: opening one alone may already act on its hardware.
    if (!S_ISREG(info.st_mode))
        return notAFile(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return notReadable(path, errno);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return notAFile(path);
    }
    // Reads of a regular file never wait for a writer; the flag is only dropped so that nothing
    // reading through the descriptor meets EAGAIN on a file system that honours it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace RegularFile
