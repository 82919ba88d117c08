// The entry list at journal sizes users reach after years of writing.
//
// Counters (each a ratio measured within one run, so the shared machine's speed cancels out):
// - BM_BuildRows: the rows of a 20,000-entry journal (2 media and 3 tags each) built on a
//   worker against a hand-written raw SQLite read of the same columns and relations
//   (ratio_to_raw_read).
// - BM_FilterPass: the search pass over title and snippet at 40,000 rows against 20,000
//   (ratio_40k_to_20k).
// - BM_OneChangedEntry: one changed entry handled on the main thread (row rebuilt, patched,
//   cache written) in a 20,000-row journal against a 2,000-row one (ratio_20k_to_2k).
// - BM_StartAndScroll: the window started over the store with the 20,000-entry journal
//   selected, the table then scrolled from top to bottom; the longest time the main thread
//   went without running its event loop (longest_main_thread_stall_ms).
#include "platform/BackgroundWork.h"
#include "support/BenchEnvironment.h"
#include "support/BenchMeters.h"
#include "support/MarkdownBodyGenerator.h"

#include "entrylist/EntryColumnState.h"
#include "entrylist/EntryColumnView.h"
#include "entrylist/EntryFilter.h"
#include "entrylist/EntryRowBuilder.h"
#include "entrylist/EntryRows.h"
#include "entrylist/EntryTableView.h"
#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/AppPaths.h"
#include "store/AppEvents.h"
#include "store/ColumnCodec.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"
#include "window/ContentView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int largeJournal = 20000;
constexpr int smallJournal = 2000;

// One store with a 20,000-entry journal (pk 1) and a 2,000-entry journal (pk 2), written with
// raw SQL so that setting up takes seconds, not minutes.
struct BenchStore {
    BenchDataFolder folder;
    std::shared_ptr<ModelContainer> container;
    QUuid largeID;
    QUuid smallID;
};

BenchStore& benchStore() {
    static BenchStore* store = [] {
        auto* s = new BenchStore;
        { auto created = ModelContainer::open(AppPaths::storeFilePath()); }
        SqliteDatabase db(AppPaths::storeFilePath(), false);
        s->largeID = QUuid::createUuid();
        s->smallID = QUuid::createUuid();
        db.exec(QStringLiteral("INSERT INTO Journal VALUES (1, '%1', 'Large', '#007AFF', NULL, 0, 0);"
                               "INSERT INTO Journal VALUES (2, '%2', 'Small', '#FF9500', NULL, 1, 0);")
                    .arg(ColumnCodec::uuidText(s->largeID), ColumnCodec::uuidText(s->smallID)));
        for (int t = 0; t < 60; ++t)
            db.exec(QStringLiteral("INSERT INTO Tag VALUES (%1, 'tag %1')").arg(t + 1));
        const QList<QString> bodies = MarkdownBodyGenerator::makeBodies(500, 900, 7);
        SqliteTransaction transaction(db);
        auto entry = db.prepare(QStringLiteral(
            "INSERT INTO JournalEntry (pk,id,title,bodyText,creationDate,isStarred,isPinned,locationName,"
            "weatherSummary,journal) VALUES (?,?,?,?,?,0,0,?,?,?)"));
        auto attachment = db.prepare(QStringLiteral("INSERT INTO Attachment VALUES (?,?,?,?,?,?)"));
        auto link = db.prepare(QStringLiteral("INSERT INTO JournalEntry_tags (entry, tag) VALUES (?,?)"));
        const qint64 base = QDateTime::currentMSecsSinceEpoch();
        qint64 attachmentPk = 0;
        for (int i = 0; i < largeJournal + smallJournal; ++i) {
            const qint64 pk = i + 1;
            const bool large = i < largeJournal;
            entry->reset();
            entry->bind(1, pk);
            entry->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
            entry->bind(3, QStringLiteral("Day %1: a title of some length").arg(i));
            entry->bind(4, bodies.at(i % bodies.size()));
            entry->bind(5, base - qint64(i % largeJournal) * 3600 * 1000 * 5);
            if (i % 3 == 0) {
                entry->bind(6, QStringLiteral("Porto, Portugal"));
                entry->bind(7, QStringLiteral("64°F, Partly Cloudy"));
            } else {
                entry->bindNull(6);
                entry->bindNull(7);
            }
            entry->bind(8, qint64(large ? 1 : 2));
            entry->run();
            for (int a = 0; a < 2; ++a) {
                attachment->reset();
                attachment->bind(1, ++attachmentPk);
                attachment->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
                attachment->bind(3, a == 0 ? QStringLiteral("photo") : QStringLiteral("video"));
                attachment->bind(4, QStringLiteral("IMG_%1_%2.jpeg").arg(i).arg(a));
                attachment->bind(5, base);
                attachment->bind(6, pk);
                attachment->run();
            }
            for (int t = 0; t < 3; ++t) {
                link->reset();
                link->bind(1, pk);
                link->bind(2, qint64((i * 7 + t * 13) % 60 + 1));
                link->run();
            }
        }
        transaction.commit();
        // Both readers read the store file itself, not a write-ahead log full of new pages.
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        s->container = ModelContainer::open(AppPaths::storeFilePath());
        return s;
    }();
    return *store;
}

