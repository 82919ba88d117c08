#pragma once

#include <QString>

// The media files found undecodable during this run, so that no view reads one again: a file a
// decoder gave up on stays given up on until the program ends or the file changes (it is known
// by its path, size and modification time, so a file replaced under the same name, by a sync
// say, is tried afresh). A failure is known together with the picture size it was decoded for:
// a file that cannot be decoded at one size cannot be at a larger one, but a smaller decode
// (which needs less memory) is still tried. Any thread.
namespace UndecodableFiles {

// Whether `path`, as it is now, failed to decode at `maxSide` or a smaller size (0 is the full
// size, the largest of all).
bool isKnown(const QString& path, int maxSide);
// Records that `path`, as it is now, could not be decoded at `maxSide`. A file that cannot be
// looked at (missing, say) is not recorded: that is no verdict on its content.
void remember(const QString& path, int maxSide);
// Forgets every failure (for tests).
void forgetAll();

} // namespace UndecodableFiles
