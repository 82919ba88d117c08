// A save written in steps across turns of the event loop is still one transaction.
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "support/StoreFixture.h"

#include <QtConcurrent>

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <numeric>

using namespace std::chrono_literals;

namespace {

class SteppedSave : public StoreFixture {
protected:
    // The titles another connection reads, in order.
    QStringList storedTitles() {
        return QtConcurrent::run([c = container] {
                   ModelContext background(c);
                   QStringList titles;
                   for (const auto& entry : background.fetch<JournalEntry>())
                       titles << entry->title();
                   titles.sort();
                   return titles;
               })
            .result();
    }
    // Writes everything pending, one record per step; returns the number of steps.
    int stepThrough() {
        int steps = 1;
        while (!context().saveStep(0ms))
            ++steps;
        return steps;
    }
};

} // namespace

// Others' saves never join the transaction: before the steps write, a save stores others' work at
// once on its own; while the steps hold the store, it waits and is stored right after the commit.
TEST_F(SteppedSave, OneTransactionThatOthersSavesNeverJoin) {
    auto journal = addJournal();
    auto kept = addEntry(journal, QStringLiteral("kept"));
    auto early = addEntry(journal, QStringLiteral("early"));
    auto edited = addEntry(journal, QStringLiteral("old"));
    auto gone = addEntry(journal, QStringLiteral("gone"));
    context().save();
    const QStringList before = storedTitles();
    std::vector<ModelChanges> saved;
    QObject::connect(&context(), &ModelContext::didSave,
                     [&](const ModelChanges& changes) { saved.push_back(changes); });

    edited->setTitle(QStringLiteral("new"));
    context().remove(gone);
    auto added = addEntry(journal, QStringLiteral("added"));
    added->setTags({Tag::findOrCreate(context(), QStringLiteral("fresh"))});
    context().beginSteppedSave();
    EXPECT_TRUE(context().isSavingInSteps());
    // Someone else saves before the steps begin: stored at once, alone.
    early->setTitle(QStringLiteral("early, saved at once"));
    context().save();
    EXPECT_FALSE(context().hasWorkWaitingForSteppedSave());
    QStringList withEarly = before;
    withEarly.replace(withEarly.indexOf(QStringLiteral("early")), QStringLiteral("early, saved at once"));
    withEarly.sort();
    EXPECT_EQ(storedTitles(), withEarly);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].updated.size(), 1u);

    EXPECT_GE(stepThrough(), 4);
    EXPECT_FALSE(context().hasChanges());
    // Someone else saves while the steps hold the store: it waits.
    kept->setTitle(QStringLiteral("kept, edited meanwhile"));
    context().save();
    EXPECT_TRUE(context().hasWorkWaitingForSteppedSave());
    EXPECT_TRUE(kept->hasChanges());
    EXPECT_EQ(storedTitles(), withEarly);
    // Read back through the same connection, the steps' work is there already.
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 4);

    // An edit after its record was written is others' work too.
    edited->setTitle(QStringLiteral("newer"));
    context().commitSteppedSave();
    EXPECT_FALSE(context().isSavingInSteps());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(context().hasWorkWaitingForSteppedSave());
    EXPECT_EQ(storedTitles(),
              (QStringList{QStringLiteral("added"), QStringLiteral("early, saved at once"),
                           QStringLiteral("kept, edited meanwhile"), QStringLiteral("newer")}));
    ASSERT_EQ(saved.size(), 3u);
    const ModelChanges& changes = saved[1]; // the steps' commit
    EXPECT_EQ(changes.inserted.size(), 2u); // the entry and its tag
    EXPECT_EQ(changes.deleted.size(), 1u);
    EXPECT_EQ(changes.updated.size(), 1u);
    EXPECT_EQ(saved[2].updated.size(), 2u); // then the work that waited

    reopenStore();
    const auto tagged = context().fetch(
        FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), QStringLiteral("added"))));
    ASSERT_EQ(tagged.size(), 1u);
    ASSERT_EQ(tagged.front()->tags().size(), 1u);
    EXPECT_EQ(tagged.front()->tags().front()->name(), QStringLiteral("fresh"));
}

