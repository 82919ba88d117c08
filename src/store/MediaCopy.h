#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Bringing media files from an export or a backup into the media folder. Every name used here
// passes LocalMediaManager::isSafeFileName; sources are read only when they are regular files
// right inside their folder, and copies land exactly at LocalMediaManager::mediaFilePath(name)
// without ever replacing another file. Safe to call from worker threads.
namespace MediaCopy {

// `name` in `folder`, opened for reading, when the name is one safe path component, the folder
// is a real folder (not a link) and the item is a regular file (not a link). Else null.
std::unique_ptr<QFile> openSourceFile(const QString& folder, const QString& name);
// Why openSourceFile gives no file for `name` in `folder`, as a media file that is not brought over
// is named to the user: "missing", "not a regular file" (a link, a folder, a pipe…), or "could
// not be read (<reason>)".
QString sourceProblem(const QString& folder, const QString& name);
// A file the user picked, opened for reading when it is a regular file (links followed): a
// device or a pipe would never end. Else null.
std::unique_ptr<QFile> openPickedFile(const QString& path);

struct PlacedFile {
    QString name;         // the name in the media folder
    bool created = false; // false: an identical file of that name was already there
};

// Copies the source into the media folder under `preferredName`. When another file already
// has that name, an identical one is reused; a different one is kept and the copy takes the
// first free "<base>-2.<ext>", "<base>-3.<ext>"… instead. The copy appears whole or not at all.
// None when the name is unsafe or the copy cannot be made.
//
// The copy streams in chunks of 1 MiB; `onChunk`, when given, is told the size of each chunk
// written and may stop the copy by returning false (nothing is left behind then).
//
// `guard`, when given, is handed each file's name just before the file appears under it, with
// the step that makes it appear: a job logs the name first, so that a copy whose job is cut
// short can be found again, and refuses the step (returns false without calling it) once the
// job has been stopped. `failure`, when given, is told why no copy was made.
using ChunkObserver = std::function<bool(qint64 bytes)>;
using PlacementGuard = std::function<bool(const QString& name, const std::function<bool()>& place)>;
std::optional<PlacedFile> placeInMediaFolder(QFile& source, const QString& preferredName,
                                             const ChunkObserver& onChunk = {},
                                             const PlacementGuard& guard = {}, QString* failure = nullptr);

// A copy that may appear in the media folder only together with its record (a media file added to
// an entry): copied first under a hidden name, put in place under its own once the record that
// names it is stored. A copy whose record never was (the process ended first) is removed by the
// next start; one whose record was stored is put in place by it (removeCrashLeftovers).
//
// The hidden name a copy waits under: ".add-<name>".
QString stagedName(const QString& name);
// The name a hidden name stands for, when it is a staged copy's.
std::optional<QString> stagedTarget(const QString& hiddenName);
// Copies the source whole (synced) under stagedName(name) in the media folder, as a new file;
// `onChunk` as above. False, with the reason in `failure` when given, when the name is unsafe or
// taken or the copy fails; nothing is left behind then.
bool stageInMediaFolder(QFile& source, const QString& name, const ChunkObserver& onChunk = {},
                        QString* failure = nullptr);
// Puts the staged copy in place under `name`, never over a file of that name.
bool placeStaged(const QString& name);
// Removes the staged copy of `name`.
void dropStaged(const QString& name);

// "<base>-<n>.<ext>" ("<name>-<n>" without an extension).
QString numberedName(const QString& name, int n);

// Writes the file whole through a temporary file renamed over `path`.
bool writeAtomically(const QString& path, const QByteArray& bytes);
// The same for a file of the media folder named `name`, through the guard when one is given.
bool writeAtomically(const QString& path, const QString& name, const QByteArray& bytes,
                     const PlacementGuard& guard);

// The text with every link target that is exactly `from`, or `from` behind a scheme such as
// "photo:", renamed to `to`: "![](a.jpeg)" and "![](photo:a.jpeg)" follow a.jpeg to its new
// name, "![](a.jpeg.old)" does not.
QString renameMediaReferences(const QString& text, const QString& from, const QString& to);

} // namespace MediaCopy
