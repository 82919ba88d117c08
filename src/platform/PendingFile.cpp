#include "platform/PendingFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PendingFile::PendingFile(const QString& finalPath) : m_finalPath(finalPath) {
    const QFileInfo info(finalPath);
    // Reserve a unique hidden name beside the target; the file is kept (closed) for the writer.
    QTemporaryFile reserved(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                            QStringLiteral(".XXXXXX.part"));
    reserved.setAutoRemove(false);
    if (reserved.open())
        m_temporaryPath = reserved.fileName();
}

PendingFile::~PendingFile() {
    if (!m_committed && !m_temporaryPath.isEmpty())
        QFile::remove(m_temporaryPath);
}

bool PendingFile::commit() {
    if (m_temporaryPath.isEmpty() || m_committed)
        return m_committed;
    if (QFileInfo(m_temporaryPath).size() <= 0) {
        QFile::remove(m_temporaryPath);
        m_temporaryPath.clear();
        return false;
    }
    // rename(2) replaces the target atomically; QFile::rename would refuse an existing target.
    if (std::rename(QFile::encodeName(m_temporaryPath).constData(),
                    QFile::encodeName(m_finalPath).constData()) != 0) {
        QFile::remove(m_temporaryPath);
        m_temporaryPath.clear();
        return false;
    }
    m_committed = true;
    return true;
}

QString writeFailureReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error ? error : ENOSPC));
}

bool commitWhole(QSaveFile& file, QString* failure, int* errorNumber) {
    errno = 0;
    if (!file.flush()) {
        // Qt leaves "Unknown error" here: the system's reason says more.
        const int error = errno;
        if (errorNumber)
            *errorNumber = error ? error : ENOSPC;
        file.cancelWriting();
        file.commit(); // only lets go of the dropped file
        // A write the disk took only part of reports no error of its own: the disk is full.
        if (failure)
            *failure = writeFailureReason(error);
        return false;
    }
    errno = 0;
    if (file.commit())
        return true;
    if (errorNumber)
        *errorNumber = errno;
    if (failure)
        *failure = file.errorString();
    return false;
}

bool renameNoReplace(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link fails the same way when the name is taken.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    if (errno != EPERM && errno != EISDIR)
        return false;
    // A folder cannot be linked: looked at first, then moved (nothing else writes beside it).
    struct stat existing;
    if (::lstat(target.constData(), &existing) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(source.constData(), target.constData()) == 0;
}