// The same columns and relations as the row builder reads, with the C API and nothing built.
size_t rawRead(const QString& path, const QUuid& journalID) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray id = ColumnCodec::uuidText(journalID).toUtf8();
    const char* live = "SELECT e.pk FROM JournalEntry e WHERE e.trashedDate IS NULL"
                       " AND e.journal IN (SELECT pk FROM Journal WHERE id = ?1)";
    const std::string queries[] = {
        "SELECT e.pk, e.id, e.title, e.bodyText, e.creationDate, e.locationName, e.weatherSummary"
        " FROM JournalEntry e WHERE e.trashedDate IS NULL AND e.journal IN (SELECT pk FROM Journal WHERE id "
        "= ?1)"
        " ORDER BY e.creationDate DESC, e.pk DESC",
        std::string("SELECT a.entry, a.id, a.typeRaw, a.filename FROM Attachment a WHERE a.entry IN (") +
            live + ") ORDER BY a.entry, a.pk",
        std::string(
            "SELECT l.entry, t.name FROM JournalEntry_tags l JOIN Tag t ON t.pk = l.tag WHERE l.entry IN (") +
            live + ") ORDER BY l.rowid",
    };
    size_t bytes = 0;
    for (const std::string& sql : queries) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (sqlite3_column_type(stmt, c) == SQLITE_TEXT)
                    bytes += size_t(sqlite3_column_bytes(stmt, c));
                else
                    bytes += size_t(sqlite3_column_int64(stmt, c) & 1);
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return bytes;
}

