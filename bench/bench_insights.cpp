// The library statistics and "This Day in History" over large libraries, off the main thread:
// statistics over 50,000 and 100,000 entries (the ratio shows how the work grows), the longest
// stall of the main thread while the sheet's load runs, and the history load against a raw
// SQLite count of the same rows.
#include "support/BenchEnvironment.h"

#include "insights/HistoryLoad.h"
#include "insights/LibraryStatistics.h"
#include "platform/AppPaths.h"
#include "store/ColumnCodec.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

QString body(int i) {
    return QStringLiteral("Day %1. A walk by the river, coffee with a friend and a thought worth keeping. ")
        .arg(i)
        .repeated(2 + i % 4);
}

// A library of `entryCount` entries, one every seven hours back from now: half with a photo or
// video, most with two of 40 tags, 1 % in the trash.
struct Library {
    BenchDataFolder folder;
    std::shared_ptr<ModelContainer> container;

    explicit Library(int entryCount) {
        container = ModelContainer::open(AppPaths::storeFilePath());
        SqliteDatabase db(AppPaths::storeFilePath(), false);
        SqliteTransaction transaction(db);
        db.exec(QStringLiteral("INSERT INTO Journal VALUES (1, '%1', 'Journal', '#007AFF', NULL, 0, 0)")
                    .arg(ColumnCodec::uuidText(QUuid::createUuid())));
        for (int t = 1; t <= 40; ++t)
            db.exec(QStringLiteral("INSERT INTO Tag VALUES (%1, 'tag%1')").arg(t));
        auto entryInsert = db.prepare(
            QStringLiteral("INSERT INTO JournalEntry "
                           "(pk,id,title,bodyText,creationDate,modifiedDate,trashedDate,previewSnippet,"
                           "isStarred,isPinned,weatherSummary,deviceInfo,originalUUID,latitude,longitude,"
                           "locationName,journal,moodRaw)"
                           " VALUES (?,?,?,?,?,NULL,?,NULL,0,0,NULL,NULL,NULL,NULL,NULL,NULL,1,NULL)"));
        auto attachmentInsert =
            db.prepare(QStringLiteral("INSERT INTO Attachment VALUES (?, ?, ?, ?, 0, ?)"));
        auto linkInsert =
            db.prepare(QStringLiteral("INSERT INTO JournalEntry_tags (entry, tag) VALUES (?, ?)"));
        const qint64 base = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < entryCount; ++i) {
            const qint64 pk = i + 1;
            const qint64 created = base - qint64(i) * 7 * 3'600'000;
            entryInsert->reset();
            entryInsert->bind(1, pk);
            entryInsert->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
            entryInsert->bind(3, QStringLiteral("Entry %1").arg(i));
            entryInsert->bind(4, body(i));
            entryInsert->bind(5, created);
            if (i % 100 == 7)
                entryInsert->bind(6, base);
            else
                entryInsert->bindNull(6);
            entryInsert->run();
            if (i % 2 == 0) {
                attachmentInsert->reset();
                attachmentInsert->bind(1, pk);
                attachmentInsert->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
                attachmentInsert->bind(3, i % 6 == 0 ? QStringLiteral("video") : QStringLiteral("photo"));
                attachmentInsert->bind(4, QStringLiteral("media%1.jpeg").arg(i));
                attachmentInsert->bind(5, pk);
                attachmentInsert->run();
            }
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
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

Library& library(int entryCount) {
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto& slot = libraries[entryCount];
    if (!slot)
        slot = std::make_unique<Library>(entryCount);
    return *slot;
}

// The sheet's whole load (read and count) on a worker, as the sheet runs it. One load before the
// timed ones: the library was just written, and the first read of it would time the disk cache
// and the writing-out of the pages too.
void BM_LibraryStatistics(benchmark::State& state) {
    Library& store = library(static_cast<int>(state.range(0)));
    const auto load = [&] {
        return QtConcurrent::run([&] {
                   return LibraryStatistics::loadStats(store.container, QDateTime::currentDateTime());
               })
            .result();
    };
    load();
    qint64 words = 0;
    for (auto _ : state) {
        const LibraryStatistics::LoadResult result = load();
        if (result.failure)
            state.SkipWithError(result.failureDetail.toStdString().c_str());
        words = result.stats ? result.stats->totalWords : 0;
    }
    state.counters["words"] = static_cast<double>(words);
}

// The longest gap between ticks of a 1 ms main-thread timer while the load runs on a worker.
void BM_LibraryStatisticsMainThreadStall(benchmark::State& state) {
    Library& store = library(static_cast<int>(state.range(0)));
    qint64 longest = 0;
    for (auto _ : state) {
        QFutureWatcher<LibraryStatistics::LoadResult> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QTimer ticker;
        ticker.setInterval(1);
        QElapsedTimer sinceTick;
        qint64 stall = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] { stall = std::max(stall, sinceTick.restart()); });
        sinceTick.start();
        ticker.start();
        watcher.setFuture(QtConcurrent::run(
            [&] { return LibraryStatistics::loadStats(store.container, QDateTime::currentDateTime()); }));
        loop.exec();
        longest = std::max(longest, stall);
    }
    state.counters["stall_ms"] = static_cast<double>(longest);
}

