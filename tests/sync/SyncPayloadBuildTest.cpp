/*
 * Tests which stored records SyncManager puts into a sync payload for a given `since`, and how ids
 * of deleted records wait in the settings until they are sent. The first two tests fill the
 * fixture's store, build a payload from the same context and compare its lists with what was
 * stored. Entries and attachments are filtered by date, while journals and tags go out whole. The
 * ids of deleted records are read by buildPayload but also cleared by generatePayload, so the
 * order of these calls matters.
 */
#include "SyncTestTime.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "support/StoreFixture.h"
#include "sync/SyncManager.h"

#include <gtest/gtest.h>

namespace {

// Sorting removes any dependence on the order in which the payload lists its entries, so the list
// it is compared with must be sorted too.
QStringList titles(const SyncPayload& payload) {
    QStringList list;
    for (const SyncEntryDTO& entry : payload.entries)
        list << entry.title;
    list.sort();
    return list;
}

// Asks for the key, not its value: a key holding an empty list would still count, so false means
// that the key itself is gone.
bool settingsHas(const char* key) {
    return AppPaths::openSettings()->contains(QLatin1String(key));
}

class SyncPayloadBuild : public StoreFixture {};

} // namespace

TEST_F(SyncPayloadBuild, SelectsEntriesChangedOrTrashedAfterSince) {
    auto journal = addJournal();
    const QDateTime since = at(1000);
    struct Row {
        const char* title;
        qint64 created;
        std::optional<qint64> modified;
        std::optional<qint64> trashed;
        bool sent;
    };
    // A modified date, when set, stands in for the created date: the row created at 2000 but
    // edited at 500 is not sent. The trashed date is a second, separate reason to send, so either
    // one later than 1000 is enough. Both comparisons are strict, which the rows at exactly 1000
    // pin down.
    const Row rows[] = {
        {"created after", 1001, std::nullopt, std::nullopt, true},
        {"created exactly at since", 1000, std::nullopt, std::nullopt, false},
        {"created before", 999, std::nullopt, std::nullopt, false},
        {"edited after", 10, 1001, std::nullopt, true},
        {"edited exactly at since", 10, 1000, std::nullopt, false},
        {"created after but edited before", 2000, 500, std::nullopt, false},
        {"old, trashed after", 10, 20, 1500, true},
        {"old, trashed at since", 10, 20, 1000, false},
        {"edited after while in the trash", 10, 1200, 900, true},
    };
    for (const Row& row : rows) {
        auto entry = addEntry(journal, QLatin1String(row.title), QString(), at(row.created));
        // Both optional dates are set even when the row has none, so the row alone decides them,
        // whatever addEntry may have left there.
        entry->setModifiedDate(row.modified ? std::optional(at(*row.modified)) : std::nullopt);
        entry->setTrashedDate(row.trashed ? std::optional(at(*row.trashed)) : std::nullopt);
    }
    context().save();

    QStringList expected;
    for (const Row& row : rows) {
        if (row.sent)
            expected << QLatin1String(row.title);
    }
    expected.sort();
    const SyncPayload payload = SyncManager::shared().generatePayload(since, context());
    EXPECT_EQ(titles(payload), expected);
    // Since 0: everything changed after the start of 1970.
    EXPECT_EQ(SyncManager::shared().generatePayload(at(0), context()).entries.size(), std::size(rows));
}

