#pragma once

#include <QList>
#include <QObject>
#include <QUuid>

// The merge of incoming sync payloads and the keeper of deletion tombstones.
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

private:
    SyncManager() = default;
};