// Today's entries of every year through the history load.
void BM_HistoryLoad(benchmark::State& state) {
    Library& store = library(100000);
    const QDate today = QDate::currentDate();
    size_t rows = 0;
    for (auto _ : state) {
        rows = QtConcurrent::run(
                   [&] { return HistoryLoad::entriesOnDay(store.container, today.month(), today.day()); })
                   .result()
                   .size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The yardstick: a raw count of the same rows, one range per year, straight through SQLite.
void BM_HistoryRawCount(benchmark::State& state) {
    Library& store = library(100000);
    const QDate today = QDate::currentDate();
    qint64 rows = 0;
    for (auto _ : state) {
        rows = QtConcurrent::run([&] {
                   ModelContext context(store.container);
                   const auto span =
                       context.query(QStringLiteral("SELECT min(creationDate), max(creationDate) FROM "
                                                    "JournalEntry WHERE trashedDate IS NULL"));
                   const int first =
                       QDateTime::fromMSecsSinceEpoch(span.front().value(0).toLongLong()).date().year();
                   const int last =
                       QDateTime::fromMSecsSinceEpoch(span.front().value(1).toLongLong()).date().year();
                   qint64 count = 0;
                   for (int year = first; year <= last; ++year) {
                       const QDate day(year, today.month(), today.day());
                       if (!day.isValid())
                           continue;
                       count += context
                                    .query(QStringLiteral(
                                               "SELECT count(*) FROM JournalEntry WHERE trashedDate IS NULL "
                                               "AND creationDate >= ? AND creationDate < ?"),
                                           {day.startOfDay().toMSecsSinceEpoch(),
                                            day.addDays(1).startOfDay().toMSecsSinceEpoch()})
                                    .front()
                                    .front()
                                    .toLongLong();
                   }
                   return count;
               }).result();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

} // namespace

BENCHMARK(BM_LibraryStatistics)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryStatisticsMainThreadStall)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryRawCount)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // At least 3 s of timed runs per benchmark unless asked otherwise: a load of 100,000 entries
    // takes about a third of a second, and the library statistics are compared across sizes, so
    // one or two runs beside other work on the machine would make the comparison a matter of luck.
    std::vector<char*> arguments(argv, argv + argc);
    char minTime[] = "--benchmark_min_time=3";
    arguments.insert(arguments.begin() + (argc > 0 ? 1 : 0), minTime);
    arguments.push_back(nullptr);
    return runBenchmarks(int(arguments.size()) - 1, arguments.data());
}
