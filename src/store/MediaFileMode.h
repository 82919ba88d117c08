#pragma once

#include <QString>

#include <sys/types.h>

class PendingFile;

// The mode of every media file the program writes: sources (Add Photo's copies, imports, restores,
// uploads from the companion app), ready-made thumbnails and proxies alike. It is what Add Photo's
// copies have always had: readable by all, writable by the owner (0644), less what the process's
// umask takes away.
namespace MediaFileMode {

inline constexpr mode_t requested = 0644;

// `requested` less the umask as it is now.
mode_t mode();
// Gives an open file, or the file at `path`, that mode. False when it cannot be changed.
bool apply(int fd);
bool apply(const QString& path);
// Gives the pending file that mode, then commits it (PendingFile::commit).
bool commit(PendingFile& pending);

} // namespace MediaFileMode
