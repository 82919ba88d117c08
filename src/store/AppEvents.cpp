/*
 * Turns static calls into signals on one shared object, so a sender needs no pointer to it and
 * observers connect to instance(). A change of entries goes out as two signals in a fixed order,
 * the change first and then the word that it was delivered.
 */
#include "store/AppEvents.h"

#include "store/JournalEntry.h"
#include "store/Tag.h"

AppEvents& AppEvents::instance() {
    static AppEvents* events = new AppEvents; // lives until the process ends
    return *events;
}

void AppEvents::postJournalEntryUpdated(const std::shared_ptr<JournalEntry>& entry) {
    emit instance().journalEntryUpdated(EntryChange(entry));
    emit instance().journalEntryUpdateDelivered();
}

void AppEvents::postJournalEntriesUpdated(std::vector<std::shared_ptr<JournalEntry>> entries) {
    // Without this, an empty list would announce a change naming no entry, which observers take as
    // possibly every entry.
    if (entries.empty())
        return;
    emit instance().journalEntryUpdated(EntryChange::of(std::move(entries)));
    emit instance().journalEntryUpdateDelivered();
}

void AppEvents::postShowAboutSheet() {
    emit instance().showAboutSheet();
}

void AppEvents::postTagMerged(const std::shared_ptr<Tag>& source, const std::shared_ptr<Tag>& target) {
    emit instance().tagMerged(source, target);
}

void AppEvents::postMediaFileReplaced(const QString& filename, const QList<QUuid>& attachmentIDs) {
    emit instance().mediaFileReplaced(filename, attachmentIDs);
}

void AppEvents::postWritingKeptAsCopies(const std::vector<std::shared_ptr<JournalEntry>>& copies) {
    if (!copies.empty())
        emit instance().writingKeptAsCopies(copies);
}
