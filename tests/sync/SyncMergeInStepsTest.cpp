// The merge as the server runs it: in stretches with event-loop turns between them, still one
// transaction, with its in-progress guard held throughout; and deletion lists looked up in chunks.
#include "SyncTestTime.h"
#include "platform/BackgroundWork.h"
#include "store/AppEvents.h"
#include "store/BulkJobQueue.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "support/MergeInSteps.h"
#include "support/StoreFixture.h"
#include "sync/SyncError.h"
#include "sync/SyncManager.h"

#include <QFile>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <utility>

using namespace std::chrono_literals;

namespace {

QUuid fixedId(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

class SyncMergeInSteps : public StoreFixture {
protected:
    // A store with two journals, tagged entries (one with a photo) and a stray media record, all
    // with fixed ids, so two stores built by it are alike.
    void populate() {
        auto home = addJournal(QStringLiteral("Home"));
        home->setId(fixedId(1));
        auto work = addJournal(QStringLiteral("Work"), 1);
        work->setId(fixedId(2));
        for (int i = 0; i < 40; ++i) {
            auto entry = addEntry(i % 2 ? work : home, QStringLiteral("stored %1").arg(i),
                                  QStringLiteral("text"), at(1000 + i));
            entry->setId(fixedId(100 + i));
            entry->setModifiedDate(at(2000 + i));
            entry->setTags({Tag::findOrCreate(context(), QStringLiteral("Tag%1").arg(i % 3))});
            if (i == 5)
                addAttachment(entry, QStringLiteral("photo5.jpg"))->setId(fixedId(900));
        }
        auto stray = Attachment::make(QStringLiteral("stray.jpg"), AttachmentType::photo);
        stray->setId(fixedId(901));
        context().insert(stray);
        context().save();
    }

    // Every kind of change the merge makes: deletions, journal upserts, new tags, new, newer and
    // conflicting entries, new media records.
    static std::shared_ptr<SyncPayload> payload() {
        auto p = std::make_shared<SyncPayload>();
        p->serverTimestamp = at(9000);
        p->lastSyncTimestamp = at(2030);
        p->deletedJournalIDs = QList<QUuid>{fixedId(2), QUuid::createUuid()};
        p->deletedAttachmentIDs = QList<QUuid>{fixedId(901)};
        p->journals.append(
            {fixedId(1), QStringLiteral("Home, renamed"), QStringLiteral("#123456"), std::nullopt, 3, at(1)});
        p->journals.append(
            {fixedId(3), QStringLiteral("Phone"), QStringLiteral("#654321"), std::nullopt, 4, at(2)});
        p->tags.append({QStringLiteral("tag0")});
        p->tags.append({QStringLiteral("Brand new")});
        for (int i = 0; i < 60; ++i) {
            SyncEntryDTO entry;
            entry.id = fixedId(100 + i); // the first 40 are stored
            entry.title = QStringLiteral("phone %1").arg(i);
            entry.bodyText = QStringLiteral("from the phone");
            entry.creationDate = at(1000 + i);
            entry.modifiedDate = at(i % 4 == 0 ? 1500 : 3000 + i); // older, or newer (a conflict after 30)
            entry.journalID = fixedId(i % 2 ? 1 : 3);
            entry.tagNames = {QStringLiteral("TAG%1").arg(i % 3), QStringLiteral("phone")};
            p->entries.append(entry);
            p->attachments.append({fixedId(1000 + i), QStringLiteral("photo"),
                                   QStringLiteral("p%1.jpg").arg(i), at(3000), entry.id});
        }
        return p;
    }

    // The whole store as sorted lines, without the random ids of conflicted copies.
    QStringList describe() {
        QStringList lines;
        for (const auto& journal : context().fetch<Journal>())
            lines << QStringLiteral("journal %1 %2 %3")
                         .arg(journal->name(), journal->colorHex())
                         .arg(journal->sortOrder());
        for (const auto& tag : context().fetch<Tag>())
            lines << QStringLiteral("tag ") + tag->name();
        for (const auto& entry : context().fetch<JournalEntry>()) {
            QStringList tags;
            for (const auto& tag : entry->tags())
                tags << tag->name();
            QStringList media;
            for (const auto& attachment : entry->attachments())
                media << attachment->filename();
            media.sort();
            lines << QStringLiteral("entry %1 | %2 | %3 | %4 | %5")
                         .arg(entry->title(),
                              entry->journal() ? entry->journal()->name() : QStringLiteral("-"),
                              tags.join(QLatin1Char(',')), media.join(QLatin1Char(',')))
                         .arg(entry->modifiedDate() ? entry->modifiedDate()->toSecsSinceEpoch() : -1);
        }
        for (const auto& attachment : context().fetch<Attachment>())
            lines << QStringLiteral("media %1 %2")
                         .arg(attachment->filename(),
                              attachment->entry() ? attachment->entry()->title() : QStringLiteral("-"));
        lines.sort();
        return lines;
    }

    // Closes the store and starts an empty one in its place, once the work a merge leaves running
    // is done with the files (its checkpoint opens a connection of its own by the store's path:
    // removed under it, the files it makes would be the new store's).
    void startOver() {
        container.reset();
        BackgroundWork::pool()->waitForDone();
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(AppPaths::storeFilePath() + suffix);
        openStore();
    }

    // Merges in the smallest steps, calling `each` with the turn's number in every turn of the
    // event loop the merge gives. Returns what the merge threw, as text, and the number of turns.
    std::pair<QString, int> mergeCallingEachTurn(std::shared_ptr<const SyncPayload> p,
                                                 const std::function<void(int)>& each) {
        int turns = 0;
        QTimer during;
        during.setInterval(0);
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (SyncManager::shared().isSyncInProgress())
                each(++turns);
        });
        during.start();
        testing::internal::CaptureStdout();
        const QString error = QCoro::waitFor(mergeInSteps(std::move(p), &context(), 0ms));
        testing::internal::GetCapturedStdout();
        return {error, turns};
    }

