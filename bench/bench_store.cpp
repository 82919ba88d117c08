// The persistence layer against raw SQLite on the same rows.
#include "support/BenchEnvironment.h"

#include "app/QuillnestApp.h"
#include "platform/AppPaths.h"
#include "store/ColumnCodec.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/QuillnestSchema.h"
#include "store/SqliteDatabase.h"
#include "window/ContentView.h"

#include <QCoreApplication>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

namespace {

constexpr int insertCount = 10000;
constexpr int fetchCount = 20000;

QString body(int i) {
    return QStringLiteral("Entry %1. Some words about the day, a walk, a meal and a thought worth keeping. ")
        .arg(i)
        .repeated(4);
}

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
        const QDateTime base = QDateTime::currentDateTimeUtc();
        state.ResumeTiming();

        for (int i = 0; i < insertCount; ++i) {
            auto entry = JournalEntry::make(QStringLiteral("Title %1").arg(i), body(i), base.addSecs(-i * 60),
                                            base, journal);
            context.insert(entry);
            entry->appendAttachment(
                Attachment::make(QStringLiteral("%1.jpeg").arg(i), AttachmentType::photo));
            entry->setTags({pool[static_cast<size_t>(i % 50)], pool[static_cast<size_t>((i + 7) % 50)]});
        }
        context.save();
    }
    state.SetItemsProcessed(state.iterations() * insertCount);
}

void BM_InsertRawSqlite(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        BenchDataFolder folder;
        { auto container = ModelContainer::open(AppPaths::storeFilePath()); } // the same schema
        SqliteDatabase db(AppPaths::storeFilePath(), false);
        db.exec(QStringLiteral("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;"));
        db.exec(QStringLiteral("INSERT INTO Journal VALUES (1, 'J', 'Bench', '#007AFF', NULL, 0, 0)"));
        for (int t = 0; t < 50; ++t)
            db.exec(QStringLiteral("INSERT INTO Tag VALUES (%1, 'tag%1')").arg(t + 1));
        const QDateTime base = QDateTime::currentDateTimeUtc();
        state.ResumeTiming();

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
            entryInsert->reset();
            entryInsert->bind(1, pk);
            entryInsert->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
            entryInsert->bind(3, QStringLiteral("Title %1").arg(i));
            entryInsert->bind(4, body(i));
            entryInsert->bind(5, base.addSecs(-i * 60).toMSecsSinceEpoch());
            entryInsert->bind(6, base.toMSecsSinceEpoch());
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
            attachmentInsert->bind(6, pk);
            attachmentInsert->run();
            for (int t : {i % 50, (i + 7) % 50}) {
                linkInsert->reset();
                linkInsert->bind(1, pk);
                linkInsert->bind(2, qint64(t + 1));
                linkInsert->run();
            }
        }
        transaction.commit();
    }
    state.SetItemsProcessed(state.iterations() * insertCount);
}

// One store of 20,000 live entries (plus trashed ones and another journal) shared by the fetches.
struct FetchStore {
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
        for (int i = 0; i < fetchCount + 2000; ++i) {
            auto entry = JournalEntry::make(QStringLiteral("Title %1").arg(i), body(i), base.addSecs(-i * 60),
                                            base, i % 11 == 10 ? other : j);
            if (i >= fetchCount + 1000)
                entry->setTrashedDate(base);
            context.insert(entry);
        }
        context.save();
        journal = j->persistentModelID();
    }
};

FetchStore& fetchStore() {
    static FetchStore store;
    return store;
}

void BM_FetchJournalOnBackgroundContext(benchmark::State& state) {
    FetchStore& store = fetchStore();
    size_t rows = 0;
    for (auto _ : state) {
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
                       for (int c = 5; c < 18; ++c)
                           benchmark::DoNotOptimize(stmt->columnVariant(c));
                       ++n;
                   }
                   return n;
               }).result();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// Opening a large store and showing the window reads no entries: the time stays that of an
// empty store.
void BM_OpenStoreAndShowWindow(benchmark::State& state) {
    FetchStore& store = fetchStore();
    const QString path = store.container->storePath();
    store.container.reset();
    for (auto _ : state) {
        auto container = ModelContainer::open(path);
        ContentView window(container);
        window.show();
        QCoreApplication::processEvents();
    }
    store.container = ModelContainer::open(path);
}

} // namespace

BENCHMARK(BM_InsertThroughContext)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertRawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FetchJournalOnBackgroundContext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchJournalRawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStoreAndShowWindow)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
