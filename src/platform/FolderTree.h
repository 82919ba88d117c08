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

// What moving things into a folder with mergeInto() or moveInto() did.
struct Merge {
    bool whole = false; // everything was moved (or was there already), and the source is gone
    int moved = 0;      // files, links and folders that went into the folder (duplicates not counted)
};

// Moves everything in the real folder `from` into the real folder `into`, then removes `from`.
// Nothing of either is lost, and nothing is kept twice: a name `into` lacks is moved as it is; a
// folder meets the folder of its name and the two are merged the same way; a regular file whose
// name is taken by a regular file of the same bytes (a link by a link to the same place) is not
// kept again and goes from `from`; anything else whose name is taken gets the first free one of
// "name (2).ext", "name (3).ext"… (or goes as a duplicate of the one that holds its bytes). What
// cannot be moved stays in `from`, which then stays too.
Merge mergeInto(const QString& from, const QString& into);

// Moves the one thing at `path` (a link as a link) into the real folder `into` as `name`, by the
// rules of mergeInto().
Merge moveInto(const QString& path, const QString& into, const QString& name);

} // namespace FolderTree
