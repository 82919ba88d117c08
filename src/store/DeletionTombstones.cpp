/*
 * Keeps two lists of ids in the settings, one for journals and one for attachments, with the same
 * helpers serving both by key. Adding and removing read the stored list, change it in memory and
 * write it back whole. Nothing is cached between calls, so each call starts from what the settings
 * hold.
 */
#include "store/DeletionTombstones.h"

#include "platform/AppPaths.h"

#include <QSet>
#include <QStringList>

namespace {

const QString journalKey = QStringLiteral("sync_deleted_journal_ids");
const QString attachmentKey = QStringLiteral("sync_deleted_attachment_ids");

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QList<QUuid> readIds(const QString& key) {
    auto settings = AppPaths::openSettings();
    QList<QUuid> ids;
    for (const QString& text : AppPaths::readStringList(*settings, key)) {
        // The length test below works because the plain form has 36 characters, 32 digits and 4
        // hyphens, while the braced form has 38.
        const QUuid id = QUuid::fromString(text);
        // Only whole canonical texts count: QUuid also accepts braces, which we never write.
        if (!id.isNull() && text.size() == 36)
            ids.append(id);
    }
    return ids;
}

void writeIds(const QString& key, const QList<QUuid>& ids) {
    auto settings = AppPaths::openSettings();
    if (ids.isEmpty()) {
        // Nothing waiting: the key goes, it is not kept as an empty list.
        settings->remove(key);
        settings->sync();
        return;
    }
    QStringList texts;
    for (const QUuid& stored : ids)
        texts << uuidText(stored);
    AppPaths::writeStringList(*settings, key, texts);
}

void recordId(const QString& key, const QUuid& id) {
    QList<QUuid> ids = readIds(key);
    // An id already waiting costs a read but no write, and the list keeps its order.
    if (ids.contains(id))
        return;
    ids.append(id);
    writeIds(key, ids);
}

void removeIds(const QString& key, const QList<QUuid>& sent) {
    // With nothing sent, the settings are not even opened.
    if (sent.isEmpty())
        return;
    const QSet<QUuid> gone(sent.begin(), sent.end());
    // The list is read afresh, not taken from the caller, so ids recorded since the caller's read
    // survive the rewrite.
    QList<QUuid> ids = readIds(key);
    ids.removeIf([&](const QUuid& id) { return gone.contains(id); });
    writeIds(key, ids);
}

} // namespace

namespace DeletionTombstones {

void recordDeletedJournalID(const QUuid& id) {
    recordId(journalKey, id);
}

void recordDeletedAttachmentID(const QUuid& id) {
    recordId(attachmentKey, id);
}

QList<QUuid> deletedJournalIDs() {
    return readIds(journalKey);
}

QList<QUuid> deletedAttachmentIDs() {
    return readIds(attachmentKey);
}

void removeDeletedIDs(const QList<QUuid>& journalIDs, const QList<QUuid>& attachmentIDs) {
    removeIds(journalKey, journalIDs);
    removeIds(attachmentKey, attachmentIDs);
}

} // namespace DeletionTombstones