    int storedEntriesInBackground() {
        return QtConcurrent::run([c = container] { return ModelContext(c).fetchCount<JournalEntry>(); })
            .result();
    }
};

} // namespace

TEST_F(SyncMergeInSteps, GivesWhatTheMergeInOneCallGives) {
    populate();
    testing::internal::CaptureStdout();
    SyncManager::shared().applyPayload(*payload(), context());
    const QStringList inOneCall = describe();
    reopenStore();
    EXPECT_EQ(describe(), inOneCall);

    // The same store again, merged in the smallest steps.
    startOver();
    populate();
    const QString error = QCoro::waitFor(mergeInSteps(payload(), &context(), 0ms));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(describe(), inOneCall);
    reopenStore();
    EXPECT_EQ(describe(), inOneCall);
    // Conflicts: stored entries edited after the peer's last sync (31 to 39), newer from the peer
    // (not 32, 36) and still there (not the odd ones: their journal is deleted first).
    EXPECT_EQ(inOneCall.filter(QStringLiteral("(Conflicted Copy)")).size(), 2);
}

TEST_F(SyncMergeInSteps, YieldsAsOneTransactionHoldingItsGuard) {
    populate();
    const int before = storedEntriesInBackground();
    int notifications = 0;
    std::vector<QString> refusals;
    bool sawMergedWorkOutside = false;
    const auto each = [&](int turn) {
        if (storedEntriesInBackground() != before)
            sawMergedWorkOutside = true;
        if (turn == 1) {
            try {
                SyncManager::shared().applyPayload(*payload(), context());
            } catch (const SyncError& error) {
                refusals.push_back(error.description());
            }
        }
    };
    const auto connection =
        QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, [&] { ++notifications; });
    const auto [error, turns] = mergeCallingEachTurn(payload(), each);
    QObject::disconnect(connection);

    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_GT(turns, 5); // the event loop ran while the merge was under way
    EXPECT_FALSE(sawMergedWorkOutside);
    EXPECT_EQ(refusals, std::vector<QString>{QStringLiteral("syncInProgress")});
    EXPECT_FALSE(SyncManager::shared().isSyncInProgress());
    EXPECT_EQ(notifications, 1);
    EXPECT_NE(storedEntriesInBackground(), before);
}

// A merge that arrives while another save in steps has the store (a repair's batch) waits for it
// to end instead of failing.
TEST_F(SyncMergeInSteps, WaitsForAnotherSaveInStepsToEnd) {
    populate();
    const int before = storedEntriesInBackground();
    context().beginSteppedSave();
    QTimer::singleShot(100, &context(), [this] {
        while (!context().saveStep(0ms)) {
        }
        context().commitSteppedSave();
    });
    testing::internal::CaptureStdout();
    const QString error = QCoro::waitFor(mergeInSteps(payload(), &context(), 0ms));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_FALSE(context().isSavingInSteps());
    EXPECT_NE(storedEntriesInBackground(), before);
}

