#include "importexport/BackupFolderSwap.h"

#include "platform/PendingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace BackupFolderSwap {

namespace {

const QString ready = QStringLiteral("ready");
const QString aside = QStringLiteral("aside");

// Names this program gives its own folders beside a backup; nothing else is ever removed.
bool isOwnFolder(const QString& path, const QString& folder) {
    static const QRegularExpression own(QStringLiteral(R"(\A\.(.+)\.[A-Za-z0-9]{6}\.(?:part|old)\z)"));
    const QFileInfo info(path);
    const QRegularExpressionMatch match = own.match(info.fileName());
    return match.hasMatch() && match.captured(1) == QFileInfo(folder).fileName() &&
           info.absolutePath() == QFileInfo(folder).absolutePath();
}

bool exists(const QString& path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// Moves what `from` has and `into` lacks into it, folders into folders: the earlier backup's own
// files stay beside the new backup.
void moveExtras(const QString& from, const QString& into) {
    const QDir source(from);
    const QFileInfoList items =
        source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& item : items) {
        const QString target = QDir(into).filePath(item.fileName());
        if (!exists(target))
            renameNoReplace(item.absoluteFilePath(), target);
        else if (item.isDir() && !item.isSymLink() && QFileInfo(target).isDir())
            moveExtras(item.absoluteFilePath(), target);
    }
}

QString uniqueAsideName(const QString& folder) {
    const QFileInfo info(folder);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString tag;
        for (int i = 0; i < 6; ++i)
            tag += QLatin1Char(letters[std::rand() % 62]);
        const QString candidate =
            QDir(info.absolutePath()).filePath(QStringLiteral(".%1.%2.old").arg(info.fileName(), tag));
        if (!exists(candidate))
            return candidate;
    }
    return QString();
}

} // namespace

QString makeTemporaryFolder(const QString& folder, QString* failure) {
    const QFileInfo info(folder);
    QTemporaryDir made(
        QDir(info.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX.part").arg(info.fileName())));
    if (!made.isValid()) {
        if (failure)
            *failure = made.errorString();
        return QString();
    }
    made.setAutoRemove(false);
    // QTemporaryDir makes it for its owner alone; a backup folder is an ordinary folder.
    QFile::setPermissions(made.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    return made.path();
}

bool putInPlace(JobLog& log, const QString& temporary, const QString& folder, QString* failure) {
    log.note(ready, QString());
    // Never over something: a folder that appeared meanwhile is an earlier backup, moved aside.
    if (renameNoReplace(temporary, folder))
        return true;
    if (errno != EEXIST) {
        if (failure)
            *failure = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // An earlier backup is there: it steps aside, the new one takes its place, and the earlier
    // one's own files join the new one.
    const QString old = uniqueAsideName(folder);
    if (old.isEmpty()) {
        if (failure)
            *failure = QStringLiteral("The earlier backup could not be moved aside.");
        return false;
    }
    log.note(aside, old);
    if (!renameNoReplace(folder, old)) {
        if (failure)
            *failure = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (!renameNoReplace(temporary, folder)) {
        const int error = errno;
        renameNoReplace(old, folder);
        if (failure)
            *failure = QString::fromLocal8Bit(strerror(error));
        return false;
    }
    moveExtras(old, folder);
    QDir(old).removeRecursively();
    return true;
}

bool recover(const JobLog::Record& record) {
    const QString folder = record.details.value(QStringLiteral("folder")).toString();
    const QString temporary = record.details.value(QStringLiteral("temporary")).toString();
    if (folder.isEmpty() || !isOwnFolder(temporary, folder))
        return true; // nothing of ours to put right
    if (!QFileInfo(QFileInfo(folder).absolutePath()).isDir())
        return false; // the destination is not there now: try again at the next start
    const QStringList asides = record.values(aside);
    const QString old = asides.isEmpty() ? QString() : asides.last();
    const bool whole = record.has(ready);
    bool placed = false;
    if (!exists(folder)) {
        // Cut short between the two renames: the whole new backup takes the place.
        if (whole && exists(temporary))
            placed = renameNoReplace(temporary, folder);
        else if (!old.isEmpty() && isOwnFolder(old, folder) && exists(old))
            renameNoReplace(old, folder);
    }
    // A backup that was not whole, or not yet in place, is taken back: the earlier one stays.
    if (exists(temporary))
        QDir(temporary).removeRecursively();
    if (!old.isEmpty() && isOwnFolder(old, folder) && exists(old)) {
        moveExtras(old, folder);
        QDir(old).removeRecursively();
    }
    std::printf("A backup that did not finish was %s: %s\n", placed ? "put in place" : "taken back",
                QFile::encodeName(folder).constData());
    std::fflush(stdout);
    return true;
}

} // namespace BackupFolderSwap
