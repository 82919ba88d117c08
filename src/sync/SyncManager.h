#pragma once

#include "store/Predicate.h"
#include "sync/SyncPayload.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>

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
    // Throws StoreError when a read fails. Leaves the tombstones in place.
    SyncPayload buildPayload(const QDateTime& since, ModelContext& context) const;
    // buildPayload, then clears the tombstones it carries.
    SyncPayload generatePayload(const QDateTime& since, ModelContext& context);

    static SyncEntryDTO makeEntryDTO(JournalEntry& entry);
    static Predicate attachmentsCreatedSincePredicate(const QDateTime& since);
    static Predicate journalIDPredicate(const QUuid& id);
    static Predicate attachmentIDPredicate(const QUuid& id);

    // Merges a peer's payload into the store in one save, then posts "journalEntryUpdated" with
    // no entry. Throws SyncError (refused: another merge is running, or it would trash 10 or more
    // entries or delete 25 or more media records without forceDelete) before changing anything,
    // or StoreError when a read or the save fails; the context is then as it was before the call.
    void applyPayload(const SyncPayload& payload, ModelContext& context);

    bool isSyncInProgress() const { return m_isSyncInProgress; }

private:
    SyncManager() = default;

    bool m_isSyncInProgress = false;
};
