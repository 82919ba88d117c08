#pragma once

#include "store/EntryChanges.h"

#include "store/Predicate.h"
#include "sync/SyncPayload.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class JournalEntry;
class ModelContext;

// The sync bookkeeper: builds the outgoing payload, merges incoming ones and keeps the deletion
// tombstones. Main thread only.
//
// Tombstones: the ids of journals and media records deleted on this machine wait in the user
// defaults ("sync_deleted_journal_ids", "sync_deleted_attachment_ids") until the next outgoing
// payload carries them and clears them. Recording never fails and needs no running server.
class SyncManager : public QObject {
    Q_OBJECT
public:
    static SyncManager& shared();

    static void recordDeletedJournalID(const QUuid& id);
    static void recordDeletedAttachmentID(const QUuid& id);
    static QList<QUuid> deletedJournalIDs();
    static QList<QUuid> deletedAttachmentIDs();
    // Removes these ids from the two lists (a list left empty loses its key). Only ids that went
    // out in an answer are removed, so an id recorded meanwhile waits for the next payload.
    static void removeDeletedIDs(const QList<QUuid>& journalIDs, const QList<QUuid>& attachmentIDs);

    // The payload for a peer last synced at `since`: every journal and tag, the entries changed
    // or trashed after `since`, the media records created after it, and the waiting tombstones.
    // Without `since` (a peer that never synced) every entry and media record goes, those dated
    // at or before 1970 too. Throws StoreError when a read fails. Leaves the tombstones in place.
    // `entryRows`, when given, receives the rows of the entries the payload carries.
    SyncPayload buildPayload(const std::optional<QDateTime>& since, ModelContext& context,
                             std::vector<qint64>* entryRows = nullptr) const;
    // buildPayload, then clears the tombstones it carries.
    SyncPayload generatePayload(const std::optional<QDateTime>& since, ModelContext& context);

    static SyncEntryDTO makeEntryDTO(JournalEntry& entry);
    static Predicate attachmentsCreatedSincePredicate(const QDateTime& since);
    static Predicate journalIDPredicate(const QUuid& id);
    static Predicate attachmentIDPredicate(const QUuid& id);

    // Merges a peer's payload into the store in one save, then posts "journalEntryUpdated" with
    // no entry. Throws SyncError (refused: another merge is running, or it would trash 10 or more
    // entries or delete 25 or more media records without forceDelete) before changing anything,
    // or StoreError when a read or the save fails; the context is then as it was before the call.
    void applyPayload(const SyncPayload& payload, ModelContext& context);
    // The same merge, for the main thread's event loop: whenever a stretch of its work has lasted
    // `stretch`, it gives the loop a turn, so the window stays responsive through thousands of
    // entries. It is still one transaction (ModelContext::beginSteppedSave), and the merge counts
    // as in progress from its start to its end, so another apply is refused meanwhile. It is a
    // bulk job of the context (BulkJobQueue): it waits for the job holding the turn, and reads
    // the records it changes only once it has the turn. `isLocked` is asked at every step; once
    // it answers true the merge's work is taken back and it fails with SyncError journalsLocked.
    // Fails with StoreError when the context goes away on the way. Once committed, what it
    // changed is announced a turn's worth of entries at a time (EntryChanges::announceInTurns),
    // and the task ends with the last announcement.
    QCoro::Task<> applyPayloadInSteps(std::shared_ptr<const SyncPayload> payload,
                                      QPointer<ModelContext> context,
                                      std::chrono::milliseconds stretch = defaultStretch,
                                      std::function<bool()> isLocked = {});
    // The name a sync merge waits under in the bulk job queue.
    static QString jobName();
    // Short enough that input and drawing wait well under a frame's worth on a busy machine.
    static constexpr std::chrono::milliseconds defaultStretch{10};

    bool isSyncInProgress() const { return m_isSyncInProgress; }

    // How many of a stepped merge's entries one announcement names.
    void setEntriesAnnouncedPerTurn(std::size_t count) { m_entriesAnnouncedPerTurn = count; }

    // What one merge changed, announced once it is stored.
    struct MergeResult;

private:
    SyncManager() = default;

    // True while an apply runs; cleared however the apply ends.
    class InProgress {
    public:
        explicit InProgress(bool& flag) : m_flag(&flag) { flag = true; }
        InProgress(InProgress&& other) noexcept : m_flag(std::exchange(other.m_flag, nullptr)) {}
        InProgress(const InProgress&) = delete;
        InProgress& operator=(const InProgress&) = delete;
        InProgress& operator=(InProgress&&) = delete;
        ~InProgress() {
            if (m_flag)
                *m_flag = false;
        }

    private:
        bool* m_flag;
    };
    InProgress admit(const SyncPayload& payload);

    bool m_isSyncInProgress = false;
    std::size_t m_entriesAnnouncedPerTurn = EntryChanges::announcedPerTurn;
};