// Discarded, the steps take back only their own work: what others made stays and is saved, a
// record both changed keeps others' fields over the stored values, and a new record of the steps
// that others' work points at stays with it.
TEST_F(SteppedSave, ADiscardTakesBackOnlyTheStepsOwnWork) {
    auto journal = addJournal();
    auto shared = addEntry(journal, QStringLiteral("shared"), QStringLiteral("stored body"));
    auto mine = addEntry(journal, QStringLiteral("mine"));
    auto theirs = addEntry(journal, QStringLiteral("theirs"));
    context().save();

    context().beginSteppedSave();
    std::shared_ptr<Journal> newJournal;
    {
        ModelContext::SteppedWork steps(context());
        shared->setTitle(QStringLiteral("shared, by the steps"));
        theirs->setTitle(QStringLiteral("theirs, by the steps"));
        newJournal = addJournal(QStringLiteral("New from the steps"), 1);
        addEntry(newJournal, QStringLiteral("new from the steps"));
    }
    // Others: an edit of a record the steps changed, one of their own, and a new entry in the
    // steps' new journal.
    shared->setBodyText(QStringLiteral("others' body"));
    mine->setTitle(QStringLiteral("mine, edited"));
    auto filed = addEntry(newJournal, QStringLiteral("filed by others"));
    context().save();
    EXPECT_TRUE(context().hasWorkWaitingForSteppedSave());
    ASSERT_FALSE(context().saveStep(0ms)); // the steps have begun writing
    context().discardSteppedSave();

    EXPECT_FALSE(context().isSavingInSteps());
    EXPECT_FALSE(context().hasChanges());
    reopenStore();
    QStringList titles = storedTitles();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("filed by others"), QStringLiteral("mine, edited"),
                                   QStringLiteral("shared"), QStringLiteral("theirs")}));
    const auto sharedNow = context().fetch(
        FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), QStringLiteral("shared"))));
    ASSERT_EQ(sharedNow.size(), 1u);
    EXPECT_EQ(sharedNow.front()->bodyText(), QStringLiteral("others' body"));
    EXPECT_EQ(context().fetchCount<Journal>(), 2) << "the journal others filed an entry in stays";
}

TEST_F(SteppedSave, AFailedStepOrAbandonLeavesTheStoreAndTheWorkAsBefore) {
    auto journal = addJournal();
    auto edited = addEntry(journal, QStringLiteral("old"));
    auto gone = addEntry(journal, QStringLiteral("gone"));
    Tag::findOrCreate(context(), QStringLiteral("dup"));
    context().save();
    const QStringList before = storedTitles();

    edited->setTitle(QStringLiteral("new"));
    context().remove(gone);
    auto added = addEntry(journal, QStringLiteral("added"));
    auto droppedLater = addEntry(journal, QStringLiteral("dropped later"));
    context().insert(Tag::make(QStringLiteral("dup"))); // its step breaks the store's rule
    context().beginSteppedSave();
    bool failed = false;
    try {
        while (!context().saveStep(0ms)) {
            // A new record is deleted again after its step.
            if (droppedLater->persistentModelID().rowid && !droppedLater->hasChanges() &&
                !droppedLater->isDeleted())
                context().remove(droppedLater);
        }
    } catch (const StoreError& error) {
        failed = true;
        EXPECT_EQ(error.kind(), StoreError::Kind::Constraint);
    }
    ASSERT_TRUE(failed);
    context().abandonSteppedSave();
    EXPECT_FALSE(context().isSavingInSteps());
    EXPECT_EQ(storedTitles(), before);

    // Everything is pending again as before its step: the edit rolls back to the stored value,
    // the deletion comes back, the new records leave, the one dropped meanwhile is simply gone.
    EXPECT_TRUE(context().hasChanges());
    EXPECT_TRUE(droppedLater->isDeleted());
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 2); // "new" and "added"; "gone" is pending deletion
    EXPECT_TRUE(gone->isDeleted());
    context().rollback();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(edited->title(), QStringLiteral("old"));
    EXPECT_FALSE(gone->isDeleted());
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 2);
    EXPECT_EQ(context().fetchCount<Tag>(), 1);
    EXPECT_EQ(added->modelContext(), nullptr);

    // The context works on as before.
    edited->setTitle(QStringLiteral("saved normally"));
    context().save();
    EXPECT_EQ(storedTitles(), (QStringList{QStringLiteral("gone"), QStringLiteral("saved normally")}));
}

