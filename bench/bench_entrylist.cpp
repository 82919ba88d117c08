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
//   went without running its event loop (longest_main_thread_stall_ms); at 20,000 and 100,000.
// - Beside each longest stall, busiest_stall_cpu_ms: the most processor time the main thread
//   used between two turns of its event loop, which a busy machine does not inflate.
// - QN_BENCH_STALL_PROFILE=<ms> prints what the main thread did in the longest stalls (see
//   StallProfiler).
// - BM_ListChangeStall: a new entry, the deletion of the selected row and the first switches to
//   the calendar and the map in a 30,000-entry journal (longest_main_thread_stall_ms).
// - BM_SyncOneEntryOnScreen: 100 POST /sync from a phone, each changing one entry of the
//   100,000-entry journal on screen, served over HTTP as the application serves them: the open
//   search-text files and their size (open_search_files_*, search_files_MiB_*) and the resident
//   memory (rss_MiB_*) before and after, with the growth in percent (rss_growth_percent); with
//   the journal's statistics page beside the list (/0) and with an entry open there (/1).
// - BM_SyncBringsEntriesOnScreen: a phone's sync bringing 1, 1,000 or 20,000 new entries into the
//   100,000-entry journal on screen: how long after the sync's announcement the list holds them
//   (list_lag_ms; 0 when in the same turn), how long after it the journal's statistics page beside
//   the list shows the figures of the new rows (page_lag_ms; 0 when in the same turn) and the
//   longest main-thread stall around it; merged in one call (/0), or in steps between turns of
//   the event loop as the sync server merges a request (/1).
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
#include "insights/JournalStatsView.h"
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
#include "sync/LocalSyncServer.h"
#include "sync/SyncManager.h"
#include "sync/SyncPayload.h"
#include "window/ContentView.h"
#include "window/DetailColumnView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QTcpServer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int largeJournal = 20000;
constexpr int smallJournal = 2000;

// One store with a large journal (pk 1, `large` entries) and a 2,000-entry journal (pk 2),
// written with raw SQL so that setting up takes seconds, not minutes. One store per size.
struct BenchStore {
    BenchDataFolder folder;
    std::shared_ptr<ModelContainer> container;
    QUuid largeID;
    QUuid smallID;
};

BenchStore* makeStore(int large) {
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
    for (int i = 0; i < large + smallJournal; ++i) {
        const qint64 pk = i + 1;
        const bool inLarge = i < large;
        entry->reset();
        entry->bind(1, pk);
        entry->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
        entry->bind(3, QStringLiteral("Day %1: a title of some length").arg(i));
        entry->bind(4, bodies.at(i % bodies.size()));
        entry->bind(5, base - qint64(inLarge ? i : i - large) * 3600 * 1000 * 5);
        if (i % 3 == 0) {
            entry->bind(6, QStringLiteral("Porto, Portugal"));
            entry->bind(7, QStringLiteral("64°F, Partly Cloudy"));
        } else {
            entry->bindNull(6);
            entry->bindNull(7);
        }
        entry->bind(8, qint64(inLarge ? 1 : 2));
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
}

BenchStore& benchStore(int large = largeJournal) {
    static std::map<int, std::unique_ptr<BenchStore>> stores;
    std::unique_ptr<BenchStore>& store = stores[large];
    if (!store)
        store.reset(makeStore(large));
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

// The window over the store, shown, with the large journal selected; returns its entry column
// once the journal's rows are in the table (null when they never came).
EntryColumnView* showLargeJournal(ContentView& window, BenchStore& store) {
    // The one-time media repairs have run on any store that has been opened before.
    window.setMediaRepairRunner([](ModelContext&) {});
    window.resize(1440, 900);
    window.show();
    QCoreApplication::processEvents();
    auto large = store.container->mainContext().model<Journal>(PersistentIdentifier{EntityKind::Journal, 1});
    window.windowState()->setSelectedJournal(large);
    EntryColumnView* column = nullptr;
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 60000) {
        column = window.findChild<EntryColumnView*>();
        if (column && !column->state()->isLoading() && column->table()->model()->rowCount() > 0)
            return column;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return nullptr;
}

// Runs the event loop for `ms` milliseconds.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop for `ms` milliseconds, then until the background work it started is done.
void settleWithWorkers(int ms) {
    settle(ms);
    BackgroundWork::pool()->waitForDone();
    QCoreApplication::processEvents();
}

void BM_StartAndScroll(benchmark::State& state) {
    BenchStore& store = benchStore(int(state.range(0)));
    double worstStallMs = 0, busiestMs = 0;
    for (auto _ : state) {
        StallMeter meter("BM_StartAndScroll/" + std::to_string(state.range(0)));
        ContentView window(store.container);
        EntryColumnView* column = showLargeJournal(window, store);
        if (!column) {
            state.SkipWithError("the journal did not load");
            break;
        }
        QScrollBar* bar = column->table()->verticalScrollBar();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->pageStep());
            QCoreApplication::processEvents();
        }
        worstStallMs = std::max(worstStallMs, meter.longestMs());
        busiestMs = std::max(busiestMs, meter.busiestCpuMs());
        store.container->mainContext().rollback();
    }
    state.counters["longest_main_thread_stall_ms"] = worstStallMs;
    state.counters["busiest_stall_cpu_ms"] = busiestMs;
}
BENCHMARK(BM_StartAndScroll)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

