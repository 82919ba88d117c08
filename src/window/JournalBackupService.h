#pragma once

#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class Journal;
class ModelContext;

// What the main window needs of the journal backup writer and the restore. Failures are thrown
// as std::exception; what() is the description the window shows and prints.
class JournalBackupService {
public:
    virtual ~JournalBackupService() = default;

    // Writes the journal's backup folder inside `folder`, calling `progress(done, total)` on the
    // main thread once per entry and yielding the main thread between entries. Throws on failure.
    virtual QCoro::Task<void> exportJournal(std::shared_ptr<Journal> journal, QString folder,
                                            bool includeMedia, std::function<void(int, int)> progress) = 0;
    // Reads the backup in `folder` into a new journal of `context` and saves. Throws, before
    // inserting anything, when the folder holds no backup.
    virtual void restoreJournal(const QString& folder, ModelContext& context) = 0;

    // The program's backup writer and restore.
    static std::shared_ptr<JournalBackupService> standard();
};
