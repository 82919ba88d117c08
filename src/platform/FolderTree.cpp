/*
 * Empties, prunes and merges folder trees through open folder handles, naming each entry relative
 * to its parent's handle so that links inside a tree are not followed. The public functions open
 * the top folders by path and pass them to the recursive helpers: empty, prune, or mergeFolders
 * and place, which call each other. A helper goes on past an entry it cannot deal with, leaves it
 * where it is and reports the tree as not whole. A folder itself goes last, by a call that removes
 * only empty folders.
 */
#include "platform/FolderTree.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FolderTree {

namespace {

// An open folder handle, closed when it goes.
class Folder {
public:
    Folder() = default;
    explicit Folder(int fd) : m_fd(fd) {}
    ~Folder() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder(Folder&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

    // The folder `name` inside `parent` (AT_FDCWD: a path), never through a link.
    static Folder open(int parent, const QByteArray& name) {
        // O_NOFOLLOW concerns the last part of `name` only. The recursive callers pass a single
        // entry name, so there it covers everything; in a path given with AT_FDCWD, links in the
        // earlier parts are followed as usual.
        return Folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

    // The names in the folder, "." and ".." left out.
    QList<QByteArray> names() const {
        // A folder that cannot be listed gives an empty list, just like an empty folder. The
        // callers may then take it for emptied, but removing it fails while it still has entries,
        // so nothing is lost.
        QList<QByteArray> found;
        // closedir closes the descriptor it was given, so it gets a copy and m_fd stays open. The
        // copy shares its read position with m_fd: a handle can be listed once, and each listing
        // here has a freshly opened Folder.
        const int copy = ::dup(m_fd);
        if (copy < 0)
            return found;
        DIR* dir = ::fdopendir(copy);
        if (!dir) {
            ::close(copy);
            return found;
        }
        // All names are collected before the caller acts, so entries are not removed or renamed in
        // the middle of a readdir pass.
        while (const dirent* item = ::readdir(dir)) {
            const QByteArray name(item->d_name);
            if (name != "." && name != "..")
                found << name;
        }
        ::closedir(dir);
        return found;
    }

private:
    int m_fd = -1;
};

enum class Kind { none, folder, file, other };

Kind kindOf(int parent, const QByteArray& name) {
    struct stat info;
    // Any failure counts as none, not just a missing entry. A move made on that answer still goes
    // through moveNoReplace, which checks the target again.
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::none;
    if (S_ISDIR(info.st_mode))
        return Kind::folder;
    if (S_ISREG(info.st_mode))
        return Kind::file;
    return Kind::other; // a link among them
}

// Empties the open folder; true when everything in it went.
bool empty(const Folder& folder, int* error) {
    bool whole = true;
    for (const QByteArray& name : folder.names()) {
        if (kindOf(folder.fd(), name) == Kind::folder) {
            const Folder inner = Folder::open(folder.fd(), name);
            // Opened without following: a link put there meanwhile fails to open and stays.
            if (!inner.isOpen() || !empty(inner, error) ||
                ::unlinkat(folder.fd(), name.constData(), AT_REMOVEDIR) != 0) {
                // The first error is the one reported; the loop still goes on to remove what it
                // can.
                if (!*error)
                    *error = errno ? errno : ENOTEMPTY;
                whole = false;
            }
        } else if (::unlinkat(folder.fd(), name.constData(), 0) != 0) {
            if (!*error)
                *error = errno;
            whole = false;
        }
    }
    return whole;
}

// Removes what `replacement` replaces from `from`; true when `from` is left empty.
bool prune(const Folder& from, const Folder& replacement, const QList<QByteArray>& subfolders) {
    bool emptied = true;
    for (const QByteArray& name : from.names()) {
        const Kind kind = kindOf(from.fd(), name);
        // Only the names are matched, not the bytes: with a.txt and b.txt here and a regular a.txt
        // in the replacement, a.txt is removed, b.txt stays and the result is false. Without an
        // open replacement no file is removed.
        if (kind == Kind::file && replacement.isOpen() && kindOf(replacement.fd(), name) == Kind::file &&
            ::unlinkat(from.fd(), name.constData(), 0) == 0)
            continue;
        if (kind == Kind::folder && subfolders.contains(name)) {
            const Folder inner = Folder::open(from.fd(), name);
            const Folder innerReplacement =
                replacement.isOpen() ? Folder::open(replacement.fd(), name) : Folder();
            // The empty list ends the descent here: files inside a named subfolder are pruned, but
            // a folder within it stays and keeps the subfolder in place. A named subfolder that is
            // already empty goes even without a counterpart.
            if (inner.isOpen() && prune(inner, innerReplacement, {}) &&
                ::unlinkat(from.fd(), name.constData(), AT_REMOVEDIR) == 0)
                continue;
        }
        emptied = false;
    }
    return emptied;
}

// Reads a link's target, without following it.
QByteArray linkTarget(int parent, const QByteArray& name) {
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(parent, name.constData(), target.data(), std::size_t(target.size()));
    // A full buffer may hold a cut-off target, so it counts as unreadable. Something that is no
    // link fails here too, and place relies on that empty answer to tell links from sockets, pipes
    // and devices.
    if (length < 0 || length >= target.size())
        return QByteArray();
    target.truncate(length);
    return target;
}

// Whether two regular files hold the same bytes; read through handles opened without following.
bool sameBytes(int parentA, const QByteArray& nameA, int parentB, const QByteArray& nameB) {
    const int a = ::openat(parentA, nameA.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (a < 0)
        return false;
    const int b = ::openat(parentB, nameB.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (b < 0) {
        ::close(a);
        return false;
    }
    struct stat infoA, infoB;
    bool same = ::fstat(a, &infoA) == 0 && ::fstat(b, &infoB) == 0 && S_ISREG(infoA.st_mode) &&
                S_ISREG(infoB.st_mode) && infoA.st_size == infoB.st_size;
    if (same && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino)
        same = false; // one file under two names: dropping either name would lose it
    constexpr std::size_t chunk = 1 << 20;
    QByteArray bufferA(chunk, Qt::Uninitialized);
    QByteArray bufferB(chunk, Qt::Uninitialized);
    while (same) {
        const ssize_t readA = ::read(a, bufferA.data(), chunk);
        if (readA <= 0) {
            // The first file has ended; the second must end at the same point, even if it grew
            // after the sizes were compared. A read error makes the files differ.
            same = readA == 0 && ::read(b, bufferB.data(), 1) == 0;
            break;
        }
        ssize_t readB = 0;
        // A read may return less than asked, so the second buffer is filled up to the first one's
        // count before the two are compared.
        while (readB < readA) {
            const ssize_t more = ::read(b, bufferB.data() + readB, std::size_t(readA - readB));
            if (more <= 0)
                break;
            readB += more;
        }
        same =
            readB == readA && std::memcmp(bufferA.constData(), bufferB.constData(), std::size_t(readA)) == 0;
    }
    ::close(a);
    ::close(b);
    return same;
}

// Moves `name` of the folder `from` to `target` in the folder `to`, unless something is there
// (errno EEXIST).
bool moveNoReplace(int from, const QByteArray& name, int to, const QByteArray& target) {
    if (::renameat2(from, name.constData(), to, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Other errors are final. A move to another file system fails with EXDEV, for instance:
    // nothing is copied, and the entry stays where it was.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: looked at first, then moved (nothing else writes there).
    struct stat existing;
    if (::fstatat(to, target.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(from, name.constData(), to, target.constData()) == 0;
}

// The n-th name for `name` when it is taken: "stem (n).ext" (a name's leading dot is no
// extension), cut so it fits a file name, at a character boundary.
QByteArray numberedName(const QByteArray& name, int n, bool folder) {
    // For n = 2, "photo.jpg" becomes "photo (2).jpg" and ".config" becomes ".config (2)". A folder
    // has no extension, so "v1.2" becomes "v1.2 (2)".
    const qsizetype dot = folder ? -1 : name.lastIndexOf('.');
    const bool hasExtension = dot > 0;
    QByteArray stem = hasExtension ? name.left(dot) : name;
    const QByteArray extension = hasExtension ? name.mid(dot) : QByteArray();
    const QByteArray suffix = " (" + QByteArray::number(n) + ")";
    constexpr qsizetype longest = 255;
    // The limit is in bytes, and only the stem is cut: a 255-byte name ending in ".jpg" has its
    // stem cut from 251 to 247 to make room for " (2)". If the stem ends in a two-byte character,
    // removing its last byte leaves the lead byte at the end, which the final check drops too.
    while (!stem.isEmpty() && stem.size() + suffix.size() + extension.size() > longest) {
        stem.chop(1);
        while (!stem.isEmpty() && (uchar(stem.back()) & 0xC0) == 0x80)
            stem.chop(1); // a character's continuation bytes go with it
        if (!stem.isEmpty() && uchar(stem.back()) >= 0xC0)
            stem.chop(1);
    }
    return stem + suffix + extension;
}

void mergeFolders(const Folder& from, const Folder& into, Merge* merge);

// Puts `name` of `from` into `into` as `wanted` (or a numbered name), or drops it as a duplicate.
// True when it is no longer in `from`.
bool place(const Folder& from, const QByteArray& name, const Folder& into, const QByteArray& wanted,
           Merge* merge) {
    const Kind kind = kindOf(from.fd(), name);
    if (kind == Kind::none)
        return true; // gone meanwhile
    const bool isLink = kind == Kind::other && !linkTarget(from.fd(), name).isEmpty();
    for (int n = 1; n < 1000; ++n) {
        // The wanted name itself comes first, then "(2)" up to "(999)"; after that the entry stays
        // in `from`.
        const QByteArray candidate = n == 1 ? wanted : numberedName(wanted, n, kind == Kind::folder);
        const Kind there = kindOf(into.fd(), candidate);
        if (there == Kind::none) {
            if (moveNoReplace(from.fd(), name, into.fd(), candidate)) {
                // Counts renames: a folder moved in one piece is one, and a dropped duplicate is
                // none.
                ++merge->moved;
                return true;
            }
            if (errno == EEXIST)
                continue; // taken meanwhile: the next name
            return false;
        }
        if (kind == Kind::folder && there == Kind::folder) {
            const Folder inner = Folder::open(from.fd(), name);
            const Folder innerInto = Folder::open(into.fd(), candidate);
            if (!inner.isOpen() || !innerInto.isOpen())
                return false;
            // A result of its own, because mergeFolders starts by setting `whole` to true and
            // would wipe out a failure already noted in the outer one.
            Merge innerMerge;
            mergeFolders(inner, innerInto, &innerMerge);
            merge->moved += innerMerge.moved;
            return innerMerge.whole && ::unlinkat(from.fd(), name.constData(), AT_REMOVEDIR) == 0;
        }
        const bool duplicate =
            (kind == Kind::file && there == Kind::file && sameBytes(from.fd(), name, into.fd(), candidate)) ||
            (isLink && there == Kind::other &&
             linkTarget(into.fd(), candidate) == linkTarget(from.fd(), name));
        if (duplicate)
            return ::unlinkat(from.fd(), name.constData(), 0) == 0;
    }
    return false;
}

void mergeFolders(const Folder& from, const Folder& into, Merge* merge) {
    merge->whole = true;
    for (const QByteArray& name : from.names()) {
        if (!place(from, name, into, name, merge))
            merge->whole = false;
    }
}

} // namespace

bool isRealFolder(const QString& path) {
    struct stat info;
    // lstat looks at the entry itself, so a link to a folder gives false.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool remove(const QString& path, QString* failure) {
    const QByteArray native = QFile::encodeName(path);
    const Folder folder = Folder::open(AT_FDCWD, native);
    if (!folder.isOpen()) {
        if (failure)
            *failure = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int error = 0;
    if (empty(folder, &error) && ::rmdir(native.constData()) == 0)
        return true;
    // `error` is still 0 when emptying went well and rmdir itself failed; errno then holds the
    // reason.
    if (failure)
        *failure = QString::fromLocal8Bit(std::strerror(error ? error : errno));
    return false;
}

bool removeReplaced(const QString& from, const QString& replacement, const QStringList& subfolders) {
    const QByteArray native = QFile::encodeName(from);
    const Folder folder = Folder::open(AT_FDCWD, native);
    if (!folder.isOpen())
        return false;
    // May fail to open, for example when there is no replacement. prune then keeps every file and
    // removes only named subfolders that are already empty.
    const Folder other = Folder::open(AT_FDCWD, QFile::encodeName(replacement));
    QList<QByteArray> names;
    for (const QString& name : subfolders)
        names << QFile::encodeName(name);
    return prune(folder, other, names) && ::rmdir(native.constData()) == 0;
}

Merge mergeInto(const QString& from, const QString& into) {
    Merge merge;
    const QByteArray native = QFile::encodeName(from);
    const Folder source = Folder::open(AT_FDCWD, native);
    const Folder target = Folder::open(AT_FDCWD, QFile::encodeName(into));
    if (!source.isOpen() || !target.isOpen())
        return merge;
    mergeFolders(source, target, &merge);
    // The source folder goes only once every entry has been moved, merged or dropped; otherwise it
    // stays with what is left in it.
    merge.whole = merge.whole && ::rmdir(native.constData()) == 0;
    return merge;
}

Merge moveInto(const QString& path, const QString& into, const QString& name) {
    Merge merge;
    const QFileInfo info(path);
    const Folder parent = Folder::open(AT_FDCWD, QFile::encodeName(info.absolutePath()));
    const Folder target = Folder::open(AT_FDCWD, QFile::encodeName(into));
    if (!parent.isOpen() || !target.isOpen())
        return merge;
    // Works from the parent's handle, so the entry may be a file, a folder or a link, and a link
    // is moved as itself. If `name` is taken, place merges, drops or numbers it as in a merge.
    merge.whole = place(parent, QFile::encodeName(info.fileName()), target, QFile::encodeName(name), &merge);
    return merge;
}

} // namespace FolderTree
