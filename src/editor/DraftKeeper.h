#pragma once

#include "editor/EntryDrafts.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

class EntryDetailState;
class JournalEntry;
class ModelContext;

// Keeps the editors' drafts of one store safe until they are saved: one per main model context,
// outliving every editor.
//
// - Recovery files: at each typing pause the open entry's drafts go to "<entry id>.json" in the
//   "Recovery" folder beside the store, written whole on a worker (one write at a time, the newest
//   drafts of an entry replacing older ones still waiting), and removed once a write-back has
//   saved them. The next start puts back what a crash left (DraftRecovery).
// - Failed saves: drafts whose write-back could not be saved stay here (and in their file) until
//   a save succeeds, also after the editor has moved to another entry or gone; the editor shows
//   them and offers to try again, and quitting asks first.
//
// Main thread only.
class DraftKeeper : public QObject {
    Q_OBJECT
public:
    // The keeper of this context's drafts, made on first use (a child of the context).
    static DraftKeeper& of(ModelContext& context);
    ~DraftKeeper() override;

    // The folder of the recovery files.
    QString recoveryFolder() const;
    static QString recoveryFolderFor(const QString& storePath);
    static QString recoveryFilePath(const QString& folder, const QUuid& entryID);

    // Writes the drafts' recovery file (on a worker).
    void keep(const EntryDrafts& drafts);
    // Removes the entry's recovery file (on a worker), after the writes before it.
    void release(const QUuid& entryID);
    // Waits until every write and removal asked for so far is done.
    void waitUntilWritten();
    // Whether the entry's recovery file holds the newest drafts asked to be kept, whole on disk
    // (false while they are still being written, and after their write failed: a full disk or a
    // folder that cannot be written leaves the older file, or none).
    bool isKeptInFile(const QUuid& entryID) const;
    // Whether every failed save's drafts are in their recovery files, so quitting loses nothing.
    bool unsavedDraftsAreKept() const;
    // Why a failed save's recovery file could not be written (empty when none failed).
    QString fileFailure() const;

    struct FailedSave {
        std::shared_ptr<JournalEntry> entry;
        EntryDrafts drafts;
        QString reason;
    };
    // A write-back of these drafts could not be saved (`reason` is the store's words).
    void recordFailedSave(const std::shared_ptr<JournalEntry>& entry, const EntryDrafts& drafts,
                          const QString& reason);
    // These drafts were saved while another save holds the store (a sync merge writing): they
    // are stored only once it ends. Until then their file keeps them, and should their save fail
    // then, they become a failed save like any other.
    void keepUntilStored(const std::shared_ptr<JournalEntry>& entry, const EntryDrafts& drafts);
    // The entry's drafts are saved (or were dropped on purpose): it leaves the failed saves.
    void clearFailedSave(const QUuid& entryID);
    const FailedSave* failedSave(const QUuid& entryID) const;
    const std::vector<FailedSave>& failedSaves() const { return m_failed; }
    bool hasUnsavedDrafts() const { return !m_failed.empty(); }
    // What failed, in a sentence for the user (empty when nothing did).
    QString failureDescription() const;

    // Every editor writes its drafts back, then each failed save is tried again. True when no
    // drafts are left unsaved.
    bool writeAllDrafts();
    // Every editor writes its drafts back (what was typed since its last write); the failed saves
    // are left for writeAllDrafts.
    void writeOpenDrafts();

    void registerEditor(EntryDetailState* editor);
    void unregisterEditor(EntryDetailState* editor);

signals:
    // Also when a recovery file of a failed save could not be written, or could again.
    void failedSavesChanged();

private:
    explicit DraftKeeper(ModelContext& context);
    // Writes a failed save that no editor has open into its entry again and saves.
    bool retry(FailedSave& failed);

    struct Writer;
    ModelContext& m_context;
    std::shared_ptr<Writer> m_writer;
    std::vector<FailedSave> m_failed;
    std::vector<FailedSave> m_waiting; // saved, and waiting for their turn to be stored
    std::vector<QPointer<EntryDetailState>> m_editors;
};
