#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Journal;
class ModelContext;

// What the main window needs of the journal backup writer and the restore. The export reports
// its failure as a value (an exception crossing a coroutine's await is not relied on); the
// restore throws std::exception, whose what() is the description the window shows and prints.
class JournalBackupService {
public:
    virtual ~JournalBackupService() = default;

    struct ExportReport {
        std::optional<QString> failure; // no usable backup: why
        QStringList unwrittenFiles;     // a backup written without these ("<name>: <reason>")
    };

    // Writes the journal's backup folder inside `folder`, calling `progress(done, total)` on the
    // main thread once per entry and yielding the main thread between entries. Reports the
    // failure, or the files the written backup lacks.
    virtual QCoro::Task<ExportReport> exportJournal(std::shared_ptr<Journal> journal, QString folder,
                                                    bool includeMedia,
                                                    std::function<void(int, int)> progress) = 0;
    // Reads the backup in `folder` into a new journal of `context` and saves. Throws, before
    // inserting anything, when the folder holds no backup.
    virtual void restoreJournal(const QString& folder, ModelContext& context) = 0;

    // The program's backup writer and restore.
    static std::shared_ptr<JournalBackupService> standard();
};
