#include "importexport/BackupFolderSwap.h"

#include "platform/FolderTree.h"
#include "platform/PendingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace BackupFolderSwap {

namespace {

const QString ready = QStringLiteral("ready");
const QString aside = QStringLiteral("aside");

// The backup's own kind folders: the only folders of an earlier backup looked into.
const QStringList kindFolders{QStringLiteral("photos"), QStringLiteral("videos"), QStringLiteral("pdfs")};

// ".<folder name>.XXXXXX.part" and ".old": the folder name is cut so the name fits.
constexpr qsizetype hiddenSuffixBytes = 12; // ".XXXXXX.part"

QString hiddenPrefix(const QString& folderName) {
    return shortenedToBytes(folderName, maxFileNameBytes - 1 - hiddenSuffixBytes);
}

// Names this program gives its own folders beside a backup; nothing else is ever removed.
bool isOwnFolder(const QString& path, const QString& folder) {
    static const QRegularExpression own(QStringLiteral(R"(\A\.(.+)\.[A-Za-z0-9]{6}\.(?:part|old)\z)"));
    const QFileInfo info(path);
    const QRegularExpressionMatch match = own.match(info.fileName());
    return match.hasMatch() && match.captured(1) == hiddenPrefix(QFileInfo(folder).fileName()) &&
           info.absolutePath() == QFileInfo(folder).absolutePath();
}

// Anything at the path, a link (even one to nothing) included.
bool exists(const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString randomTag() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]);
    return tag;
}

QString uniqueAsideName(const QString& folder) {
    const QFileInfo info(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = QDir(info.absolutePath())
                                      .filePath(QStringLiteral(".%1.%2.old").arg(hiddenPrefix(info.fileName()),
                                                                                 randomTag()));
        if (!exists(candidate))
            return candidate;
    }
    return QString();
}

QString strerrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// What is left of an earlier backup once the new one is in place: the files the new backup
// replaces go; whatever else it holds stays, moved in one piece to a visible name beside the
// backup ("<folder> (earlier files)"), so nothing of it is hidden or lost. Returns where it is,
// or nothing when nothing was left.
QString keepRemainder(const QString& old, const QString& folder) {
    if (FolderTree::removeReplaced(old, folder, kindFolders))
        return QString();
    const QFileInfo info(folder);
    for (int n = 1; n < 1000; ++n) {
        const QString suffix = n == 1 ? QStringLiteral(" (earlier files)")
                                      : QStringLiteral(" (earlier files %1)").arg(n);
        const QString name =
            shortenedToBytes(info.fileName(), maxFileNameBytes - suffix.toUtf8().size()) + suffix;
        const QString kept = QDir(info.absolutePath()).filePath(name);
        if (renameNoReplace(old, kept))
            return kept;
        if (errno != EEXIST)
            break;
    }
    return old; // stays where it is, under its hidden name: said as it is
}

} // namespace

QString shortenedToBytes(const QString& name, qsizetype bytes) {
    QString result = name;
    while (result.toUtf8().size() > bytes) {
        result.chop(1);
        if (!result.isEmpty() && result.back().isHighSurrogate())
            result.chop(1);
    }
    return result;
}

QString makeTemporaryFolder(const QString& folder, QString* failure) {
    const QFileInfo info(folder);
    const QString parent = info.absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = QDir(parent).filePath(
            QStringLiteral(".%1.%2.part").arg(hiddenPrefix(info.fileName()), randomTag()));
        // A backup folder is an ordinary folder, readable by whoever may read the destination.
        if (::mkdir(QFile::encodeName(path).constData(), 0755) == 0)
            return path;
        if (errno != EEXIST) {
            if (failure)
                *failure = strerrorText(errno);
            return QString();
        }
    }
    if (failure)
        *failure = strerrorText(EEXIST);
    return QString();
}

Placement putInPlace(JobLog& log, const QString& temporary, const QString& folder) {
    Placement result;
    log.note(ready, QString());
    if (const QString failure = log.failure(); !failure.isEmpty()) {
        result.failure = QStringLiteral("its record of progress could not be written (%1)").arg(failure);
        return result;
    }
    // Never over something: a folder that appeared meanwhile is an earlier backup, moved aside.
    if (renameNoReplace(temporary, folder)) {
        result.placed = true;
        return result;
    }
    if (errno != EEXIST) {
        result.failure = strerrorText(errno);
        return result;
    }
    // An earlier backup is there: it steps aside whole (a link as a link), the new one takes its
    // place, and what the new one does not replace is kept.
    const QString old = uniqueAsideName(folder);
    if (old.isEmpty()) {
        result.failure = QStringLiteral("the earlier backup could not be moved aside");
        return result;
    }
    log.note(aside, old);
    if (const QString failure = log.failure(); !failure.isEmpty()) {
        result.failure = QStringLiteral("its record of progress could not be written (%1)").arg(failure);
        return result;
    }
    if (!renameNoReplace(folder, old)) {
        result.failure = QStringLiteral("the earlier backup could not be moved aside (%1)").arg(strerrorText(errno));
        return result;
    }
    if (!renameNoReplace(temporary, folder)) {
        const int error = errno;
        result.failure = strerrorText(error);
        if (!renameNoReplace(old, folder))
            result.failure += QStringLiteral("; the earlier backup is in “%1”").arg(QDir::toNativeSeparators(old));
        return result;
    }
    result.placed = true;
    result.keptEarlier = keepRemainder(old, folder);
    return result;
}

bool takeBack(const QString& temporary) {
    // Removed only while it is the folder this program made, never through a link.
    return !exists(temporary) || FolderTree::remove(temporary);
}

bool recover(const JobLog::Record& record) {
    const QString folder = record.details.value(QStringLiteral("folder")).toString();
    const QString temporary = record.details.value(QStringLiteral("temporary")).toString();
    if (folder.isEmpty() || !isOwnFolder(temporary, folder))
        return true; // nothing of ours to put right
    if (!QFileInfo(QFileInfo(folder).absolutePath()).isDir())
        return false; // the destination is not there now: try again at the next start
    const QStringList asides = record.values(aside);
    QString old = asides.isEmpty() ? QString() : asides.last();
    if (!old.isEmpty() && (!isOwnFolder(old, folder) || !exists(old)))
        old.clear();
    const bool whole = record.has(ready);
    bool placed = false;
    if (!exists(folder)) {
        // Cut short between the two renames: the whole new backup takes the place.
        if (whole && exists(temporary))
            placed = renameNoReplace(temporary, folder);
        else if (!old.isEmpty() && renameNoReplace(old, folder))
            old.clear();
    }
    // A backup that was not whole, or not yet in place, is taken back: the earlier one stays.
    takeBack(temporary);
    const QString kept = old.isEmpty() ? QString() : keepRemainder(old, folder);
    std::printf("A backup that did not finish was %s: %s\n", placed ? "put in place" : "taken back",
                QFile::encodeName(folder).constData());
    if (!kept.isEmpty())
        std::printf("The earlier backup's files that the new one does not replace were kept in: %s\n",
                    QFile::encodeName(kept).constData());
    std::fflush(stdout);
    return true;
}

} // namespace BackupFolderSwap
