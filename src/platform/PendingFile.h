#pragma once

#include <QString>

class QSaveFile;

// A file that appears under its final name only once it is complete.
//
// Writers write to temporaryPath() (a hidden name in the same folder, so the final rename
// stays on one file system and is atomic) and call commit(). Until then no reader can find a
// half-written file under the final name; a writer that fails, throws or is cancelled simply
// lets the object go, and the temporary file is removed.
class PendingFile {
public:
    explicit PendingFile(const QString& finalPath);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const QString& finalPath() const { return m_finalPath; }
    // Empty when no temporary name could be reserved (the folder is missing or not writable).
    const QString& temporaryPath() const { return m_temporaryPath; }

    // Moves the temporary file to the final name, replacing what is there. False when the
    // temporary file is missing or empty, or the rename fails; the temporary file is then removed.
    bool commit();

private:
    QString m_finalPath;
    QString m_temporaryPath;
    bool m_committed = false;
};

// Commits a QSaveFile only when every byte written to it reached the file. QSaveFile::commit()
// (Qt 6.4) writes out its buffer and renames the file even when that write fails, a full disk
// say: the file would then replace the old one cut short. On failure the new file is dropped and
// the old one stays; false, with the reason in `failure` when given and the system's error
// number in `error` (ENOSPC for a write the disk took only part of).
bool commitWhole(QSaveFile& file, QString* failure = nullptr, int* error = nullptr);

// Why a write or flush that the file did not take whole failed, from errno as the failed call
// left it (set errno to 0 before the call): the system's reason, where Qt's own text is often
// "Unknown error"; a write the disk took only part of sets no error, and means a full disk.
QString writeFailureReason(int error);

// Moves `from` (a file or a folder) to `to` in one step unless something is already at `to`;
// errno tells why it failed (EEXIST: the name is taken).
bool renameNoReplace(const QString& from, const QString& to);