// A job that took a mark while a save in steps is under way takes back only what is still
// pending: what the steps wrote stays written, whoever's work it was.
TEST_F(SteppedSave, ARollbackToAMarkLeavesWhatTheStepsWrote) {
    struct Case {
        int steps; // one record per step: deletions, then inserts, then edits
        bool laterDeletionWritten;
        bool laterInsertWritten;
        const char* twiceEdited;
    };
    const Case cases[] = {
        {1, false, false, "one, merged"}, // the earlier deletion only
        {3, true, false, "one, merged"},  // both deletions and the earlier insert
        {5, true, true, "one, job"},      // and the later insert and the twice-edited entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        reopenStore();
        for (const auto& stale : context().fetch<Journal>())
            context().remove(stale);
        auto journal = addJournal();
        auto twice = addEntry(journal, QStringLiteral("one"));
        auto onceLater = addEntry(journal, QStringLiteral("three"));
        auto goneEarlier = addEntry(journal, QStringLiteral("gone earlier"));
        auto goneLater = addEntry(journal, QStringLiteral("gone later"));
        context().save();

        // Pending before the mark.
        twice->setTitle(QStringLiteral("one, merged"));
        addEntry(journal, QStringLiteral("new earlier"));
        context().remove(goneEarlier);
        const auto mark = context().markPendingChanges();
        twice->setTitle(QStringLiteral("one, job"));
        auto newLater = addEntry(journal, QStringLiteral("new later"));
        context().remove(goneLater);
        onceLater->setTitle(QStringLiteral("three, job"));

        context().beginSteppedSave();
        for (int step = 0; step < c.steps; ++step)
            ASSERT_FALSE(context().saveStep(0ms));
        context().rollback(mark);

        EXPECT_EQ(goneLater->isDeleted(), c.laterDeletionWritten);
        EXPECT_EQ(newLater->modelContext() != nullptr, c.laterInsertWritten);
        EXPECT_EQ(twice->title(), QString::fromLatin1(c.twiceEdited));
        EXPECT_EQ(onceLater->title(), QStringLiteral("three"));
        EXPECT_TRUE(goneEarlier->isDeleted());

        stepThrough();
        context().commitSteppedSave();
        EXPECT_FALSE(context().hasChanges());
        QStringList expected{QString::fromLatin1(c.twiceEdited), QStringLiteral("three"),
                             QStringLiteral("new earlier")};
        if (!c.laterDeletionWritten)
            expected << QStringLiteral("gone later");
        if (c.laterInsertWritten)
            expected << QStringLiteral("new later");
        expected.sort();
        EXPECT_EQ(storedTitles(), expected);
    }
}