TEST_F(SyncMergeInSteps, AStoreClosedOnTheWayEndsTheMergeWithNothingWritten) {
    populate();
    QTimer closer;
    closer.setSingleShot(true);
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] { container.reset(); });
    closer.start();
    testing::internal::CaptureStdout();
    const QString error = QCoro::waitFor(mergeInSteps(payload(), &container->mainContext(), 0ms));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, QStringLiteral("The store is closed"));
    EXPECT_FALSE(SyncManager::shared().isSyncInProgress());
    openStore();
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 40);
    EXPECT_EQ(context().fetchCount<Journal>(), 2);
}

TEST_F(SyncMergeInSteps, DeletionListsAreLookedUpInChunksWithTheSameResult) {
    populate();
    auto third = addJournal(QStringLiteral("Third"), 2);
    addEntry(third, QStringLiteral("in the third"));
    context().save();

    // Known ids at both ends of a chunk of lookups and in the last one, among a thousand unknown,
    // one of them twice.
    auto p = std::make_shared<SyncPayload>();
    p->serverTimestamp = at(9000);
    p->forceDelete = true;
    QList<QUuid> journals;
    QList<QUuid> media;
    for (int i = 0; i < 1200; ++i) {
        journals.append(QUuid::createUuid());
        media.append(QUuid::createUuid());
    }
    journals[499] = fixedId(2);
    journals[500] = third->id();
    journals[1199] = fixedId(2);
    media[0] = fixedId(900);
    media[1000] = fixedId(901);
    p->deletedJournalIDs = journals;
    p->deletedAttachmentIDs = media;
    testing::internal::CaptureStdout();
    const QString error = QCoro::waitFor(mergeInSteps(p, &context(), 1ms));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    reopenStore();
    const auto left = context().fetch<Journal>();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front()->name(), QStringLiteral("Home"));
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 20); // Home's own
    EXPECT_EQ(context().fetchCount<Attachment>(), 0);
}

// The window saves its context whenever the user pauses: saves in every turn of the merge never
// join its transaction. While the merge works out its changes each save is stored at once in a
// transaction of its own; while its steps hold the store, the save waits for them and is stored
// right after their commit. The merge's result is as it was.
TEST_F(SyncMergeInSteps, SavesOfTheUserDuringTheMergeNeverJoinItsTransaction) {
    populate();
    testing::internal::CaptureStdout();
    SyncManager::shared().applyPayload(*payload(), context());
    testing::internal::GetCapturedStdout();
    const QStringList inOneCall = describe();
    startOver();
    populate();
    const int before = storedEntriesInBackground();

    std::shared_ptr<JournalEntry> typed;
    int storedAtOnce = 0;
    int waited = 0;
    bool sawMergeOutside = false;
    const auto [error, turns] = mergeCallingEachTurn(payload(), [&](int turn) {
        if (!typed)
            typed = addEntry(nullptr, QString());
        typed->setTitle(QStringLiteral("typed %1").arg(turn));
        context().save();
        const int outside = storedEntriesInBackground();
        sawMergeOutside = sawMergeOutside || outside > before + 1;
        if (context().hasWorkWaitingForSteppedSave())
            ++waited;
        else if (outside == before + 1 && !typed->hasChanges())
            ++storedAtOnce;
    });

    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_GT(turns, 5);
    EXPECT_GT(storedAtOnce, 0);
    EXPECT_GT(waited, 0);
    EXPECT_FALSE(sawMergeOutside);
    EXPECT_FALSE(context().hasChanges());
    reopenStore();
    QStringList merged = describe();
    const QStringList typedLines = merged.filter(QStringLiteral("entry typed"));
    ASSERT_EQ(typedLines.size(), 1);
    EXPECT_TRUE(typedLines.front().startsWith(QStringLiteral("entry typed %1 |").arg(turns)))
        << typedLines.front().toStdString();
    merged.removeAll(typedLines.front());
    EXPECT_EQ(merged, inOneCall);
}

