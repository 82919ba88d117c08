#include "platform/FolderTree.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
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
        return Folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

    // The names in the folder, "." and ".." left out.
    QList<QByteArray> names() const {
        QList<QByteArray> found;
        const int copy = ::dup(m_fd);
        if (copy < 0)
            return found;
        DIR* dir = ::fdopendir(copy);
        if (!dir) {
            ::close(copy);
            return found;
        }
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
        if (kind == Kind::file && replacement.isOpen() && kindOf(replacement.fd(), name) == Kind::file &&
            ::unlinkat(from.fd(), name.constData(), 0) == 0)
            continue;
        if (kind == Kind::folder && subfolders.contains(name)) {
            const Folder inner = Folder::open(from.fd(), name);
            const Folder innerReplacement =
                replacement.isOpen() ? Folder::open(replacement.fd(), name) : Folder();
            if (inner.isOpen() && prune(inner, innerReplacement, {}) &&
                ::unlinkat(from.fd(), name.constData(), AT_REMOVEDIR) == 0)
                continue;
        }
        emptied = false;
    }
    return emptied;
}

} // namespace

bool isRealFolder(const QString& path) {
    struct stat info;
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
    if (failure)
        *failure = QString::fromLocal8Bit(std::strerror(error ? error : errno));
    return false;
}

bool removeReplaced(const QString& from, const QString& replacement, const QStringList& subfolders) {
    const QByteArray native = QFile::encodeName(from);
    const Folder folder = Folder::open(AT_FDCWD, native);
    if (!folder.isOpen())
        return false;
    const Folder other = Folder::open(AT_FDCWD, QFile::encodeName(replacement));
    QList<QByteArray> names;
    for (const QString& name : subfolders)
        names << QFile::encodeName(name);
    return prune(folder, other, names) && ::rmdir(native.constData()) == 0;
}

} // namespace FolderTree
