#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class ModelContainer;

// Removes the top-level items of the application's own temporary folder whose modification
// date is more than one day before `now` (a folder goes with all its contents). Hidden items and
// items whose date cannot be read stay. Never reports anything. Only ever pass the app-private
// folder: the system-wide temporary folder holds other programs' files.
void cleanTemporaryDirectory(const QString& folder, const QDateTime& now);

// Removes, from the top level of each folder, the files our own writers leave behind when the
// process ends in the middle of a write: ".upload-XXXXXX" (a media upload from the companion
// app), ".import-XXXXXX" (a media copy of an import or restore) and ".<name>.XXXXXX.part" (a
// proxy or other file written under a temporary name), six letters or digits in place of the
// Xs. Only regular files, only those last written before `startedAt` (the start of this run, before
// which nothing of this run wrote there), and never one that `isRecorded` says a media record
// names. A media file added to an entry that waits under ".add-<name>" (MediaCopy::stagedName) is
// put in place as <name> when a record names <name> and nothing has that name yet, else removed.
// Nothing else is ever touched; failures are skipped silently.
void removeCrashLeftovers(const QStringList& folders, const QDateTime& startedAt,
                          const std::function<bool(const QString& name)>& isRecorded);

// The start-up sweep: the crash leftovers in the media and proxies folders at once, on the
// calling thread (the main thread, before the window and before anything else writes there),
// checked against the media records of `container`'s main context; then, on a background thread
// that nothing waits for, the temporary folder (AppPaths::temporaryDirectory()).
void startTemporaryDirectorySweep(const std::shared_ptr<ModelContainer>& container);
