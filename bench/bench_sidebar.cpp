// The sidebar's full recount and the audit lists' loads over a large library, each off the main
// thread, against one SELECT COUNT(*) over the entries table in the same run.
#include "support/BenchEnvironment.h"

#include "platform/AppPaths.h"
#include "store/ColumnCodec.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"
#include "window/AuditEntriesLoader.h"
#include "window/SidebarCounts.h"

#include <QtConcurrent>

#include <benchmark/benchmark.h>

namespace {

// Builds one large journal database on first use and times reads of it; each iteration hands its
// work to a pool thread and blocks until the result is back. The mix of blank bodies, tags, moods,
// trash and copies follows from the entry number alone, so it is the same in each run, while ids
// and dates are fresh. The plain SQL counts give the figures to hold the recount and the list
// loads against. The benchmarks share the one store, so a write in any of them would change what
// later ones measure.
constexpr int journalCount = 50;
constexpr int entryCount = 100000;

// Entries 0, 97, 194 and so on get whitespace alone: not an empty string, yet without a word. The
// others repeat their text 3 to 6 times; entry 5 gets 3 + 5 % 4 = 4 copies.
QString body(int i) {
    if (i % 97 == 0)
        return QStringLiteral(" \n\t ");
    return QStringLiteral(
               "Day %1. A walk by the river, coffee with a friend, a page of the book and a thought "
               "worth keeping for later. ")
        .arg(i)
        .repeated(3 + i % 4);
}

// 50 journals and 100,000 entries written straight into a fresh store: about half with a photo,
// most with tags and a mood, 1 % in the trash, a few hundred conflicted copies beside their sources.
struct LibraryStore {
    // Declared before the container, so it is constructed first and outlives the container's
    // closing.
    BenchDataFolder folder;
    std::shared_ptr<ModelContainer> container;
    QList<QUuid> journalIDs;

