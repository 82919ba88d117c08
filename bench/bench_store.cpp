// The persistence layer against raw SQLite on the same rows.
#include "support/BenchEnvironment.h"
#include "support/BenchMeters.h"

#include "app/QuillnestApp.h"
#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "store/ColumnCodec.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/QuillnestSchema.h"
#include "store/SqliteDatabase.h"
#include "window/ContentView.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

namespace {

// Times store work through ModelContext and, for inserting and for reading one journal, the same
// work in hand-written SQL. The insert and removal benchmarks build a new data folder and store in
// each iteration with the clock paused, whereas the fetch and window benchmarks share one large
// store that is built on first use. The remaining benchmarks watch how removal time grows with the
// number of pending records, and how much memory a dropped fetch gives back. Setup and the choice
// of what is timed must stay alike on both sides of a pair, or their figures can no longer be
// compared.
constexpr int insertCount = 10000;
// FetchStore writes 2,000 entries on top of this number, so a fetch also has rows to leave out.
constexpr int fetchCount = 20000;

// The number is filled in before the text is repeated, so all four copies carry it. For i = 7 one
// copy has 79 characters and the body 316.
QString body(int i) {
    return QStringLiteral("Entry %1. Some words about the day, a walk, a meal and a thought worth keeping. ")
        .arg(i)
        .repeated(4);
}

// The clock covers building the entries as well as the save. The journal and the 50 tags are made
// and saved beforehand, so the timed save has just entries, attachments and tag links to write.
void BM_InsertThroughContext(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        BenchDataFolder folder;
        auto container = ModelContainer::open(AppPaths::storeFilePath());
        ModelContext& context = container->mainContext();
        auto journal = Journal::make(QStringLiteral("Bench"), QStringLiteral("#007AFF"), std::nullopt, 0);
        context.insert(journal);
        std::vector<std::shared_ptr<Tag>> pool;
        for (int t = 0; t < 50; ++t)
            pool.push_back(Tag::findOrCreate(context, QStringLiteral("tag%1").arg(t)));
        context.save();
        // One base time serves the whole iteration, so the loop doesn't read the clock per entry.
        // Each entry is a minute older than the one before: i = 90 lies an hour and a half before
        // base.
        const QDateTime base = QDateTime::currentDateTimeUtc();
        state.ResumeTiming();

        for (int i = 0; i < insertCount; ++i) {
            auto entry = JournalEntry::make(QStringLiteral("Title %1").arg(i), body(i), base.addSecs(-i * 60),
                                            base, journal);
            context.insert(entry);
            entry->appendAttachment(
                Attachment::make(QStringLiteral("%1.jpeg").arg(i), AttachmentType::photo));
            // The two tags always differ, because 7 is not a multiple of 50. For i = 45 they are
            // pool[45] and pool[2].
            entry->setTags({pool[static_cast<size_t>(i % 50)], pool[static_cast<size_t>((i + 7) % 50)]});
        }
        context.save();
    }
    // An item is one entry together with its attachment and two links, so three iterations count
    // 30,000 items, not the rows written.
    state.SetItemsProcessed(state.iterations() * insertCount);
}