TEST_F(SyncPayloadBuild, MapsRecordsAndSendsAllJournalsAndTags) {
    // serverTimestamp is expected to be this moment, so the clock must be in place before the
    // payload is generated.
    ManualClock clock(at(5000));
    auto journal = addJournal(QStringLiteral("Travel"), 7);
    journal->setIconName(QStringLiteral("airplane"));
    // Has neither entries nor an icon, and must still be sent.
    auto loose = addJournal(QStringLiteral("Empty"), 1);
    auto entry = addEntry(journal, QStringLiteral("Paris"), QStringLiteral("body"), at(2000));
    entry->setLatitude(48.85);
    // An unknown mood and a snippet that doesn't match the body must both pass through as stored,
    // neither checked nor recomputed.
    entry->setMoodRaw(QStringLiteral("not-a-mood"));
    entry->setPreviewSnippet(QStringLiteral("stale snippet"));
    // Added in the order b, a, so that a payload which sorted the tag names would fail.
    entry->setTags({Tag::findOrCreate(context(), QStringLiteral("b")),
                    Tag::findOrCreate(context(), QStringLiteral("a"))});
    auto orphan = addEntry(nullptr, QStringLiteral("No journal"), QString(), at(3000));
    Tag::findOrCreate(context(), QStringLiteral("unused"));
    auto newMedia = addAttachment(orphan, QStringLiteral("new.jpg"));
    newMedia->setCreationDate(at(1500));
    auto oldMedia = addAttachment(entry, QStringLiteral("old.jpg"));
    oldMedia->setCreationDate(at(100));
    // Belongs to no entry. With `since` at 1000, this one (1200) and new.jpg (1500) are sent,
    // while old.jpg (100) stays out although its entry, Paris, is sent.
    auto looseMedia = Attachment::make(QStringLiteral("loose.pdf"), AttachmentType::pdf);
    looseMedia->setCreationDate(at(1200));
    context().insert(looseMedia);
    context().save();

    const SyncPayload payload = SyncManager::shared().generatePayload(at(1000), context());
    EXPECT_EQ(payload.serverTimestamp, at(5000));
    // Both members are optional, so this tests presence: a forceDelete set to false would fail
    // here as well.
    EXPECT_FALSE(payload.lastSyncTimestamp || payload.forceDelete);
    EXPECT_EQ(payload.journals.size(), 2);
    EXPECT_EQ(payload.tags.size(), 3);
    ASSERT_EQ(payload.entries.size(), 2);
    for (const SyncEntryDTO& dto : payload.entries) {
        if (dto.title == QLatin1String("Paris")) {
            EXPECT_EQ(dto.journalID, journal->id());
            EXPECT_EQ(dto.tagNames, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
            EXPECT_EQ(dto.latitude, 48.85);
            EXPECT_EQ(dto.moodRaw, QStringLiteral("not-a-mood"));
            EXPECT_EQ(dto.previewSnippet, QStringLiteral("stale snippet"));
        } else {
            EXPECT_FALSE(dto.journalID.has_value());
            EXPECT_TRUE(dto.tagNames.isEmpty());
        }
    }
    // Media records are chosen by their own date, whatever their entry's.
    ASSERT_EQ(payload.attachments.size(), 2);
    for (const SyncAttachmentDTO& dto : payload.attachments) {
        if (dto.filename == QLatin1String("new.jpg"))
            EXPECT_EQ(dto.entryID, orphan->id());
        else
            EXPECT_FALSE(dto.entryID.has_value()) << dto.filename.toStdString();
    }
    for (const SyncJournalDTO& dto : payload.journals) {
        if (dto.id == loose->id())
            EXPECT_FALSE(dto.iconName.has_value());
        else
            EXPECT_EQ(dto.iconName, QStringLiteral("airplane"));
    }

    // Later than every change: no entries or media, but still every journal and tag.
    const SyncPayload late = SyncManager::shared().generatePayload(at(9000), context());
    EXPECT_TRUE(late.entries.isEmpty() && late.attachments.isEmpty());
    EXPECT_EQ(late.journals.size(), 2);
    EXPECT_EQ(late.tags.size(), 3);
}

TEST_F(SyncPayloadBuild, TombstonesGoOutOnceThenTheKeysAreGone) {
    const QUuid journalID = QUuid::createUuid();
    const QUuid mediaID = QUuid::createUuid();
    SyncManager::recordDeletedJournalID(journalID);
    SyncManager::recordDeletedAttachmentID(mediaID);

    // Building alone (as the dump tool does) leaves them waiting.
    const SyncPayload built = SyncManager::shared().buildPayload(at(0), context());
    // Equality with a list also requires the optional to hold a value.
    EXPECT_EQ(built.deletedJournalIDs, QList<QUuid>{journalID});
    EXPECT_TRUE(settingsHas("sync_deleted_journal_ids"));

    const SyncPayload first = SyncManager::shared().generatePayload(at(0), context());
    EXPECT_EQ(first.deletedJournalIDs, QList<QUuid>{journalID});
    EXPECT_EQ(first.deletedAttachmentIDs, QList<QUuid>{mediaID});
    EXPECT_FALSE(settingsHas("sync_deleted_journal_ids"));
    EXPECT_FALSE(settingsHas("sync_deleted_attachment_ids"));

    const SyncPayload second = SyncManager::shared().generatePayload(at(0), context());
    // With nothing waiting the lists are absent, not empty, which is what keeps their members out
    // of the encoded text. The search for "deleted" covers both member names at once.
    EXPECT_FALSE(second.deletedJournalIDs.has_value());
    EXPECT_FALSE(second.deletedAttachmentIDs.has_value());
    EXPECT_FALSE(second.encoded().contains("deleted"));
}

TEST_F(SyncPayloadBuild, RemovingSentIdsKeepsOnesRecordedSince) {
    const QUuid sent = QUuid::createUuid();
    const QUuid later = QUuid::createUuid();
    SyncManager::recordDeletedAttachmentID(sent);
    SyncManager::recordDeletedAttachmentID(later);
    // The first list is for journals and the second for attachments. Only the ids passed in are
    // removed, so one recorded between building a payload and this call is kept for the next
    // payload.
    SyncManager::removeDeletedIDs({}, {sent});
    EXPECT_EQ(SyncManager::deletedAttachmentIDs(), QList<QUuid>{later});
    // Removing nothing from an empty journal list must not leave an empty key behind.
    EXPECT_FALSE(settingsHas("sync_deleted_journal_ids"));
}
