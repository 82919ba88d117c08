// The tool sheets' work at scale: the media-link repair run over 10,000 and 20,000 live entries
// (time and the longest stretch the main thread went without its event loop, max_stall_ms), and
// the tag manager's counts over 5,000 tags linked 100,000 times, next to a raw SQLite GROUP BY of
// the same counts on a connection of its own, and the manager's whole list read (tags, counts,
// name order).
#include "../tests/harness/HarnessTask.h"
#include "importexport/DataMigrationManager.h"
#include "importexport/TagManagerModel.h"
#include "platform/AppPaths.h"
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Tag.h"
#include "support/BenchEnvironment.h"
#include "support/BenchMeters.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>

namespace {

BenchDataFolder& workFolder() {
    static BenchDataFolder folder;
    return folder;
}

// Points the program's folders at a folder of the run and returns its store file.
QString storeIn(const QString& name) {
    const QString folder = QDir(workFolder().path()).filePath(name);
    QDir().mkpath(folder);
    AppPaths::setRootOverride(folder);
    QDir().mkpath(QFileInfo(AppPaths::storeFilePath()).absolutePath());
    return AppPaths::storeFilePath();
}

// A store file per size, made once: every entry has one photo; every other body lacks its link.
QString templateStore(int count) {
    static std::map<int, QString> made;
    if (made.count(count))
        return made[count];
    const QString storeFile = storeIn(QStringLiteral("template-%1").arg(count));
    {
        auto container = ModelContainer::open(storeFile);
        ModelContext& context = container->mainContext();
        auto journal = Journal::make(QStringLiteral("Big"), QStringLiteral("#007AFF"), std::nullopt, 0);
        context.insert(journal);
        const QDateTime start(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("photo-%1.jpeg").arg(i);
            auto entry = JournalEntry::make(
                QStringLiteral("Day %1").arg(i),
                QStringLiteral("Woke early. Walked to the harbour and watched the boats come in.") +
                    (i % 2 ? QStringLiteral("\n\n![](") + name + QLatin1Char(')') : QString()),
                start.addSecs(qint64(i) * 3600), std::nullopt, journal);
            context.insert(entry);
            entry->appendAttachment(Attachment::make(name, AttachmentType::photo));
            if (i % 1000 == 999)
                context.save();
        }
        context.save();
    }
    made[count] = storeFile;
    return storeFile;
}

std::shared_ptr<ModelContainer> copyOf(const QString& storeFile) {
    const QString target = storeIn(QStringLiteral("run"));
    QFile::remove(target);
    QFile::copy(storeFile, target);
    return ModelContainer::open(target);
}

// Runs the event loop for a few milliseconds. The stall meter counts gaps between its ticks: a tick
// just before the run and one just after it put the synchronous work at both of its ends (the
// first chunk, the final save) inside a measured gap.
void turnEventLoop() {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_MediaLinkRepair(benchmark::State& state) {
    const int count = int(state.range(0));
    const QString storeFile = templateStore(count);
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto container = copyOf(storeFile);
        DataMigrationManager manager;
        StallMeter meter;
        turnEventLoop();
        state.ResumeTiming();
        Harness::await(manager.repairMediaTags(container->mainContext()));
        state.PauseTiming();
        turnEventLoop();
        stall = std::max(stall, meter.longestMs());
        if (manager.updatedCount() != count / 2)
            state.SkipWithError("the run did not repair every other entry");
        container.reset();
        state.ResumeTiming();
    }
    state.counters["entries_per_s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["max_stall_ms"] = stall;
}

QString& tagStorePath() {
    static QString path;
    return path;
}

// 5,000 tags; 50,000 entries carrying two tags each (100,000 links).
ModelContainer& tagStore() {
    static std::shared_ptr<ModelContainer> container;
    if (container)
        return *container;
    tagStorePath() = storeIn(QStringLiteral("tags"));
    container = ModelContainer::open(tagStorePath());
    ModelContext& context = container->mainContext();
    std::vector<std::shared_ptr<Tag>> tags;
    for (int t = 0; t < 5000; ++t)
        tags.push_back(Tag::findOrCreate(context, QStringLiteral("tag %1").arg(t)));
    auto journal = Journal::make(QStringLiteral("Tagged"), QStringLiteral("#007AFF"), std::nullopt, 0);
    context.insert(journal);
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < 50000; ++i) {
        auto entry = JournalEntry::make(QStringLiteral("E"), QString(), start.addSecs(i), std::nullopt, journal);
        context.insert(entry);
        entry->setTags({tags[std::size_t(i % 5000)], tags[std::size_t((i * 7 + 1) % 5000)]});
        if (i % 5000 == 4999)
            context.save();
    }
    context.save();
    return *container;
}

void BM_TagEntryCounts(benchmark::State& state) {
    ModelContext& context = tagStore().mainContext();
    std::size_t tags = 0;
    for (auto _ : state) {
        const auto counts = context.tagEntryCounts();
        tags = std::size_t(counts.size());
        benchmark::DoNotOptimize(tags);
    }
    state.counters["tags"] = double(tags);
}

// The same counts straight from SQLite, on a read-only connection of its own, into the same kind
// of table.
void BM_RawSqliteGroupBy(benchmark::State& state) {
    tagStore();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(tagStorePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        state.SkipWithError("the store could not be opened");
        sqlite3_close(db);
        return;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT tag, count(*) FROM JournalEntry_tags GROUP BY tag", -1, &statement, nullptr);
    std::size_t tags = 0;
    for (auto _ : state) {
        QHash<qint64, int> counts;
        while (sqlite3_step(statement) == SQLITE_ROW)
            counts.insert(sqlite3_column_int64(statement, 0), sqlite3_column_int(statement, 1));
        sqlite3_reset(statement);
        tags = std::size_t(counts.size());
        benchmark::DoNotOptimize(tags);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.counters["tags"] = double(tags);
}

void BM_TagManagerListRead(benchmark::State& state) {
    ModelContext& context = tagStore().mainContext();
    TagManagerModel model(context);
    for (auto _ : state)
        model.reload();
    state.counters["tags"] = double(model.allRows().size());
}

BENCHMARK(BM_MediaLinkRepair)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_TagEntryCounts)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawSqliteGroupBy)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TagManagerListRead)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