    LibraryStore() {
        // Opened before the raw connection, because the inserts below need tables that nothing
        // here creates.
        container = ModelContainer::open(AppPaths::storeFilePath());
        SqliteDatabase db(AppPaths::storeFilePath(), false);
        // One transaction spans the roughly 310,000 inserts; without it SQLite would commit each
        // statement by itself.
        SqliteTransaction transaction(db);
        auto journalInsert =
            db.prepare(QStringLiteral("INSERT INTO Journal VALUES (?, ?, ?, '#007AFF', NULL, ?, 0)"));
        for (int j = 1; j <= journalCount; ++j) {
            const QUuid id = QUuid::createUuid();
            journalIDs << id;
            journalInsert->reset();
            journalInsert->bind(1, qint64(j));
            journalInsert->bind(2, ColumnCodec::uuidText(id));
            journalInsert->bind(3, QStringLiteral("Journal %1").arg(j));
            journalInsert->bind(4, qint64(j));
            journalInsert->run();
        }
        for (int t = 1; t <= 40; ++t)
            db.exec(QStringLiteral("INSERT INTO Tag VALUES (%1, 'tag%1')").arg(t));
        auto entryInsert = db.prepare(
            QStringLiteral("INSERT INTO JournalEntry "
                           "(pk,id,title,bodyText,creationDate,modifiedDate,trashedDate,previewSnippet,"
                           "isStarred,isPinned,weatherSummary,deviceInfo,originalUUID,latitude,longitude,"
                           "locationName,journal,moodRaw)"
                           " VALUES (?,?,?,?,?,?,?,NULL,0,0,NULL,NULL,NULL,NULL,NULL,NULL,?,?)"));
        auto attachmentInsert =
            db.prepare(QStringLiteral("INSERT INTO Attachment VALUES (?, ?, 'photo', ?, 0, ?)"));
        auto linkInsert =
            db.prepare(QStringLiteral("INSERT INTO JournalEntry_tags (entry, tag) VALUES (?, ?)"));
        const qint64 base = QDateTime::currentMSecsSinceEpoch();
        const char* moods[] = {"epic", "good", "mid", "bad", "terrible"};
        for (int i = 0; i < entryCount; ++i) {
            const qint64 pk = i + 1;
            // Every 400th entry is a conflicted copy of the entry before it.
            const bool copy = i % 400 == 399;
            // Entries lie one hour apart, going back about 11 years. The cast comes before the
            // multiplication because the product passes the int range from entry 597 on. A copy
            // takes its source's time: 399 is dated like 398.
            const qint64 created = copy ? base - qint64(i - 1) * 3'600'000 : base - qint64(i) * 3'600'000;
            entryInsert->reset();
            entryInsert->bind(1, pk);
            entryInsert->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
            entryInsert->bind(3, copy ? QStringLiteral("Entry %1 (Conflicted Copy)").arg(i - 1)
                                      : QStringLiteral("Entry %1").arg(i));
            entryInsert->bind(4, body(i));
            entryInsert->bind(5, created);
            entryInsert->bind(6, created);
            // 1,000 entries (7, 107, 207 and so on) are in the trash. No copy or source is among
            // them, as their numbers end in 99 and 98.
            if (i % 100 == 7)
                entryInsert->bind(7, base);
            else
                entryInsert->bindNull(7);
            // A copy goes into its source's journal: 398 and 399 both get 398 % 50 + 1 = 49.
            entryInsert->bind(8, qint64((copy ? i - 1 : i) % journalCount + 1));
            if (i % 3 == 0)
                entryInsert->bindNull(9);
            else
                entryInsert->bind(9, QString::fromLatin1(moods[i % 5]));
            entryInsert->run();
            if (i % 2 == 0) {
                attachmentInsert->reset();
                attachmentInsert->bind(1, pk);
                attachmentInsert->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
                attachmentInsert->bind(3, QStringLiteral("photo%1.jpeg").arg(i));
                attachmentInsert->bind(4, pk);
                attachmentInsert->run();
            }
            // Every fifth entry stays untagged, 20,000 in all and none of them in the trash. The
            // two tags of the others always differ, being 13 apart modulo 40; entry 27 gets tags
            // 28 and 1.
            if (i % 5 != 0) {
                for (int t : {i % 40, (i + 13) % 40}) {
                    linkInsert->reset();
                    linkInsert->bind(1, pk);
                    linkInsert->bind(2, qint64(t + 1));
                    linkInsert->run();
                }
            }
        }
        transaction.commit();
        // Has to follow the commit, since SQLite cannot checkpoint inside an open write
        // transaction. It moves the log into the database file, so the reads do not start with a
        // huge log to search.
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

// The static is built by the first caller and kept until exit. Each benchmark calls this ahead of
// its loop, which keeps the building out of the measured time.
LibraryStore& library() {
    static LibraryStore store;
    return store;
}

void BM_SelectCountStar(benchmark::State& state) {
    LibraryStore& store = library();
    qint64 rows = 0;
    for (auto _ : state) {
        // Capturing by reference holds because result() blocks until the worker is done. The time
        // includes the thread handoff and the making of a context.
        rows = QtConcurrent::run([&] {
                   ModelContext context(store.container);
                   return context.query(QStringLiteral("SELECT COUNT(*) FROM JournalEntry"))
                       .front()
                       .front()
                       .toLongLong();
               }).result();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The least that any test of the entry rows costs: a count that must visit every row of the
// table itself (NOT INDEXED keeps SQLite off the small trashedDate index it would count from).
void BM_SelectCountReadingEveryRow(benchmark::State& state) {
    LibraryStore& store = library();
    qint64 rows = 0;
    for (auto _ : state) {
        rows = QtConcurrent::run([&] {
                   ModelContext context(store.container);
                   return context
                       .query(QStringLiteral(
                           "SELECT COUNT(*) FROM JournalEntry NOT INDEXED WHERE trashedDate IS NULL"))
                       .front()
                       .front()
                       .toLongLong();
               }).result();
    }
    // Should read 99,000: all entries less the 1,000 in the trash.
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_SidebarFullRecount(benchmark::State& state) {
    LibraryStore& store = library();
    SidebarCountsResult counts;
    for (auto _ : state) {
        counts = QtConcurrent::run([&] {
                     return SidebarCounts::compute(store.container, QDateTime::currentDateTime(),
                                                   store.journalIDs);
                 }).result();
    }
    // These come from the last iteration and show that the recount saw the whole library; 1,000
    // rows carry a trash date.
    state.counters["trashed"] = counts.trashedCount;
    state.counters["noTags"] = counts.auditCounts.value(AuditFilterType::noTags);
    state.counters["journals"] = static_cast<double>(counts.initialJournalCounts.size());
}

void BM_AuditLoad(benchmark::State& state) {
    LibraryStore& store = library();
    // The benchmark's argument is the filter's enum value as an integer, turned back here.
    const auto filter = static_cast<AuditFilterType>(state.range(0));
    qsizetype rows = 0;
    for (auto _ : state) {
        rows =
            QtConcurrent::run([&] { return AuditEntriesLoader::loadAuditEntries(store.container, filter); })
                .result()
                .size();
    }
    state.SetLabel(AuditFilterTypeRaw::rawValue(filter).toStdString());
    state.counters["rows"] = static_cast<double>(rows);
}

} // namespace

// Compare wall times: by default the library's CPU time covers the main thread, which mostly waits
// here.
BENCHMARK(BM_SelectCountStar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectCountReadingEveryRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarFullRecount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuditLoad)
    ->Arg(static_cast<int>(AuditFilterType::noTags))
    ->Arg(static_cast<int>(AuditFilterType::conflicted))
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