// The changes a user makes in a large journal, each followed by the work it starts settling:
// a new entry, the deletion of the selected row (the statistics page comes back), the first
// switch to the calendar and the first to the map. The longest the main thread went without
// its event loop over all of them (longest_main_thread_stall_ms).
void BM_ListChangeStall(benchmark::State& state) {
    BenchStore& store = benchStore(int(state.range(0)));
    // The longest stall of each step, over the runs, beside the longest of all.
    std::map<std::string, double> stepStalls;
    double busiestMs = 0;
    for (auto _ : state) {
        ContentView window(store.container);
        EntryColumnView* column = showLargeJournal(window, store);
        if (!column) {
            state.SkipWithError("the journal did not load");
            break;
        }
        EntryColumnState* column2 = column->state();
        NavigationState* nav = window.navState();
        settle(300);
        BackgroundWork::pool()->waitForDone();
        // Runs one step, then the event loop for `ms`; its longest stall goes to `name`.
        const auto step = [&](const char* name, int ms, const std::function<void()>& action) {
            StallMeter meter(std::string("BM_ListChangeStall ") + name);
            settle(20);
            action();
            settle(ms);
            double& worst = stepStalls[name];
            worst = std::max(worst, meter.longestMs());
            busiestMs = std::max(busiestMs, meter.busiestCpuMs());
        };
        step("new_entry_ms", 400, [&] { column2->createNewEntry(); }); // the editor opens after its pause
        const auto selected = nav->selectedEntryID();
        EntryListDTORef row;
        for (const EntryListDTORef& candidate : column2->allDTOs()) {
            if (selected && candidate->uuid == *selected) {
                row = candidate;
                break;
            }
        }
        if (!row) {
            state.SkipWithError("the new entry is not listed");
            break;
        }
        step("delete_selected_ms", 400, [&] { column2->deleteEntry(row); });
        step("first_calendar_ms", 400, [&] { column2->selectColumnMode(Column2ViewMode::calendar); });
        step("back_to_list_ms", 200, [&] { column2->selectColumnMode(Column2ViewMode::list); });
        step("first_map_ms", 400, [&] { column2->toggleMapMode(); });
        step("back_from_map_ms", 200, [&] { column2->toggleMapMode(); });
        // The next run starts from the same store: the new entry goes again.
        ModelContext& context = store.container->mainContext();
        context.rollback();
        if (auto created = context.model<JournalEntry>(row->id)) {
            context.remove(created);
            context.save();
        }
        BackgroundWork::pool()->waitForDone();
    }
    double worst = 0;
    for (const auto& [name, ms] : stepStalls) {
        state.counters[name] = ms;
        worst = std::max(worst, ms);
    }
    state.counters["longest_main_thread_stall_ms"] = worst;
    state.counters["busiest_stall_cpu_ms"] = busiestMs;
}
BENCHMARK(BM_ListChangeStall)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

// The search-text files this process holds open (files without a name in the program's private
// temporary folder) and their bytes.
struct SearchFiles {
    int count = 0;
    qint64 bytes = 0;
};

SearchFiles openSearchFiles() {
    SearchFiles files;
    const QString folder = AppPaths::temporaryDirectory();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = fds.filePath(fd);
        const QString target = QFile::symLinkTarget(path);
        if (folder.isEmpty() || !target.startsWith(folder))
            continue;
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
            ++files.count;
            files.bytes += qint64(info.st_size);
        }
    }
    return files;
}

