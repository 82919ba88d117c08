/*
 * Builds the records that tests start from. Journals and entries are inserted into the open
 * store's main context and handed back for further changes; none of the helpers calls a save
 * itself.
 */
#include "support/StoreFixture.h"

#include "platform/AppPaths.h"

std::shared_ptr<Journal> StoreFixture::addJournal(const QString& name, qint64 sortOrder) {
    auto journal = Journal::make(name, QStringLiteral("#007AFF"), std::nullopt, sortOrder);
    context().insert(journal);
    return journal;
}

std::shared_ptr<JournalEntry> StoreFixture::addEntry(const std::shared_ptr<Journal>& journal,
                                                     const QString& title, const QString& body,
                                                     const QDateTime& date) {
    auto entry = JournalEntry::make(title, body, date, std::nullopt, journal);
    context().insert(entry);
    return entry;
}

// The attachment is not inserted into the context here: it is tied to the store only through its
// entry.
std::shared_ptr<Attachment> StoreFixture::addAttachment(const std::shared_ptr<JournalEntry>& entry,
                                                        const QString& filename, AttachmentType type) {
    auto attachment = Attachment::make(filename, type);
    entry->appendAttachment(attachment);
    return attachment;
}