// Writes the same shape of data as BM_InsertThroughContext: one journal, 50 tags, then 10,000
// entries with one attachment and two links each. A change to the data there has to be repeated
// here.
void BM_InsertRawSqlite(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        BenchDataFolder folder;
        { auto container = ModelContainer::open(AppPaths::storeFilePath()); } // the same schema
        // The container that created the tables has already been released by its own block, so
        // this connection works on the file alone.
        SqliteDatabase db(AppPaths::storeFilePath(), false);
        // Both settings belong to the connection, not to the file, so they are set anew here.
        // SQLite ignores a change of foreign_keys inside a transaction, so this must come before
        // one is opened.
        db.exec(QStringLiteral("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;"));
        // Without a column list the values must match the table's columns in number and order. The
        // key 1 is what each entry later binds as its journal.
        db.exec(QStringLiteral("INSERT INTO Journal VALUES (1, 'J', 'Bench', '#007AFF', NULL, 0, 0)"));
        // arg() replaces both %1 markers, so t = 0 gives the row (1, 'tag1'). Keys run from 1 to
        // 50, which is why the link loop binds t + 1.
        for (int t = 0; t < 50; ++t)
            db.exec(QStringLiteral("INSERT INTO Tag VALUES (%1, 'tag%1')").arg(t + 1));
        const QDateTime base = QDateTime::currentDateTimeUtc();
        state.ResumeTiming();

        // One transaction holds all 40,000 inserts (four per entry). Without it SQLite would
        // commit, and sync to disk, after every statement.
        SqliteTransaction transaction(db);
        auto entryInsert = db.prepare(
            QStringLiteral("INSERT INTO JournalEntry "
                           "(pk,id,title,bodyText,creationDate,modifiedDate,trashedDate,previewSnippet,"
                           "isStarred,isPinned,weatherSummary,deviceInfo,originalUUID,latitude,longitude,"
                           "locationName,journal,moodRaw)"
                           " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        auto attachmentInsert = db.prepare(QStringLiteral("INSERT INTO Attachment VALUES (?,?,?,?,?,?)"));
        auto linkInsert =
            db.prepare(QStringLiteral("INSERT INTO JournalEntry_tags (entry, tag) VALUES (?,?)"));
        for (int i = 0; i < insertCount; ++i) {
            const qint64 pk = i + 1;
            // SQLite refuses new bindings on a statement that has run and has not been reset. Old
            // bindings survive a reset, so each of the 18 parameters is bound again or set to null
            // for every row.
            entryInsert->reset();
            entryInsert->bind(1, pk);
            entryInsert->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
            entryInsert->bind(3, QStringLiteral("Title %1").arg(i));
            entryInsert->bind(4, body(i));
            entryInsert->bind(5, base.addSecs(-i * 60).toMSecsSinceEpoch());
            entryInsert->bind(6, base.toMSecsSinceEpoch());
            // Parameters count from 1 in the order of the column list: 7 is trashedDate, 8
            // previewSnippet, 11 to 16 weatherSummary to locationName, and 18 moodRaw.
            for (int c : {7, 8, 11, 12, 13, 14, 15, 16, 18})
                entryInsert->bindNull(c);
            entryInsert->bind(9, qint64(0));
            entryInsert->bind(10, qint64(0));
            entryInsert->bind(17, qint64(1));
            entryInsert->run();
            attachmentInsert->reset();
            attachmentInsert->bind(1, pk);
            attachmentInsert->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
            attachmentInsert->bind(3, QStringLiteral("photo"));
            attachmentInsert->bind(4, QStringLiteral("%1.jpeg").arg(i));
            attachmentInsert->bind(5, base.toMSecsSinceEpoch());
            // The entry's key doubles as the attachment's own key and as its reference to the
            // entry, which works because there is exactly one attachment per entry.
            attachmentInsert->bind(6, pk);
            attachmentInsert->run();
            // The same pair of tags as in the context version, shifted to keys: i = 45 links tags
            // 46 and 3. The entry row is already in place, as the foreign keys need.
            for (int t : {i % 50, (i + 7) % 50}) {
                linkInsert->reset();
                linkInsert->bind(1, pk);
                linkInsert->bind(2, qint64(t + 1));
                linkInsert->run();
            }
        }
        // The commit is inside the timed part on purpose of comparison: it is the counterpart of
        // context.save().
        transaction.commit();
    }
    state.SetItemsProcessed(state.iterations() * insertCount);
}

// One store of 20,000 live entries (plus trashed ones and another journal) shared by the fetches.
struct FetchStore {
    // Members are destroyed in reverse order, so the container is let go before the folder that
    // holds its file.
    BenchDataFolder folder;
    std::shared_ptr<ModelContainer> container;
    PersistentIdentifier journal;

    FetchStore() {
        container = ModelContainer::open(AppPaths::storeFilePath());
        ModelContext& context = container->mainContext();
        auto j = Journal::make(QStringLiteral("Main"), QStringLiteral("#007AFF"), std::nullopt, 0);
        auto other = Journal::make(QStringLiteral("Other"), QStringLiteral("#007AFF"), std::nullopt, 1);
        context.insert(j);
        context.insert(other);
        const QDateTime base = QDateTime::currentDateTimeUtc();
        // Every eleventh entry goes to the other journal, and the last 1,000 are trashed. Of the
        // indices 0 to 20,999, 1,909 belong to the other journal, which leaves 19,091 rows for the
        // two fetches.
        for (int i = 0; i < fetchCount + 2000; ++i) {
            auto entry = JournalEntry::make(QStringLiteral("Title %1").arg(i), body(i), base.addSecs(-i * 60),
                                            base, i % 11 == 10 ? other : j);
            if (i >= fetchCount + 1000)
                entry->setTrashedDate(base);
            context.insert(entry);
        }
        context.save();
        // Taken after the save, since the raw query binds its rowid against the rows in the file.
        journal = j->persistentModelID();
    }
};

// Built on the first call and kept until the program exits. The benchmarks call it ahead of their
// timing loop, so the building is not measured, and repeated runs reuse the store.
FetchStore& fetchStore() {
    static FetchStore store;
    return store;
}

void BM_FetchJournalOnBackgroundContext(benchmark::State& state) {
    FetchStore& store = fetchStore();
    size_t rows = 0;
    for (auto _ : state) {
        // The context and its records live and die on the worker thread, and just the count comes
        // back. result() blocks until then, which keeps the captures by reference valid.
        rows = QtConcurrent::run([&] {
                   ModelContext context(store.container);
                   FetchDescriptor<JournalEntry> live(
                       Predicate::equal(QStringLiteral("journal"), QVariant::fromValue(store.journal)) &&
                           Predicate::isNull(QStringLiteral("trashedDate")),
                       {{QStringLiteral("creationDate"), false}});
                   return context.fetch(live).size();
               }).result();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_FetchJournalRawSqlite(benchmark::State& state) {
    FetchStore& store = fetchStore();
    size_t rows = 0;
    for (auto _ : state) {
        rows = QtConcurrent::run([&] {
                   // A connection is opened per iteration, as the context version makes a new
                   // context per iteration.
                   SqliteDatabase db(store.container->storePath(), false);
                   auto stmt = db.prepare(QStringLiteral(
                       "SELECT "
                       "pk,id,title,bodyText,creationDate,modifiedDate,trashedDate,previewSnippet,isStarred,"
                       "isPinned,weatherSummary,deviceInfo,originalUUID,latitude,longitude,locationName,"
                       "journal,moodRaw"
                       " FROM JournalEntry WHERE journal = ? AND trashedDate IS NULL ORDER BY creationDate "
                       "DESC"));
                   stmt->bind(1, store.journal.rowid);
                   size_t n = 0;
                   while (stmt->step()) {
                       // Read every column as the model does.
                       benchmark::DoNotOptimize(stmt->columnInt(0));
                       benchmark::DoNotOptimize(stmt->columnText(1));
                       benchmark::DoNotOptimize(stmt->columnText(2));
                       benchmark::DoNotOptimize(stmt->columnText(3));
                       benchmark::DoNotOptimize(stmt->columnInt(4));
                       // Result columns count from 0, unlike bound parameters. These are the last
                       // thirteen, modifiedDate to moodRaw.
                       for (int c = 5; c < 18; ++c)
                           benchmark::DoNotOptimize(stmt->columnVariant(c));
                       ++n;
                   }
                   return n;
               }).result();
    }
    // Should equal the count from the context fetch; a difference means the two queries no longer
    // select the same rows.
    state.counters["rows"] = static_cast<double>(rows);
}

// Opening a large store and showing the window reads no entries: the time stays that of an
// empty store.
void BM_OpenStoreAndShowWindow(benchmark::State& state) {
    FetchStore& store = fetchStore();
    // The path is copied first because the next line releases the container it comes from. That
    // release is needed so the loop can open the store itself.
    const QString path = store.container->storePath();
    store.container.reset();
    for (auto _ : state) {
        {
            auto container = ModelContainer::open(path);
            // Declared after the container, so the window is destroyed first.
            ContentView window(container);
            window.show();
            QCoreApplication::processEvents();
        }
        // The workers the window started (counts, launch maintenance) hold the store until they
        // end; the next open would find it in use.
        state.PauseTiming();
        BackgroundWork::pool()->waitForDone();
        state.ResumeTiming();
    }
    // Gives the shared store its container back, so a fetch benchmark run later still finds it
    // open.
    store.container = ModelContainer::open(path);
}

// A journal of `count` entries, each with a media record, every one of them still pending (as a
// restore leaves them before its save).
std::shared_ptr<Journal> insertPendingJournal(ModelContext& context, int count) {
    auto journal = Journal::make(QStringLiteral("Restored"), QStringLiteral("#007AFF"), std::nullopt, 0);
    context.insert(journal);
    const QDateTime base = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        auto entry = JournalEntry::make(QStringLiteral("Title %1").arg(i), body(i), base.addSecs(-i * 60),
                                        base, journal);
        context.insert(entry);
        entry->appendAttachment(Attachment::make(QStringLiteral("%1.jpeg").arg(i), AttachmentType::photo));
    }
    return journal;
}

// Times the removal of a journal of `count` entries, all pending inserts or (saved first) all
// with pending edits.
void timeJournalRemoval(benchmark::State& state, bool savedAndEdited) {
    // The size comes from the Arg() of the registration.
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        BenchDataFolder folder;
        auto container = ModelContainer::open(AppPaths::storeFilePath());
        ModelContext& context = container->mainContext();
        auto journal = insertPendingJournal(context, count);
        if (savedAndEdited) {
            context.save();
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // Both edits stay unsaved, so when the clock starts every entry is a stored row with
            // changes pending.
            for (const auto& entry : journal->entries()) {
                entry->setTrashedDate(now);
                entry->setModifiedDate(now);
            }
        }
        state.ResumeTiming();
        // The sole call meant to be timed. No save follows, so it shows the cost of the context's
        // own bookkeeping and not of writing the deletion out.
        context.remove(journal);
        state.PauseTiming();
        // The context belongs to the container, so it must not be used from here on. The clock
        // runs again afterwards because the next iteration starts by pausing it.
        journal.reset();
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The failure path of a restore: the pending journal and all its pending records leave again.
// Linear: 40,000 take about twice the time of 20,000.
void BM_RemovePendingJournal(benchmark::State& state) {
    timeJournalRemoval(state, false);
}

// A journal deleted after its entries were edited: every edited entry leaves the pending edits.
// 80,000 too, to tell a linear slope from the noise of one doubling.
void BM_DeleteEditedJournal(benchmark::State& state) {
    timeJournalRemoval(state, true);
}

// The resident size before a fetch of every entry, at its peak, and after the result is dropped:
// the identity map lets the records go, so "after" comes back near "before".
void BM_IdentityMapReleasesDroppedFetch(benchmark::State& state) {
    const int count = int(state.range(0));
    BenchDataFolder folder;
    auto container = ModelContainer::open(AppPaths::storeFilePath());
    {
        ModelContext& writer = container->mainContext();
        insertPendingJournal(writer, count);
        writer.save();
    }
    // Dropping and reopening the container gives a new main context, so the fetch has to load the
    // records from the file instead of finding the writer's.
    container.reset();
    container = ModelContainer::open(AppPaths::storeFilePath());
    ModelContext& context = container->mainContext();
    double before = 0, peak = 0, after = 0;
    for (auto _ : state) {
        BenchMeters::resetPeakResident(); // hands freed memory back first
        before = BenchMeters::statusMiB("VmRSS");
        {
            auto entries = context.fetch<JournalEntry>();
            benchmark::DoNotOptimize(entries.data());
            // Must be read while entries is still in scope. It is the resident size at this
            // moment, not the kernel's recorded maximum.
            peak = BenchMeters::statusMiB("VmRSS");
        }
        BenchMeters::resetPeakResident();
        after = BenchMeters::statusMiB("VmRSS");
    }
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_with_fetch_MiB"] = peak;
    state.counters["rss_after_drop_MiB"] = after;
    // A reading of 0 before the fetch gives a ratio of 0 instead of a division by zero. With 100
    // MiB before and 105 after, it is 1.05.
    state.counters["after_over_before"] = before > 0 ? after / before : 0;
    state.counters["identity_map_left"] = double(context.identityMapSize());
}

} // namespace

// A removal takes tens of milliseconds and one run of three varies by a quarter: the ratios are
// read from the medians of five.
BENCHMARK(BM_RemovePendingJournal)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Each size runs 15 removals (three iterations, five repetitions), and each removal has its own
// store to build.
BENCHMARK(BM_DeleteEditedJournal)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// The counters are overwritten in each iteration, so the report shows the second one, whose
// "before" is measured after a first fetch was dropped.
BENCHMARK(BM_IdentityMapReleasesDroppedFetch)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_InsertThroughContext)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertRawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
// No iteration count is set here, so the library repeats until it has enough time measured; the
// shared store makes that cheap.
BENCHMARK(BM_FetchJournalOnBackgroundContext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchJournalRawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStoreAndShowWindow)->Unit(benchmark::kMillisecond);

// The BENCHMARK lines register themselves before main starts, so just the command line has to be
// passed on.
int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