void BM_SyncOneEntryOnScreen(benchmark::State& state) {
    BenchStore& store = benchStore(int(state.range(0)));
    constexpr int syncs = 100;
    for (auto _ : state) {
        ContentView window(store.container);
        EntryColumnView* column = showLargeJournal(window, store);
        if (!column) {
            state.SkipWithError("the journal did not load");
            break;
        }
        settleWithWorkers(300);
        ModelContext& context = store.container->mainContext();
        // With an entry open (range 1), the detail column shows it rather than the journal's
        // statistics page, which reads the journal again after each change.
        if (state.range(1) != 0) {
            if (auto shown =
                    context.model<JournalEntry>(PersistentIdentifier{EntityKind::JournalEntry, 50000}))
                window.navState()->setSelectedEntryID(shown->id());
            settle(500);
        }
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        LocalSyncServer server(port);
        server.start(context);
        QNetworkAccessManager http;
        const auto large = context.model<Journal>(PersistentIdentifier{EntityKind::Journal, 1});
        const SearchFiles filesBefore = openSearchFiles();
        BenchMeters::resetPeakResident();
        const double rssBefore = BenchMeters::statusMiB("VmRSS");
        double rssAfterFirst = rssBefore;
        for (int i = 0; i < syncs; ++i) {
            // A different entry each time, a minute newer than the one before.
            const auto entry =
                context.model<JournalEntry>(PersistentIdentifier{EntityKind::JournalEntry, qint64(i + 1)});
            if (!entry || !large) {
                state.SkipWithError("no entry to change");
                break;
            }
            SyncPayload payload;
            payload.serverTimestamp = QDateTime::currentDateTimeUtc();
            SyncEntryDTO record = SyncManager::makeEntryDTO(*entry);
            record.title = QStringLiteral("Changed on the phone %1").arg(i);
            record.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(60 * (i + 1));
            payload.entries.append(record);
            QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/sync").arg(port)));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            QNetworkReply* reply = http.post(request, payload.encoded());
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
            if (status != 200) {
                state.SkipWithError("POST /sync failed");
                break;
            }
            // What the change starts (a pass, the views' reloads) settles before the next one.
            settle(20);
            if (i == 0) {
                // The first request starts what any request needs once (the server's and the
                // client's threads and buffers): the growth the syncs themselves leave is
                // counted from here too.
                BackgroundWork::pool()->waitForDone();
                BenchMeters::resetPeakResident();
                rssAfterFirst = BenchMeters::statusMiB("VmRSS");
            }
        }
        settle(500);
        BackgroundWork::pool()->waitForDone();
        QCoreApplication::processEvents();
        // The table draws the rows on screen, as the user sees them.
        column->table()->viewport()->repaint();
        BenchMeters::resetPeakResident();
        const SearchFiles filesAfter = openSearchFiles();
        const double rssAfter = BenchMeters::statusMiB("VmRSS");
        state.counters["open_search_files_before"] = filesBefore.count;
        state.counters["open_search_files_after"] = filesAfter.count;
        state.counters["search_files_MiB_before"] = double(filesBefore.bytes) / (1024.0 * 1024.0);
        state.counters["search_files_MiB_after"] = double(filesAfter.bytes) / (1024.0 * 1024.0);
        state.counters["rss_MiB_before"] = rssBefore;
        state.counters["rss_MiB_after"] = rssAfter;
        state.counters["rss_growth_percent"] = rssBefore > 0 ? (rssAfter - rssBefore) * 100.0 / rssBefore : 0;
        state.counters["rss_MiB_after_first_sync"] = rssAfterFirst;
        state.counters["rss_growth_after_first_sync_percent"] =
            rssAfterFirst > 0 ? (rssAfter - rssAfterFirst) * 100.0 / rssAfterFirst : 0;
        server.stop();
        LocalSyncServer::stopAllAndWait(std::chrono::seconds(5));
        context.rollback();
    }
}
BENCHMARK(BM_SyncOneEntryOnScreen)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_SyncBringsEntriesOnScreen(benchmark::State& state) {
    BenchStore& store = benchStore(int(state.range(0)));
    const int brought = int(state.range(1));
    const bool stepped = state.range(2) == 1;
    double lagMs = 0, pageLagMs = 0, worstStallMs = 0, busiestMs = 0;
    for (auto _ : state) {
        ContentView window(store.container);
        EntryColumnView* column = showLargeJournal(window, store);
        if (!column) {
            state.SkipWithError("the journal did not load");
            break;
        }
        settleWithWorkers(300);
        ModelContext& context = store.container->mainContext();
        const auto large = context.model<Journal>(PersistentIdentifier{EntityKind::Journal, 1});
        const QDateTime newest = column->state()->allDTOs().first()->creationDate;
        SyncPayload payload;
        payload.serverTimestamp = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < brought; ++i) {
            SyncEntryDTO record;
            record.id = QUuid::createUuid();
            record.title = QStringLiteral("From the phone %1").arg(i);
            record.bodyText = QStringLiteral("Written on the phone.");
            // Spread over the journal's newest months, the newest after every row.
            record.creationDate = newest.addSecs(60 - qint64(i) * 3 * 3600);
            record.journalID = large->id();
            payload.entries.append(record);
        }
        QAbstractItemModel* table = column->table()->model();
        const int rowsBefore = table->rowCount();
        const auto listed = [&] { return table->rowCount() >= rowsBefore + brought; };
        // The journal's page, when the detail column shows it (no entry is open).
        JournalStatsView* stats = window.findChild<JournalStatsView*>();
        if (stats && !stats->isVisible())
            stats = nullptr;
        const qsizetype pageRowsBefore = stats ? stats->dtos().size() : 0;
        const auto figured = [&] {
            return !stats ||
                   (stats->dtos().size() >= pageRowsBefore + brought && stats->showsFiguresOfDtos());
        };
        QElapsedTimer clock;
        qint64 announcedAt = -1, listedAt = -1, figuredAt = -1;
        // Connected after the views: runs once they have heard of the change.
        const auto heard =
            QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, &window, [&] {
                if (announcedAt < 0)
                    announcedAt = clock.nsecsElapsed();
                if (listedAt < 0 && listed())
                    listedAt = announcedAt; // in the announcing turn
                if (figuredAt < 0 && figured())
                    figuredAt = announcedAt;
            });
        StallMeter meter("BM_SyncBringsEntriesOnScreen");
        settle(20);
        clock.start();
        if (stepped) {
            // As the sync server merges a request: in short stretches between turns of the loop.
            QCoro::waitFor(SyncManager::shared().applyPayloadInSteps(
                std::make_shared<const SyncPayload>(payload), QPointer<ModelContext>(&context)));
        } else {
            SyncManager::shared().applyPayload(payload, context);
        }
        while ((!listed() || !figured()) && clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (listedAt < 0 && listed())
                listedAt = clock.nsecsElapsed();
            if (figuredAt < 0 && figured())
                figuredAt = clock.nsecsElapsed();
        }
        if (listedAt < 0)
            listedAt = clock.nsecsElapsed();
        if (figuredAt < 0)
            figuredAt = clock.nsecsElapsed();
        settle(300);
        QObject::disconnect(heard);
        if (!listed() || announcedAt < 0) {
            state.SkipWithError("the entries were not listed");
            break;
        }
        lagMs = std::max(lagMs, double(listedAt - announcedAt) / 1e6);
        pageLagMs = std::max(pageLagMs, double(figuredAt - announcedAt) / 1e6);
        worstStallMs = std::max(worstStallMs, meter.longestMs());
        busiestMs = std::max(busiestMs, meter.busiestCpuMs());
        // The next run starts from the same store.
        // One read for all of them: read one by one, 20,000 would take longer than the run.
        for (const auto& added : context.fetch(FetchDescriptor<JournalEntry>(
                 Predicate::beginsWith(QStringLiteral("title"), QStringLiteral("From the phone ")))))
            context.remove(added);
        context.save();
        BackgroundWork::pool()->waitForDone();
    }
    state.counters["list_lag_ms"] = lagMs;
    state.counters["page_lag_ms"] = pageLagMs;
    state.counters["longest_main_thread_stall_ms"] = worstStallMs;
    state.counters["busiest_stall_cpu_ms"] = busiestMs;
}
BENCHMARK(BM_SyncBringsEntriesOnScreen)
    ->Args({100000, 1, 0})
    ->Args({100000, 1000, 0})
    ->Args({100000, 20000, 0})
    ->Args({100000, 1000, 1})
    ->Args({100000, 20000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