// A merge that fails takes only its own work with it: edits the user saved meanwhile are in the
// store, also an edit of an entry the merge changes too. Two ways to fail while the steps write:
// a step the store refuses, and SQLite ending the transaction on its own (as a full disk can),
// after which no later step may be stored on its own.
TEST_F(SyncMergeInSteps, AFailedMergeKeepsTheUserEditsAndNothingOfItself) {
    const struct {
        const char* name;
        const char* raise;
    } cases[] = {{"a step is refused", "ABORT"}, {"SQLite ends the transaction", "ROLLBACK"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        populate();
        const QStringList before = describe();
        context().database().exec(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON JournalEntry "
                           "WHEN NEW.title = 'phone 59' BEGIN SELECT RAISE(%1, 'refused'); END")
                .arg(QLatin1String(c.raise)));
        // The user edits a stored entry the merge also overwrites (phone 2 is newer), and one it leaves.
        const auto bothChanged = context().fetch(FetchDescriptor<JournalEntry>(
            Predicate::equal(QStringLiteral("title"), QStringLiteral("stored 2"))));
        const auto onlyTheUser = context().fetch(FetchDescriptor<JournalEntry>(
            Predicate::equal(QStringLiteral("title"), QStringLiteral("stored 4"))));
        ASSERT_EQ(bothChanged.size(), 1u);
        ASSERT_EQ(onlyTheUser.size(), 1u);
        bool edited = false;
        const auto [error, turns] = mergeCallingEachTurn(payload(), [&](int) {
            if (edited)
                return;
            bothChanged.front()->setBodyText(QStringLiteral("typed by the user"));
            onlyTheUser.front()->setBodyText(QStringLiteral("typed by the user too"));
            context().save();
            edited = true;
        });
        ASSERT_TRUE(edited);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(SyncManager::shared().isSyncInProgress());
        EXPECT_FALSE(context().hasChanges());
        // What the window holds is what the store holds: nothing of the merge reached it.
        EXPECT_EQ(bothChanged.front()->title(), QStringLiteral("stored 2"));
        reopenStore();
        // Nothing of the merge, also not in the entry the user edited: only the user's text.
        EXPECT_EQ(describe(), before);
        const auto typedBody = [&](const QString& text) {
            return context().fetch(
                FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("bodyText"), text)));
        };
        const auto both = typedBody(QStringLiteral("typed by the user"));
        ASSERT_EQ(both.size(), 1u);
        EXPECT_EQ(both.front()->title(), QStringLiteral("stored 2"));
        const auto one = typedBody(QStringLiteral("typed by the user too"));
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one.front()->title(), QStringLiteral("stored 4"));
    }
}

// Stored records are looked up a chunk of the payload at a time. Across the chunks' edges: a
// stored id kept by two rows (the newer row is the one merged into), an id sent twice (made once,
// then updated), media records naming stored entries the payload does not carry, and media
// records the store has already.
TEST_F(SyncMergeInSteps, StoredRecordsAreFoundAcrossTheLookupChunks) {
    auto home = addJournal(QStringLiteral("Home"));
    std::vector<std::shared_ptr<JournalEntry>> stored;
    for (int i = 0; i < 600; ++i) {
        stored.push_back(addEntry(home, QStringLiteral("stored %1").arg(i), QString(), at(1000 + i)));
        stored.back()->setModifiedDate(at(2000));
    }
    auto newer = addEntry(home, QStringLiteral("newer row"), QString(), at(1000));
    newer->setId(stored[250]->id());
    newer->setModifiedDate(at(2000));
    const auto older = std::exchange(stored[250], newer);
    auto knownMedia = addAttachment(stored[599], QStringLiteral("known.jpg"));
    context().save();

    auto p = std::make_shared<SyncPayload>();
    p->serverTimestamp = at(9000);
    const QUuid twice = QUuid::createUuid();
    for (int i = 0; i < 700; ++i) {
        SyncEntryDTO entry;
        entry.id = i < 600 && i % 2 == 0 ? stored[size_t(i)]->id() : QUuid::createUuid();
        if (i == 10 || i == 510)
            entry.id = twice;
        entry.title = QStringLiteral("phone %1").arg(i);
        entry.creationDate = at(1000 + i);
        entry.modifiedDate = at(3000 + i);
        p->entries.append(entry);
    }
    for (int i = 0; i < 600; ++i) {
        // Odd stored entries are not in the payload; their media records name them all the same.
        const QUuid id = i == 249 ? knownMedia->id() : QUuid::createUuid();
        p->attachments.append({id, QStringLiteral("photo"), QStringLiteral("p%1.jpg").arg(i), at(3000),
                               i < 599 ? stored[size_t(i)]->id() : twice});
    }
    testing::internal::CaptureStdout();
    const QString error = QCoro::waitFor(mergeInSteps(p, &context(), 0ms));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    reopenStore();
    const auto titleOf = [&](const std::shared_ptr<JournalEntry>& entry) {
        return context().model<JournalEntry>(entry->persistentModelID())->title();
    };
    EXPECT_EQ(titleOf(stored[0]), QStringLiteral("phone 0"));
    EXPECT_EQ(titleOf(stored[1]), QStringLiteral("stored 1"));
    EXPECT_EQ(titleOf(stored[250]), QStringLiteral("phone 250"));
    EXPECT_EQ(titleOf(older), QStringLiteral("stored 250"));
    EXPECT_EQ(titleOf(stored[598]), QStringLiteral("phone 598"));
    // 601 stored; new: 400 sent once, one sent twice.
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 601 + 401);
    const auto sentTwice =
        context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), twice)));
    ASSERT_EQ(sentTwice.size(), 1u);
    EXPECT_EQ(sentTwice.front()->title(), QStringLiteral("phone 510"));
    ASSERT_EQ(sentTwice.front()->attachments().size(), 1u);
    EXPECT_EQ(sentTwice.front()->attachments().front()->filename(), QStringLiteral("p599.jpg"));

    EXPECT_EQ(context().fetchCount<Attachment>(), 600); // the known one kept, not sent again
    for (int i : {0, 1, 248, 250, 251, 497, 498}) {
        const auto entry = context().model<JournalEntry>(stored[size_t(i)]->persistentModelID());
        ASSERT_EQ(entry->attachments().size(), 1u) << i;
        EXPECT_EQ(entry->attachments().front()->filename(), QStringLiteral("p%1.jpg").arg(i));
    }
    const auto known = context().fetch(
        FetchDescriptor<Attachment>(Predicate::equal(QStringLiteral("id"), knownMedia->id())));
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known.front()->filename(), QStringLiteral("known.jpg"));
    EXPECT_TRUE(context().model<JournalEntry>(stored[249]->persistentModelID())->attachments().empty());
}

