#pragma once

#include <QList>
#include <QUuid>

// The ids of journals and media records deleted on this machine, waiting for the companion app:
// kept in the user defaults ("sync_deleted_journal_ids", "sync_deleted_attachment_ids") as
// upper-case UUID texts until the next outgoing sync payload carries them and clears them.
//
// The store's own deletions (the one-time repairs) record here without knowing the sync layer;
// the sync layer reads, sends and clears the lists. Recording never fails. Main thread only.
namespace DeletionTombstones {

// Adds the id unless it is already waiting. Texts that are not UUIDs are dropped by the write.
void recordDeletedJournalID(const QUuid& id);
void recordDeletedAttachmentID(const QUuid& id);

QList<QUuid> deletedJournalIDs();
QList<QUuid> deletedAttachmentIDs();

// Removes these ids from the two lists (a list left empty loses its key), so an id recorded
// after they were read waits for the next payload.
void removeDeletedIDs(const QList<QUuid>& journalIDs, const QList<QUuid>& attachmentIDs);

} // namespace DeletionTombstones
