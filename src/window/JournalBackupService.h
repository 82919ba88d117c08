#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Journal;
class ModelContainer;

// What the main window needs of the journal backup writer and the restore. Both report their
// failure as a value (an exception crossing a coroutine's await is not relied on): the
// description the window shows and prints.
class JournalBackupService {
public:
    virtual ~JournalBackupService() = default;

    struct ExportReport {
        std::optional<QString> failure; // no usable backup: why
        QStringList unwrittenFiles;     // a backup written without these ("<name>: <reason>")
        QString keptEarlierFiles;       // where what an earlier backup held besides was kept
        QString earlierLinkTarget;      // the earlier backup's folder was a link to this folder
    };

    // Writes the journal's backup folder inside `folder`, calling `progress(done, total)` on the
    // main thread once per entry and yielding the main thread between entries. Reports the
    // failure, or the files the written backup lacks.
    virtual QCoro::Task<ExportReport> exportJournal(std::shared_ptr<Journal> journal, QString folder,
                                                    bool includeMedia,
                                                    std::function<void(int, int)> progress) = 0;
    struct RestoreReport {
        std::optional<QString> failure; // nothing restored: why, as the window says it
        // The failure as the console prints it, when that says more (the statement a store's
        // failure ran); empty: `failure`.
        QString failureDetail;
        // A restore that came back without these media files ("<kind folder>/<name>: <why>"): its
        // entries are all there, the files are not (JournalRestore::unrestoredMedia).
        QStringList unrestoredMedia;
        qint64 restored = 0; // entries restored
        QString journalName; // the journal they were restored into
    };

    // Reads the backup in `folder` into a new journal of the store and saves it in one
    // transaction, never keeping the main thread long: the backup is read and its media files
    // are copied on workers, its entries are made in slices, and the save is written in steps,
    // with the main thread running its event loop in between; `progress(done, total)` as the
    // entries come in. The window's own context is not used, so nothing of a half-read backup
    // can be saved along with it; a failure leaves the store as it was.
    virtual QCoro::Task<RestoreReport> restoreJournal(QString folder,
                                                      std::shared_ptr<ModelContainer> container,
                                                      std::function<void(int, int)> progress) = 0;

    // The program's backup writer and restore.
    static std::shared_ptr<JournalBackupService> standard();
};