// The program's quit stops a merge under way: nothing of it is stored, and an edit the user
// saved while its steps were writing (which waited for them) is stored at once.
TEST_F(SyncMergeInSteps, QuittingStopsTheMergeAndStoresWhatWaitedForIt) {
    populate();
    const QStringList before = describe();
    auto typed = addEntry(nullptr, QStringLiteral("typed"));
    context().save();
    bool quit = false;
    const auto [error, turns] = mergeCallingEachTurn(payload(), [&](int) {
        if (quit)
            return;
        typed->setTitle(QStringLiteral("typed while the merge wrote"));
        context().save();
        if (!context().hasWorkWaitingForSteppedSave())
            return; // stored at once: the steps have not begun writing
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
        quit = true;
        EXPECT_FALSE(context().hasWorkWaitingForSteppedSave()) << "written as the merge stopped";
    });
    ASSERT_TRUE(quit);
    EXPECT_TRUE(error.contains("stopped")) << error.toStdString();
    EXPECT_FALSE(context().hasChanges());
    reopenStore();
    QStringList after = describe();
    const QStringList typedLines = after.filter(QStringLiteral("entry typed while the merge wrote"));
    ASSERT_EQ(typedLines.size(), 1);
    after.removeAll(typedLines.front());
    EXPECT_EQ(after, before);
}

TEST_F(SyncMergeInSteps, ALockWhileTheMergeRunsTakesItsWorkBackAndRefusesIt) {
    // How often an unlocked merge asks, so the last case locks at its last step, before the commit.
    populate();
    int asks = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(QCoro::waitFor(mergeInSteps(payload(), &context(), 0ms, [&] { return ++asks < 0; })),
              QString());
    testing::internal::GetCapturedStdout();
    ASSERT_GT(asks, 10);
    const int lastAsk = asks;

    for (const int lockedAt : {1, 2, lastAsk / 2, lastAsk}) {
        SCOPED_TRACE(lockedAt);
        startOver();
        populate();
        const QStringList before = describe();
        int asked = 0;
        testing::internal::CaptureStdout();
        const QString error =
            QCoro::waitFor(mergeInSteps(payload(), &context(), 0ms, [&] { return ++asked >= lockedAt; }));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, QStringLiteral("journalsLocked"));
        EXPECT_EQ(asked, lockedAt); // it stops at the first step that finds the lock
        EXPECT_FALSE(SyncManager::shared().isSyncInProgress());
        EXPECT_FALSE(context().isSavingInSteps());
        EXPECT_FALSE(context().hasChanges());
        EXPECT_FALSE(context().bulkJobs().isBusy());
        EXPECT_EQ(describe(), before);
        reopenStore();
        EXPECT_EQ(describe(), before);
    }
}
