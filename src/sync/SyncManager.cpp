#include "sync/SyncManager.h"

#include "platform/AppPaths.h"

namespace {

const QString journalKey = QStringLiteral("sync_deleted_journal_ids");
const QString attachmentKey = QStringLiteral("sync_deleted_attachment_ids");

QList<QUuid> readIds(const QString& key) {
    auto settings = AppPaths::openSettings();
    QList<QUuid> ids;
    for (const QString& text : AppPaths::readStringList(*settings, key)) {
        const QUuid id = QUuid::fromString(text);
        // Only whole canonical texts count: QUuid also accepts braces, which we never write.
        if (!id.isNull() && text.size() == 36)
            ids.append(id);
    }
    return ids;
}

void recordId(const QString& key, const QUuid& id) {
    QList<QUuid> ids = readIds(key);
    if (ids.contains(id))
        return;
    ids.append(id);
    QStringList texts;
    for (const QUuid& stored : ids)
        texts << stored.toString(QUuid::WithoutBraces).toUpper();
    auto settings = AppPaths::openSettings();
    AppPaths::writeStringList(*settings, key, texts);
}

} // namespace

SyncManager& SyncManager::shared() {
    static SyncManager* manager = new SyncManager; // lives until the process ends
    return *manager;
}

void SyncManager::recordDeletedJournalID(const QUuid& id) {
    recordId(journalKey, id);
}

void SyncManager::recordDeletedAttachmentID(const QUuid& id) {
    recordId(attachmentKey, id);
}

QList<QUuid> SyncManager::deletedJournalIDs() {
    return readIds(journalKey);
}

QList<QUuid> SyncManager::deletedAttachmentIDs() {
    return readIds(attachmentKey);
}
