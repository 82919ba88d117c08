/*
 * Checks the lists of deleted journal and attachment ids that are kept in the settings, and which
 * of them a sync payload carries. Ids are recorded one at a time through the sync manager;
 * building a payload then compares them with the store and leaves out those whose record is still
 * there. Each test works in its own temporary data folder, which holds both settings and store.
 */
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/TestEnvironment.h"
#include "sync/SyncManager.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(Tombstones, RecordingKeepsOneUpperCaseCopyOfEachValidId) {
    TempDataFolder folder;
    // Made of letters in its first group, so that upper and lower case differ.
    const QUuid a = QUuid::fromString(QStringLiteral("aaaaaaaa-1111-2222-3333-444444444444"));
    const QUuid b = QUuid::createUuid();
    {
        auto settings = AppPaths::openSettings();
        AppPaths::writeStringList(*settings, QStringLiteral("sync_deleted_attachment_ids"),
                                  {QStringLiteral("garbage"), a.toString(QUuid::WithoutBraces)});
    }
    // "garbage" does not parse as an id and is skipped on reading, while the lower-case text gives
    // the same id as upper case would.
    EXPECT_EQ(SyncManager::deletedAttachmentIDs(), QList<QUuid>{a});
    SyncManager::recordDeletedAttachmentID(a); // present in lower case: nothing written
    {
        auto settings = AppPaths::openSettings();
        // Still two items, "garbage" included: recording a known id did not tidy the list.
        EXPECT_EQ(AppPaths::readStringList(*settings, QStringLiteral("sync_deleted_attachment_ids")).size(),
                  2);
    }
    // A new id does rewrite the list: the invalid item goes, the old id turns upper case, and the
    // new one is added last.
    SyncManager::recordDeletedAttachmentID(b);
    auto settings = AppPaths::openSettings();
    EXPECT_EQ(AppPaths::readStringList(*settings, QStringLiteral("sync_deleted_attachment_ids")),
              (QStringList{a.toString(QUuid::WithoutBraces).toUpper(),
                           b.toString(QUuid::WithoutBraces).toUpper()}));

    // A number where a list belongs reads as no ids, and the next recording replaces it.
    settings->setValue(QStringLiteral("sync_deleted_journal_ids"), 42);
    settings->sync();
    EXPECT_TRUE(SyncManager::deletedJournalIDs().isEmpty());
    SyncManager::recordDeletedJournalID(a);
    SyncManager::recordDeletedJournalID(a);
    EXPECT_EQ(SyncManager::deletedJournalIDs(), QList<QUuid>{a});
}

// A tombstone is written before its deletion is saved: one whose journal or media record is
// still here (the deletion failed, or the process ended before it was saved) is not a deletion,
// and no payload carries it. A record deleted but not yet saved counts as deleted.
TEST(Tombstones, ATombstoneOfARecordStillHereIsNotSent) {
    TempDataFolder folder;
    auto container = ModelContainer::open(AppPaths::storeFilePath());
    ModelContext& context = container->mainContext();
    auto kept = Journal::make(QStringLiteral("Kept"), QStringLiteral("#FF0000"), std::nullopt, 0);
    auto going = Journal::make(QStringLiteral("Going"), QStringLiteral("#00FF00"), std::nullopt, 1);
    context.insert(kept);
    context.insert(going);
    auto entry = JournalEntry::make(QStringLiteral("Entry"), QString(), Clock::now(), std::nullopt, kept);
    context.insert(entry);
    auto photo = Attachment::make(QStringLiteral("photo.jpeg"), AttachmentType::photo);
    entry->appendAttachment(photo);
    context.insert(photo);
    context.save();
    // Ids that were never in the store stand for deletions already completed.
    const QUuid goneJournal = QUuid::createUuid();
    const QUuid goneMedia = QUuid::createUuid();
    for (const QUuid& id : {kept->id(), going->id(), goneJournal})
        SyncManager::recordDeletedJournalID(id);
    for (const QUuid& id : {photo->id(), goneMedia})
        SyncManager::recordDeletedAttachmentID(id);
    // The row is still in the database file at this point, so the payload must take the context's
    // pending deletions into account.
    context.remove(going); // deleted, not yet saved

    const SyncPayload payload = SyncManager::shared().buildPayload(QDateTime::fromSecsSinceEpoch(0), context);
    QList<QUuid> journals = payload.deletedJournalIDs.value_or(QList<QUuid>{});
    // Random ids have no predictable order, so both sides are sorted and only the members are
    // compared.
    std::sort(journals.begin(), journals.end());
    QList<QUuid> expected{going->id(), goneJournal};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(journals, expected);
    EXPECT_EQ(payload.deletedAttachmentIDs.value_or(QList<QUuid>{}), QList<QUuid>{goneMedia});
}
