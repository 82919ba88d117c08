// The sync payload and the merge read the store with a fixed number of queries, however many
// entries there are: a query per entry is what turns a sync of thousands of entries slow.
#include "SyncTestTime.h"
#include "store/SqliteDatabase.h"
#include "support/StoreFixture.h"
#include "sync/SyncManager.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

class SyncQueryCount : public StoreFixture {
protected:
    // Fills an empty store with `count` entries, each with two tags and a media record, and
    // opens it afresh, so nothing is in memory yet.
    std::vector<QUuid> populate(int count) {
        reopenStore();
        for (auto& journal : context().fetch(FetchDescriptor<Journal>()))
            context().remove(journal);
        for (auto& entry : context().fetch(FetchDescriptor<JournalEntry>()))
            context().remove(entry);
        context().save();
        auto journal = addJournal();
        std::vector<QUuid> ids;
        for (int i = 0; i < count; ++i) {
            auto entry = addEntry(journal, QStringLiteral("entry %1").arg(i), QString(), at(100 + i));
            entry->setTags({Tag::findOrCreate(context(), QStringLiteral("t%1").arg(i % 3)),
                            Tag::findOrCreate(context(), QStringLiteral("u%1").arg(i % 5))});
            addAttachment(entry, QStringLiteral("%1.jpg").arg(i));
            ids.push_back(entry->id());
        }
        context().save();
        reopenStore();
        return ids;
    }

    // How many SELECT statements `work` runs on the context's connection.
    int selectsDuring(const std::function<void()>& work) {
        int selects = 0;
        sqlite3_trace_v2(
            context().database().handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* counter, void* statement, void*) {
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                if (sql && QByteArray(sql).trimmed().toUpper().startsWith("SELECT"))
                    ++*static_cast<int*>(counter);
                return 0;
            },
            &selects);
        work();
        sqlite3_trace_v2(context().database().handle(), 0, nullptr, nullptr);
        return selects;
    }

    int selectsForPayload(int count) {
        populate(count);
        return selectsDuring([&] { SyncManager::shared().buildPayload(at(0), context()); });
    }

    // Half of the records overwrite stored entries, or, with `conflicts`, collide with them.
    int selectsForMerge(int count, bool conflicts) {
        const std::vector<QUuid> stored = populate(count);
        SyncPayload payload;
        payload.serverTimestamp = at(0);
        if (conflicts)
            payload.lastSyncTimestamp = at(50);
        payload.journals.append(
            {QUuid::createUuid(), QStringLiteral("New"), QStringLiteral("#000000"), std::nullopt, 1, at(1)});
        for (int i = 0; i < 2 * count; ++i) {
            SyncEntryDTO entry;
            entry.id = i < count ? stored[size_t(i)] : QUuid::createUuid();
            entry.title = QStringLiteral("incoming %1").arg(i);
            entry.creationDate = at(100 + i);
            entry.modifiedDate = at(5000 + i);
            entry.tagNames = {QStringLiteral("t%1").arg(i % 3), QStringLiteral("new%1").arg(i % 4)};
            payload.entries.append(entry);
            payload.attachments.append({QUuid::createUuid(), QStringLiteral("photo"),
                                        QStringLiteral("in%1.jpg").arg(i), at(6000), entry.id});
        }
        return selectsDuring([&] { SyncManager::shared().applyPayload(payload, context()); });
    }
};

} // namespace

TEST_F(SyncQueryCount, PayloadReadsDoNotGrowWithEntries) {
    const int few = selectsForPayload(5);
    EXPECT_EQ(selectsForPayload(60), few);
}

TEST_F(SyncQueryCount, MergeReadsDoNotGrowWithEntries) {
    // The journal upsert reads once per journal record, and there is one here as there.
    for (const bool conflicts : {false, true}) {
        const int few = selectsForMerge(5, conflicts);
        EXPECT_EQ(selectsForMerge(60, conflicts), few) << conflicts;
    }
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>(
                  Predicate::endsWith(QStringLiteral("title"), QStringLiteral(" (Conflicted Copy)")))),
              60);
}
