#pragma once

#include <QString>
#include <QStringList>

// Folders taken apart without ever following a symbolic link. Every step works on open folder
// handles (openat with O_NOFOLLOW, unlinkat), so a link met anywhere, the given folder itself
// included, is never gone through: a link is a name like a file's, and what it points at is
// never read, moved or removed.
namespace FolderTree {

// A folder itself, not a link to one.
bool isRealFolder(const QString& path);

// Removes the folder at `path` with everything in it; a link inside goes as a link. Nothing is
// removed when `path` is not a real folder (a link, a file, nothing). False, with the reason in
// `failure` when given, when something could not be removed (what could be is gone).
bool remove(const QString& path, QString* failure = nullptr);

// Removes from the folder `from` each regular file that the folder `replacement` holds too, as a
// regular file at the same place: right inside them, and inside the sub-folders named in
// `subfolders` (real folders in both). Those sub-folders go once empty, then `from` itself. True
// when `from` is gone; false when anything else is left in it (other files, links, folders, a
// file that could not be removed), or when `from` is not a real folder (then nothing changes).
bool removeReplaced(const QString& from, const QString& replacement, const QStringList& subfolders);

} // namespace FolderTree