// Long pending lists (records leave them from the front and from the middle, and come back
// ahead of newer work): an abandoned save puts every record back, what the steps wrote counts as
// work from before any mark, and a mark still takes back the rest of its own work.
TEST_F(SteppedSave, AbandoningALongSaveKeepsEveryMarkRight) {
    struct Case {
        int steps; // one record per step: 70 deletions, then inserts
        int deletedAfterRollback;
    };
    for (const Case c : {Case{60, 60}, Case{100, 70}}) {
        SCOPED_TRACE(c.steps);
        reopenStore();
        for (const auto& stale : context().fetch<Journal>())
            context().remove(stale);
        auto journal = addJournal();
        std::vector<std::shared_ptr<JournalEntry>> stored;
        for (int i = 0; i < 100; ++i)
            stored.push_back(addEntry(journal, QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0'))));
        context().save();
        const QStringList before = storedTitles();

        for (int i = 0; i < 50; ++i)
            context().remove(stored[size_t(i)]);
        for (int i = 0; i < 80; ++i)
            addEntry(journal, QStringLiteral("a%1").arg(i, 3, 10, QLatin1Char('0')));
        const auto mark = context().markPendingChanges();
        for (int i = 50; i < 70; ++i)
            context().remove(stored[size_t(i)]);
        std::vector<std::shared_ptr<JournalEntry>> jobs;
        for (int i = 0; i < 20; ++i)
            jobs.push_back(addEntry(journal, QStringLiteral("b%1").arg(i, 3, 10, QLatin1Char('0'))));

        context().beginSteppedSave();
        for (int step = 0; step < c.steps; ++step)
            ASSERT_FALSE(context().saveStep(0ms));
        context().abandonSteppedSave();
        EXPECT_EQ(storedTitles(), before);

        context().rollback(mark);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(stored[size_t(i)]->isDeleted(), i < c.deletedAfterRollback) << i;
        for (const auto& job : jobs)
            EXPECT_EQ(job->modelContext(), nullptr);

        context().save();
        QStringList expected;
        for (int i = 0; i < 80; ++i)
            expected << QStringLiteral("a%1").arg(i, 3, 10, QLatin1Char('0'));
        for (int i = c.deletedAfterRollback; i < 100; ++i)
            expected << QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(storedTitles(), expected);
    }
}

// The step that finds nothing left puts the transaction's pages into the log; a save after it
// still goes into the commit. The connection's own settings are as before once it is over, after
// a commit as after an abandon, also when the steps left their syncs to the caller: the saves
// after them sync in their commits again.
TEST_F(SteppedSave, ASaveAfterTheLastStepIsCommittedAndTheConnectionIsAsBefore) {
    const auto setting = [&](const char* name) {
        return context().database().scalar(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))).toLongLong();
    };
    const qint64 cacheSize = setting("cache_size");
    const qint64 checkpointEvery = setting("wal_autocheckpoint");
    const qint64 synchronous = setting("synchronous");
    ASSERT_EQ(synchronous, 2) << "FULL";
    auto journal = addJournal();
    for (const auto sync : {ModelContext::LogSync::inCommit, ModelContext::LogSync::byCaller}) {
        const int stored = int(storedTitles().size());
        for (int i = 0; i < 3; ++i)
            addEntry(journal, QStringLiteral("entry %1").arg(i));
        context().beginSteppedSave(sync);
        stepThrough();
        addEntry(journal, QStringLiteral("saved after the last step"));
        context().save();
        EXPECT_EQ(storedTitles().size(), stored);
        context().commitSteppedSave();
        EXPECT_EQ(storedTitles().size(), stored + 4);
        EXPECT_EQ(setting("cache_size"), cacheSize);
        EXPECT_EQ(setting("wal_autocheckpoint"), checkpointEvery);
        EXPECT_EQ(setting("synchronous"), synchronous);

        addEntry(journal, QStringLiteral("abandoned"));
        context().beginSteppedSave(sync);
        stepThrough();
        context().abandonSteppedSave();
        EXPECT_EQ(setting("cache_size"), cacheSize);
        EXPECT_EQ(setting("wal_autocheckpoint"), checkpointEvery);
        EXPECT_EQ(setting("synchronous"), synchronous);
        context().rollback();
        EXPECT_EQ(storedTitles().size(), stored + 4);
    }
}

// Checkpoint holds nest: the automatic checkpoint is back only when the last goes, and a save in
// steps under a hold leaves it held.
TEST_F(SteppedSave, CheckpointsStayHeldUntilTheLastHoldGoes) {
    const auto checkpointEvery = [&] {
        return context().database().scalar(QStringLiteral("PRAGMA wal_autocheckpoint")).toLongLong();
    };
    const qint64 before = checkpointEvery();
    ASSERT_GT(before, 0);
    auto journal = addJournal();
    {
        const ModelContext::CheckpointHold outer(context());
        {
            const ModelContext::CheckpointHold inner(context());
            EXPECT_EQ(checkpointEvery(), 0);
        }
        EXPECT_EQ(checkpointEvery(), 0);
        addEntry(journal, QStringLiteral("entry"));
        context().beginSteppedSave(ModelContext::LogSync::byCaller);
        stepThrough();
        context().commitSteppedSave();
        EXPECT_EQ(checkpointEvery(), 0);
    }
    EXPECT_EQ(checkpointEvery(), before);
}