template <class F> double millisecondsOf(F&& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_BuildRows(benchmark::State& state) {
    BenchStore& store = benchStore();
    // One untimed round of each, so both find the file in the page cache.
    EntryRowBuilder::fetchEntryDTOs(store.container, store.largeID);
    rawRead(store.container->storePath(), store.largeID);
    std::vector<double> built, raw;
    for (auto _ : state) {
        size_t rows = 0;
        built.push_back(millisecondsOf([&] {
            rows = QtConcurrent::run([&] {
                       return EntryRowBuilder::fetchEntryDTOs(store.container, store.largeID).rows.size();
                   }).result();
        }));
        raw.push_back(millisecondsOf([&] {
            QtConcurrent::run([&] { return rawRead(store.container->storePath(), store.largeID); }).result();
        }));
        if (rows != size_t(largeJournal))
            state.SkipWithError("wrong row count");
    }
    state.counters["build_ms"] = median(built);
    state.counters["raw_read_ms"] = median(raw);
    state.counters["ratio_to_raw_read"] = median(built) / median(raw);
}
BENCHMARK(BM_BuildRows)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

void BM_FilterPass(benchmark::State& state) {
    BenchStore& store = benchStore();
    const EntryListRows rows20k = EntryRowBuilder::fetchEntryDTOs(store.container, store.largeID).rows;
    EntryListRows rows40k = rows20k;
    for (const EntryListDTORef& row : rows20k) {
        auto copy = std::make_shared<EntryListDTO>(*row);
        copy->uuid = QUuid::createUuid();
        rows40k.append(copy);
    }
    rows40k = EntryRows::sortNewestFirst(rows40k);
    const QString search = QStringLiteral("walk");
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::vector<double> small, large;
    for (auto _ : state) {
        small.push_back(millisecondsOf([&] {
            benchmark::DoNotOptimize(EntryFilter::filterAndGroup(rows20k, search, std::nullopt, zone));
        }));
        large.push_back(millisecondsOf([&] {
            benchmark::DoNotOptimize(EntryFilter::filterAndGroup(rows40k, search, std::nullopt, zone));
        }));
    }
    state.counters["pass_20k_ms"] = median(small);
    state.counters["pass_40k_ms"] = median(large);
    state.counters["ratio_40k_to_20k"] = median(large) / median(small);
}
BENCHMARK(BM_FilterPass)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

// Loads a journal into a column state and waits for its first pass.
std::unique_ptr<EntryColumnState> loadedState(NavigationState& nav, ModelContext& context,
                                              const std::shared_ptr<Journal>& journal) {
    auto state = std::make_unique<EntryColumnState>(&nav, context);
    state->setActiveJournal(journal);
    while (state->isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    BackgroundWork::pool()->waitForDone();
    QCoreApplication::processEvents();
    return state;
}

void BM_OneChangedEntry(benchmark::State& state) {
    BenchStore& store = benchStore();
    ModelContext& context = store.container->mainContext();
    auto large = context.model<Journal>(PersistentIdentifier{EntityKind::Journal, 1});
    auto small = context.model<Journal>(PersistentIdentifier{EntityKind::Journal, 2});
    NavigationState nav;
    auto largeState = loadedState(nav, context, large);
    auto smallState = loadedState(nav, context, small);
    // An entry in the middle of each journal; its title changes each time.
    auto largeEntry = context.model<JournalEntry>(largeState->allDTOs().at(largeJournal / 2)->id);
    auto smallEntry = context.model<JournalEntry>(smallState->allDTOs().at(smallJournal / 2)->id);
    // Each state only hears of its own journal's entry changes: call it directly.
    QObject::disconnect(&AppEvents::instance(), nullptr, largeState.get(), nullptr);
    QObject::disconnect(&AppEvents::instance(), nullptr, smallState.get(), nullptr);
    int round = 0;
    const auto change = [&](EntryColumnState& s, const std::shared_ptr<JournalEntry>& entry) {
        entry->setTitle(QStringLiteral("Changed %1").arg(++round));
        return millisecondsOf([&] { s.refreshUpdatedEntry(entry); });
    };
    std::vector<double> largeTimes, smallTimes;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            largeTimes.push_back(change(*largeState, largeEntry));
            smallTimes.push_back(change(*smallState, smallEntry));
        }
    }
    context.rollback();
    state.counters["change_20k_ms"] = median(largeTimes);
    state.counters["change_2k_ms"] = median(smallTimes);
    state.counters["ratio_20k_to_2k"] = median(largeTimes) / median(smallTimes);
}
BENCHMARK(BM_OneChangedEntry)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StartAndScroll(benchmark::State& state) {
    BenchStore& store = benchStore();
    double worstStallMs = 0;
    for (auto _ : state) {
        StallMeter meter;
        ContentView window(store.container);
        // The one-time media repairs have run on any store that has been opened before.
        window.setMediaRepairRunner([](ModelContext&) {});
        window.resize(1440, 900);
        window.show();
        QCoreApplication::processEvents();
        auto large =
            store.container->mainContext().model<Journal>(PersistentIdentifier{EntityKind::Journal, 1});
        window.windowState()->setSelectedJournal(large);
        EntryColumnView* column = nullptr;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 20000) {
            column = window.findChild<EntryColumnView*>();
            if (column && !column->state()->isLoading() && column->table()->model()->rowCount() > 0)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (!column || column->table()->model()->rowCount() == 0) {
            state.SkipWithError("the journal did not load");
            break;
        }
        QScrollBar* bar = column->table()->verticalScrollBar();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->pageStep());
            QCoreApplication::processEvents();
        }
        worstStallMs = std::max(worstStallMs, meter.longestMs());
        store.container->mainContext().rollback();
    }
    state.counters["longest_main_thread_stall_ms"] = worstStallMs;
}
BENCHMARK(BM_StartAndScroll)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
