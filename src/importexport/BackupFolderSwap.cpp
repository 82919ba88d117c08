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
        const QString candidate =
            QDir(info.absolutePath())
                .filePath(QStringLiteral(".%1.%2.old").arg(hiddenPrefix(info.fileName()), randomTag()));
        if (!exists(candidate))
            return candidate;
    }
    return QString();
}

QString strerrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// "<folder> (earlier files)", or from `n` 2 on "<folder> (earlier files <n>)", cut to fit.
QString keptFolderName(const QString& folder, int n) {
    const QFileInfo info(folder);
    const QString suffix =
        n == 1 ? QStringLiteral(" (earlier files)") : QStringLiteral(" (earlier files %1)").arg(n);
    return QDir(info.absolutePath())
        .filePath(shortenedToBytes(info.fileName(), maxFileNameBytes - suffix.toUtf8().size()) + suffix);
}

} // namespace

QString keepEarlier(const QString& old, const QString& folder) {
    if (FolderTree::removeReplaced(old, folder, kindFolders))
        return QString();
    // Whatever is left joins the one folder of earlier files beside the backup, so backups that
    // replace one another leave one such folder however many there were, and a file kept once is
    // not kept again. A numbered one is used only while the plain name is taken by something
    // that is not a folder (a file, a link: never written through) or cannot take more.
    const bool isLink = !FolderTree::isRealFolder(old);
    for (int n = 1; n < 1000; ++n) {
        const QString kept = keptFolderName(folder, n);
        if (!exists(kept)) {
            if (!isLink) {
                if (renameNoReplace(old, kept))
                    return kept; // the first leftovers: the folder itself, in one step
                if (errno != EEXIST)
                    break;
            } else if (::mkdir(QFile::encodeName(kept).constData(), 0755) != 0 && errno != EEXIST) {
                break;
            }
        }
        if (!FolderTree::isRealFolder(kept))
            continue;
        // A link that stood in the backup's place is kept as a link, under the backup's name.
        const FolderTree::Merge merge = isLink ? FolderTree::moveInto(old, kept, QFileInfo(folder).fileName())
                                               : FolderTree::mergeInto(old, kept);
        // All of it was kept there already: nothing to tell of, but for a link, which stands
        // there (kept by an earlier backup) and is said to be there.
        if (merge.whole)
            return merge.moved > 0 || isLink ? kept : QString();
        if (merge.moved > 0) {
            // Some could not join it: the rest stays beside it, visible, under the next free name.
            for (int m = n + 1; m < 1000; ++m) {
                if (renameNoReplace(old, keptFolderName(folder, m)) || errno != EEXIST)
                    break;
            }
            return kept;
        }
    }
    return old; // stays where it is, under its hidden name: said as it is
}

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
    if (QFileInfo(folder).isSymLink())
        result.earlierLinkTarget = QFileInfo(folder).symLinkTarget();
    if (!renameNoReplace(folder, old)) {
        result.failure =
            QStringLiteral("the earlier backup could not be moved aside (%1)").arg(strerrorText(errno));
        return result;
    }
    if (!renameNoReplace(temporary, folder)) {
        const int error = errno;
        result.failure = strerrorText(error);
        if (!renameNoReplace(old, folder))
            result.failure +=
                QStringLiteral("; the earlier backup is in “%1”").arg(QDir::toNativeSeparators(old));
        return result;
    }
    result.placed = true;
    result.earlier = old;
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
    // Put in place before, and the process ended before the log was closed.
    if (whole && !placed && exists(folder) && !exists(temporary))
        placed = true;
    // A backup that was not whole, or not yet in place, is taken back: the earlier one stays.
    takeBack(temporary);
    const QString kept = old.isEmpty() ? QString() : keepEarlier(old, folder);
    std::printf("A backup that did not finish was %s: %s\n", placed ? "put in place" : "taken back",
                QFile::encodeName(folder).constData());
    if (!kept.isEmpty())
        std::printf("The earlier backup's files that the new one does not replace were kept in: %s\n",
                    QFile::encodeName(kept).constData());
    std::fflush(stdout);
    return true;
}

} // namespace BackupFolderSwap