// A save larger than the page cache reaches the log in pieces while its steps run (SQLite puts the
// least recently used dirty pages there as it needs room), so the step that writes the rest holds
// at most a cache's worth of pages; it is still one transaction: another connection sees none of
// it before the commit, every record as it was written after it, and after an abandon none at all.
TEST_F(SteppedSave, ASaveLargerThanTheCacheReachesTheLogInPiecesAndStaysOneTransaction) {
    const auto pagesWritten = [&] {
        int current = 0;
        int highest = 0;
        sqlite3_db_status(context().database().handle(), SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 0);
        return current;
    };
    const qint64 pageSize = context().database().scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
    auto journal = addJournal();
    context().save();
    // Bodies of about 20 MB together, each a text of its own.
    constexpr int count = 40;
    QStringList bodies;
    for (int i = 0; i < count; ++i)
        bodies << QStringLiteral("Entry %1 wrote a long day down. ").arg(i).repeated(16'000);

    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        const QStringList before = storedTitles();
        for (int i = 0; i < count; ++i)
            addEntry(journal, QStringLiteral("long %1 %2").arg(commit).arg(i, 2, 10, QLatin1Char('0')),
                     bodies[i]);
        context().beginSteppedSave(ModelContext::LogSync::byCaller);
        // The cache's size, in pages at most (SQLite counts its own bookkeeping in it too).
        const qint64 cacheKiB =
            -context().database().scalar(QStringLiteral("PRAGMA cache_size")).toLongLong();
        ASSERT_GT(cacheKiB, 0);
        const qint64 cachePages = cacheKiB * 1024 / pageSize;
        ASSERT_GT(qint64(bodies.join(QString()).size()), 2 * cacheKiB * 1024)
            << "the save outgrows the cache";

        std::vector<int> writtenPerStep;
        bool seenMidway = false;
        for (bool done = false; !done;) {
            const int written = pagesWritten();
            done = context().saveStep(0ms);
            writtenPerStep.push_back(pagesWritten() - written);
            if (!seenMidway && writtenPerStep.size() == count / 2) {
                seenMidway = true;
                EXPECT_EQ(storedTitles(), before);
            }
        }
        ASSERT_GE(writtenPerStep.size(), size_t(count + 1));
        // Pages reached the log while records were still being written…
        const int beforeLastStep = std::accumulate(writtenPerStep.begin(), writtenPerStep.end() - 1, 0);
        EXPECT_GT(beforeLastStep, 0);
        // …so the step that found nothing left wrote no more than the cache holds.
        EXPECT_LE(writtenPerStep.back(), cachePages);
        EXPECT_GT(beforeLastStep + writtenPerStep.back(), cachePages);
        EXPECT_EQ(storedTitles(), before);

        if (commit) {
            context().commitSteppedSave();
        } else {
            context().abandonSteppedSave();
            context().rollback();
        }
        const auto stored = QtConcurrent::run([c = container] {
                                ModelContext background(c);
                                std::map<QString, QString> bodyOf;
                                for (const auto& entry : background.fetch<JournalEntry>())
                                    bodyOf[entry->title()] = entry->bodyText();
                                return bodyOf;
                            }).result();
        int found = 0;
        for (int i = 0; i < count; ++i) {
            const auto it =
                stored.find(QStringLiteral("long %1 %2").arg(commit).arg(i, 2, 10, QLatin1Char('0')));
            if (it == stored.end())
                continue;
            ++found;
            EXPECT_EQ(it->second, bodies[i]) << i;
        }
        EXPECT_EQ(found, commit ? count : 0);
        EXPECT_EQ(stored.size(), size_t(before.size() + (commit ? count : 0)));
    }
    reopenStore();
    EXPECT_EQ(context().fetchCount<JournalEntry>(), count);
}
