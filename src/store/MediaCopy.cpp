/*
 * Brings the bytes of an opened source file to a name in the media folder, and rewrites text that
 * links to such names. A source goes either to placeInMediaFolder, which finds a usable name and
 * finishes in one call, or to stageInMediaFolder, whose copy waits until placeStaged renames it or
 * dropStaged removes it. Both send the bytes through copyInto, which syncs them before a rename
 * can show them under their final name. The source's read position is shared state, so the helpers
 * that read it rewind it first.
 */
#include "store/MediaCopy.h"

#include "platform/MarkdownDestination.h"
#include "platform/PendingFile.h"
#include "store/LocalMediaManager.h"
#include "store/MediaFileMode.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MediaCopy {

namespace {

// 1 << 20 is 1,048,576 bytes, so an observer of a 2.5 MiB copy is told of 1 MiB twice and then of
// 0.5 MiB. Comparing uses the same step, which bounds the memory held for a large video.
constexpr qint64 chunkSize = 1 << 20;

bool sameContent(QFile& a, QFile& b) {
    // Sizes are compared first, so most different files are told apart without reading. The rewind
    // matters because an earlier comparison or copy may have left the source anywhere.
    if (a.size() != b.size() || !a.seek(0) || !b.seek(0))
        return false;
    QByteArray left;
    QByteArray right;
    while (true) {
        left = a.read(chunkSize);
        right = b.read(chunkSize);
        if (left != right)
            return false;
        // Both chunks are equal here, so one being empty means both files have ended together.
        if (left.isEmpty())
            return true;
    }
}

bool sameContent(QFile& source, const QString& path) {
    struct stat info;
    // lstat looks at the link itself, so a link to an identical file does not count as that file;
    // opening the path would have followed it.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    QFile other(path);
    return other.open(QIODevice::ReadOnly) && sameContent(source, other);
}

// Copies the whole source into `out`, open for writing with its descriptor `fd`, in chunks, and
// syncs it; false with the reason in `failure`. The caller removes `out` on failure.
bool copyInto(QFile& source, QFileDevice& out, int fd, const ChunkObserver& onChunk, QString& failure) {
    if (!source.seek(0)) {
        failure = source.errorString();
        return false;
    }
    bool ok = true;
    while (ok) {
        const QByteArray chunk = source.read(chunkSize);
        if (chunk.isEmpty()) {
            // An empty chunk means either the end or a read error, and only atEnd() tells them
            // apart. Without this test a source that fails halfway would pass for a complete,
            // shorter copy.
            ok = source.atEnd();
            if (!ok)
                failure = source.errorString();
            break;
        }
        // Cleared so that the reason given for a failed write cannot come from some earlier call.
        errno = 0;
        if (out.write(chunk) != chunk.size()) {
            failure = writeFailureReason(errno);
            ok = false;
        } else if (onChunk && !onChunk(chunk.size())) {
            failure = QStringLiteral("The copy was stopped");
            ok = false;
        }
    }
    // `out` may still hold bytes in its own buffer, and fsync sees only what has reached the
    // descriptor, so the flush has to come first. A full disk may show up only here.
    if (ok && (errno = 0, !out.flush())) {
        failure = writeFailureReason(errno);
        ok = false;
    }
    if (ok && ::fsync(fd) != 0) {
        failure = QString::fromLocal8Bit(strerror(errno));
        ok = false;
    }
    return ok;
}

// Copies the source into a hidden temporary file in `folder` (the same file system as the
// destination, so the final step is a rename). Returns its path, or empty on failure.
QString copyToTemporary(QFile& source, const QString& folder, const ChunkObserver& onChunk,
                        QString& failure) {
    QTemporaryFile temporary(QDir(folder).filePath(QStringLiteral(".import-XXXXXX")));
    // The file has to outlive this object: on success the caller owns it, and must rename or
    // remove it.
    temporary.setAutoRemove(false);
    if (!temporary.open()) {
        failure = temporary.errorString();
        return QString();
    }
    const bool ok = copyInto(source, temporary, temporary.handle(), onChunk, failure);
    // QTemporaryFile creates its file readable by the owner alone, and a rename keeps the mode, so
    // it is widened here to that of other media files.
    MediaFileMode::apply(temporary.handle());
    temporary.close();
    if (!ok) {
        QFile::remove(temporary.fileName());
        return QString();
    }
    return temporary.fileName();
}

// True for a dangling link too, since that also occupies the name. Any lstat error counts as free,
// which is harmless because the later no-replace rename or exclusive create has the last word.
bool entryExists(const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

namespace {

// Opens the path for reading when it names a regular file. Non-blocking, so that opening a pipe
// does not wait for a writer; a regular file is then read normally.
std::unique_ptr<QFile> openRegularFile(const QByteArray& path, int flags) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0)
        return nullptr;
    struct stat info;
    // The check is made on the open descriptor, not the path, so it holds for the very file that
    // will be read even if the path is swapped meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds; until then it must be
    // closed by hand.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

} // namespace

std::unique_ptr<QFile> openSourceFile(const QString& folder, const QString& name) {
    if (!LocalMediaManager::isSafeFileName(name))
        return nullptr;
    struct stat folderInfo;
    // O_NOFOLLOW below guards only the last path component, so a folder that is itself a link has
    // to be turned away here.
    if (::lstat(QFile::encodeName(folder).constData(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
        return nullptr;
    return openRegularFile(QFile::encodeName(QDir(folder).filePath(name)), O_NOFOLLOW);
}

QString sourceProblem(const QString& folder, const QString& name) {
    if (!LocalMediaManager::isSafeFileName(name))
        return QStringLiteral("missing");
    struct stat info;
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return QStringLiteral("missing");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("not a regular file");
    if (::lstat(QFile::encodeName(QDir(folder).filePath(name)).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? QStringLiteral("missing")
                                                   : QStringLiteral("could not be read (%1)")
                                                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    // Opens with the same flags as openSourceFile just to learn the errno, such as EACCES for a
    // file without read permission. If this open succeeds there is no errno to report, and the
    // general answer below is given.
    const int fd = ::open(QFile::encodeName(QDir(folder).filePath(name)).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return QStringLiteral("could not be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return QStringLiteral("could not be read");
}

std::unique_ptr<QFile> openPickedFile(const QString& path) {
    return openRegularFile(QFile::encodeName(path), 0);
}

QString numberedName(const QString& name, int n) {
    const QString extension = LocalMediaManager::pathExtension(name);
    if (extension.isEmpty())
        return QStringLiteral("%1-%2").arg(name).arg(n);
    // The extra 1 is the dot: "a.jpeg" has 6 characters and its extension 4, leaving "a", so n = 2
    // gives "a-2.jpeg".
    const QString base = name.left(name.size() - extension.size() - 1);
    return QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(extension);
}

std::optional<PlacedFile> placeInMediaFolder(QFile& source, const QString& preferredName,
                                             const ChunkObserver& onChunk, const PlacementGuard& guard,
                                             QString* failure) {
    LocalMediaManager& media = LocalMediaManager::shared();
    media.ensureDirectory();
    QString temporary;
    QString reason = QStringLiteral("The name cannot be used in the media folder");
    auto dropTemporary = [&temporary] {
        if (!temporary.isEmpty())
            QFile::remove(temporary);
    };
    // n = 1 tries the preferred name itself; the numbered names run from 2 to 1000, which bounds
    // the search.
    for (int n = 1; n <= 1000; ++n) {
        const QString name = n == 1 ? preferredName : numberedName(preferredName, n);
        const auto destination = media.mediaFilePath(name);
        if (!destination)
            break;
        if (entryExists(*destination)) {
            if (sameContent(source, *destination)) {
                dropTemporary();
                return PlacedFile{name, false};
            }
            continue;
        }
        // Copied only once a free name is found, so reusing an identical file costs no copy. The
        // temporary is then kept for later names, and the observer hears of the bytes once.
        if (temporary.isEmpty()) {
            temporary = copyToTemporary(source, media.mediaDirectoryURL(), onChunk, reason);
            if (temporary.isEmpty()) {
                if (failure)
                    *failure = reason;
                return std::nullopt;
            }
        }
        int renameError = 0;
        const auto place = [&] {
            const bool placed = renameNoReplace(temporary, *destination);
            // Saved at once, because the guard may do more work after the step and change errno
            // before it is looked at.
            renameError = placed ? 0 : errno;
            return placed;
        };
        if (guard ? guard(name, place) : place())
            return PlacedFile{name, true};
        // Only EEXIST is worth another name. Zero means the rename was never tried or did not
        // fail, so the guard itself refused.
        if (renameError != EEXIST) {
            reason = renameError ? QString::fromLocal8Bit(strerror(renameError))
                                 : QStringLiteral("The copy was stopped");
            break;
        }
        // Taken between the test and the rename: treat it like a file that was there.
        if (sameContent(source, *destination)) {
            dropTemporary();
            return PlacedFile{name, false};
        }
    }
    dropTemporary();
    if (failure)
        *failure = reason;
    return std::nullopt;
}

QString stagedName(const QString& name) {
    return QStringLiteral(".add-") + name;
}

std::optional<QString> stagedTarget(const QString& hiddenName) {
    static const QString prefix = QStringLiteral(".add-");
    if (!hiddenName.startsWith(prefix))
        return std::nullopt;
    const QString name = hiddenName.mid(prefix.size());
    // The rest is checked again because a hidden name read from disk may not have come from
    // stagedName.
    if (!LocalMediaManager::isSafeFileName(name))
        return std::nullopt;
    return name;
}

bool stageInMediaFolder(QFile& source, const QString& name, const ChunkObserver& onChunk, QString* failure) {
    LocalMediaManager& media = LocalMediaManager::shared();
    media.ensureDirectory();
    const auto destination = media.mediaFilePath(name);
    const auto staged = media.mediaFilePath(stagedName(name));
    QString reason = QStringLiteral("The name cannot be used in the media folder");
    // Refuses a taken name before any bytes are copied. The name can still be taken later, which
    // placeStaged's no-replace rename covers.
    if (destination && staged && !entryExists(*destination)) {
        // A new file of exactly that name: never one that is there (an earlier copy's, or a link).
        const int fd = ::open(QFile::encodeName(*staged).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, MediaFileMode::requested);
        if (fd < 0) {
            reason = QString::fromLocal8Bit(strerror(errno));
        } else {
            QFile out;
            bool ok = out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
            if (!ok)
                ::close(fd);
            ok = ok && copyInto(source, out, fd, onChunk, reason);
            out.close();
            if (ok)
                return true;
            // Reached only after O_EXCL created the file here, so this cannot delete a copy staged
            // by someone else.
            QFile::remove(*staged);
        }
    }
    if (failure)
        *failure = reason;
    return false;
}

bool placeStaged(const QString& name) {
    const LocalMediaManager& media = LocalMediaManager::shared();
    const auto destination = media.mediaFilePath(name);
    const auto staged = media.mediaFilePath(stagedName(name));
    return destination && staged && renameNoReplace(*staged, *destination);
}

void dropStaged(const QString& name) {
    if (const auto staged = LocalMediaManager::shared().mediaFilePath(stagedName(name)))
        QFile::remove(*staged);
}

bool writeAtomically(const QString& path, const QString& name, const QByteArray& bytes,
                     const PlacementGuard& guard) {
    // The whole write is the guarded step, so a guard that refuses leaves the file at `path`
    // untouched.
    const auto write = [&] { return writeAtomically(path, bytes); };
    return guard ? guard(name, write) : write();
}

bool writeAtomically(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file beside `path`, so the old content stays until the
    // commit. Unlike the placing functions, this one does replace an existing file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    MediaFileMode::apply(file.handle());
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return commitWhole(file);
}

QString renameMediaReferences(const QString& text, const QString& from, const QString& to) {
    // An empty `from` would match every empty link target, "]()".
    if (from.isEmpty() || from == to)
        return text;
    // The bare name, or the name as written for an odd one ("<we)ird (1).jpeg>").
    const QString written = MarkdownDestination::written(from);
    // Group 1 keeps "](" and any scheme, so "](photo:a.jpeg)" keeps its "photo:". Escaping makes
    // the dot literal, and the two-argument arg() fills both places in one pass, so a "%1" inside
    // a name is not expanded again.
    const QRegularExpression link(
        QStringLiteral(R"((\]\((?:[A-Za-z][A-Za-z0-9+.\-]*:/{0,2})?)(?:%1|%2)\))")
            .arg(QRegularExpression::escape(from), QRegularExpression::escape(written)));
    QString result;
    qsizetype copied = 0;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // `copied` is the end of the last match. In "x ![](a.jpeg) y" the match covers 4 to 13: "x
        // ![" is taken as it is, the new link is added, and " y" follows after the loop.
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += match.captured(1) + MarkdownDestination::written(to) + QLatin1Char(')');
        copied = match.capturedEnd();
    }
    // A match is never empty, so zero can only mean that nothing matched.
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace MediaCopy
