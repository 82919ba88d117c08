// The tool sheets' work at scale: the media-link repair run over 10,000 and 20,000 live entries
// (time and the longest stretch the main thread went without its event loop, max_stall_ms), the
// Day One link normalisation over 100,000 entries, the repair sheet's "Fix Import Titles" and
// "Repair Day One Links" over 50,000 entries, and the backup sheet's first open on a journal
// of 50,000 entries (each with main_thread_max_stall_ms), and
// the tag manager's counts over 5,000 tags linked 100,000 times, next to a raw SQLite GROUP BY of
// the same counts on a connection of its own, and the manager's whole list read (tags, counts,
// name order).
// BM_LaunchMediaRepairs: the one-time media repairs of a first start over 100,000 entries, half of
// them with a link in an older form and every thousandth with a known-broken image, run from the
// event loop as the window runs them (main_thread_max_stall_ms).
// BM_EmptyTrash: "Empty Trash" clicked in the window over 10,000 trashed entries of two journals
// (one of them loaded in the entry list before), until the trash list, the sidebar's counts and
// the workers have settled; the longest the main thread went without its event loop
// (main_thread_max_stall_ms).
#include "../tests/harness/HarnessTask.h"
#include "importexport/BackupSelectionSheet.h"
#include "importexport/DataMigrationManager.h"
#include "importexport/JournalCleaner.h"
#include "importexport/LaunchMediaRepairs.h"
#include "importexport/TagManagerModel.h"
#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "store/Attachment.h"
#include "store/ColumnCodec.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"
#include "store/Tag.h"
#include "support/BenchEnvironment.h"
#include "support/BenchMeters.h"
#include "window/ContentView.h"
#include "window/JournalSidebarView.h"
#include "window/SidebarCounts.h"
#include "window/TrashEntriesContainer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPushButton>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <functional>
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

// Runs a repair pass over a fresh copy of `storeFile` once per iteration, from the event loop,
// and reports its speed and the longest main-thread stall as `stallName`. `pass` gives how many
// entries it changed: every other one of the store's.
void measureRepairPass(benchmark::State& state, const QString& storeFile, const char* stallName,
                       const std::function<int(ModelContext&)>& pass) {
    const int count = int(state.range(0));
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto container = copyOf(storeFile);
        StallMeter meter;
        turnEventLoop();
        state.ResumeTiming();
        const int changed = pass(container->mainContext());
        state.PauseTiming();
        turnEventLoop();
        stall = std::max(stall, meter.longestMs());
        if (changed != count / 2)
            state.SkipWithError("the pass did not change every other entry");
        container.reset();
        state.ResumeTiming();
    }
    state.counters["entries_per_s"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
    state.counters[stallName] = stall;
}

void BM_MediaLinkRepair(benchmark::State& state) {
    measureRepairPass(state, templateStore(int(state.range(0))), "max_stall_ms", [](ModelContext& context) {
        DataMigrationManager manager;
        Harness::await(manager.repairMediaTags(context));
        return manager.updatedCount();
    });
}

// A store file of `count` entries in one journal, written straight through SQLite (the model
// would take minutes at this size): every entry has one photo ("photo-<i>.jpeg"), and `body`
// gives entry i's text from i and its photo's id; `title`, when given, entry i's title ("Day <i>"
// otherwise).
QString rawStore(const QString& name, int count, const std::function<QString(int, const QUuid&)>& body,
                 const std::function<QString(int)>& title = {}) {
    const QString storeFile = storeIn(name);
    ModelContainer::open(storeFile).reset();
    SqliteDatabase db(storeFile, false);
    SqliteTransaction transaction(db);
    db.exec(QStringLiteral("INSERT INTO Journal VALUES (1, '%1', 'Imported', '#007AFF', NULL, 0, 0)")
                .arg(ColumnCodec::uuidText(QUuid::createUuid())));
    auto entryInsert = db.prepare(QStringLiteral(
        "INSERT INTO JournalEntry (pk,id,title,bodyText,creationDate,isStarred,isPinned,journal) "
        "VALUES (?,?,?,?,?,0,0,1)"));
    auto attachmentInsert =
        db.prepare(QStringLiteral("INSERT INTO Attachment VALUES (?, ?, 'photo', ?, 0, ?)"));
    const qint64 start = QDateTime(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const qint64 pk = i + 1;
        const QUuid photo = QUuid::createUuid();
        entryInsert->reset();
        entryInsert->bind(1, pk);
        entryInsert->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
        entryInsert->bind(3, title ? title(i) : QStringLiteral("Day %1").arg(i));
        entryInsert->bind(4, body(i, photo));
        entryInsert->bind(5, start + qint64(i) * 3'600'000);
        entryInsert->run();
        attachmentInsert->reset();
        attachmentInsert->bind(1, pk);
        attachmentInsert->bind(2, ColumnCodec::uuidText(photo));
        attachmentInsert->bind(3, QStringLiteral("photo-%1.jpeg").arg(i));
        attachmentInsert->bind(4, pk);
        attachmentInsert->run();
    }
    transaction.commit();
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return storeFile;
}

// rawStore's store, made once per name and size.
QString rawStoreOnce(const QString& name, int count, const std::function<QString(int, const QUuid&)>& body,
                     const std::function<QString(int)>& title = {}) {
    static std::map<QString, QString> made;
    const QString key = QStringLiteral("%1-%2").arg(name).arg(count);
    if (!made.count(key))
        made[key] = rawStore(key, count, body, title);
    return made[key];
}

// A repair of the JournalCleaner as measureRepairPass counts it: the entries it changed, -1 when it failed.
std::function<int(ModelContext&)> cleanerPass(std::function<QCoro::Task<RepairResult>(ModelContext&)> pass) {
    return [pass = std::move(pass)](ModelContext& context) {
        QCoro::Task<RepairResult> running = pass(context);
        const RepairResult result = Harness::await(std::move(running));
        return result.failed() ? -1 : int(result.changed);
    };
}

// Made once per size: every other body still points at its photo with a Day One link
// ("![](photo:…)").
QString dayOneStore(int count) {
    return rawStoreOnce(QStringLiteral("dayone"), count, [](int i, const QUuid&) {
        return QStringLiteral("Woke early and walked to the harbour.") +
               (i % 2 ? QStringLiteral("\n\n![](photo:%1)").arg(i) : QString());
    });
}

// "Normalize Media Links" over the whole store, run from the event loop as the import sheet runs it.
void BM_NormalizeMediaLinks(benchmark::State& state) {
    measureRepairPass(
        state, dayOneStore(int(state.range(0))), "main_thread_max_stall_ms",
        cleanerPass([](ModelContext& context) { return JournalCleaner::fixDayOneLinks(context); }));
}

// Made once per size: every other entry has an imported photo's link for a title, and its words
// start with a heading.
QString untitledStore(int count) {
    return rawStoreOnce(
        QStringLiteral("untitled"), count,
        [](int i, const QUuid&) {
            return QStringLiteral("# Harbour walk %1\nWoke early and walked to the harbour.").arg(i);
        },
        [](int i) {
            return i % 2 ? QStringLiteral("![](photo-%1.jpeg)").arg(i) : QStringLiteral("Day %1").arg(i);
        });
}

// "Fix Import Titles" over the whole store, run from the event loop as the repair sheet runs it.
void BM_FixImportTitles(benchmark::State& state) {
    measureRepairPass(state, untitledStore(int(state.range(0))), "main_thread_max_stall_ms",
                      cleanerPass(&JournalCleaner::fixEntryTitles));
}

// Made once per size: every other body still names its photo and a video with the links of an
// older Day One import ("dayone-moment:/photo/<id>").
QString legacyLinkStore(int count) {
    return rawStoreOnce(QStringLiteral("legacy"), count, [](int i, const QUuid& photo) {
        const QString id = photo.toString(QUuid::Id128).toUpper();
        return QStringLiteral("Woke early and walked to the harbour.") +
               (i % 2 ? QStringLiteral("\n\n![](dayone-moment:/photo/%1)\ndayone-moment:/video/%1").arg(id)
                      : QString());
    });
}

// "Repair Day One Links" over the whole store, run from the event loop as the repair sheet runs it.
void BM_RepairDayOneLinks(benchmark::State& state) {
    measureRepairPass(state, legacyLinkStore(int(state.range(0))), "main_thread_max_stall_ms",
                      cleanerPass(&JournalCleaner::repairLegacyDayOneLinks));
}

// For the launch's media repairs, made once per size: every other body names its photo in an
// older form ("[Photo](<id>)"), and every thousandth also shows a known-broken image.
QString launchRepairStore(int count) {
    return rawStoreOnce(QStringLiteral("launch"), count, [](int i, const QUuid& photo) {
        QString body = QStringLiteral("Woke early and walked to the harbour.");
        if (i % 2)
            body += QStringLiteral("\n\n[Photo](%1)").arg(photo.toString(QUuid::WithoutBraces).toUpper());
        if (i % 1000 == 999)
            body += QStringLiteral("\n\n![](photo:FCE5A354-DC5D-44B2-BD83-8063EA3648B8.png)");
        return body;
    });
}

// Both repairs pending, as on the first start of a store that needs them.
void BM_LaunchMediaRepairs(benchmark::State& state) {
    measureRepairPass(
        state, launchRepairStore(int(state.range(0))), "main_thread_max_stall_ms", [](ModelContext& context) {
            auto settings = AppPaths::openSettings();
            settings->remove(QStringLiteral("hasStandardizedMediaTagsV1"));
            settings->remove(QStringLiteral("hasCleanedKnownBrokenAttachmentTagsV1"));
            settings.reset();
            // The entries stored changed: every other one named its photo in the
            // older form (those with a broken image among them).
            QSet<PersistentIdentifier> changed;
            const auto counting =
                QObject::connect(&context, &ModelContext::didSave, [&changed](const ModelChanges& changes) {
                    for (const PersistentIdentifier& id : changes.updated)
                        changed.insert(id);
                });
            const bool done = Harness::await(runPendingMediaRepairs(context));
            QObject::disconnect(counting);
            return done ? int(changed.size()) : -1;
        });
}

// The backup sheet shown for the first time after a start: its journal's entries not loaded yet.
void BM_BackupSheetOpen(benchmark::State& state) {
    const int count = int(state.range(0));
    const QString storeFile = dayOneStore(count);
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto container = copyOf(storeFile);
        auto journals = container->mainContext().fetch(FetchDescriptor<Journal>());
        StallMeter meter;
        turnEventLoop();
        state.ResumeTiming();
        auto sheet = std::make_unique<BackupSelectionSheet>(journals);
        sheet->show();
        turnEventLoop();
        state.PauseTiming();
        stall = std::max(stall, meter.longestMs());
        sheet.reset();
        journals.clear();
        container.reset();
        state.ResumeTiming();
    }
    state.counters["main_thread_max_stall_ms"] = stall;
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
        auto entry =
            JournalEntry::make(QStringLiteral("E"), QString(), start.addSecs(i), std::nullopt, journal);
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
    sqlite3_prepare_v2(db, "SELECT tag, count(*) FROM JournalEntry_tags GROUP BY tag", -1, &statement,
                       nullptr);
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
// A pass over the whole store, once in each of three repetitions.
void threePasses(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}
BENCHMARK(BM_NormalizeMediaLinks)->Arg(100000)->Apply(threePasses);
BENCHMARK(BM_LaunchMediaRepairs)->Arg(100000)->Apply(threePasses);
BENCHMARK(BM_FixImportTitles)->Arg(50000)->Apply(threePasses);
BENCHMARK(BM_RepairDayOneLinks)->Arg(50000)->Apply(threePasses);
BENCHMARK(BM_BackupSheetOpen)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TagEntryCounts)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawSqliteGroupBy)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TagManagerListRead)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// Two journals of `trashed` trashed entries and 1,000 live ones each between them, every entry
// with a photo and two tags, written with raw SQL so that setting up takes seconds.
QString trashStore(int trashed) {
    static std::map<int, QString> made;
    if (made.count(trashed))
        return made[trashed];
    const QString storeFile = storeIn(QStringLiteral("trash-%1").arg(trashed));
    { auto created = ModelContainer::open(storeFile); }
    {
        SqliteDatabase db(storeFile, false);
        db.exec(
            QStringLiteral("INSERT INTO Journal VALUES (1, '%1', 'Daily', '#007AFF', NULL, 0, 0);"
                           "INSERT INTO Journal VALUES (2, '%2', 'Travel', '#FF9500', NULL, 1, 0);")
                .arg(ColumnCodec::uuidText(QUuid::createUuid()), ColumnCodec::uuidText(QUuid::createUuid())));
        for (int t = 0; t < 20; ++t)
            db.exec(QStringLiteral("INSERT INTO Tag VALUES (%1, 'tag %1')").arg(t + 1));
        SqliteTransaction transaction(db);
        auto entry = db.prepare(
            QStringLiteral("INSERT INTO JournalEntry "
                           "(pk,id,title,bodyText,creationDate,trashedDate,isStarred,isPinned,journal)"
                           " VALUES (?,?,?,?,?,?,0,0,?)"));
        auto attachment = db.prepare(QStringLiteral("INSERT INTO Attachment VALUES (?,?,'photo',?,?,?)"));
        auto link = db.prepare(QStringLiteral("INSERT INTO JournalEntry_tags (entry, tag) VALUES (?,?)"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const int total = trashed + 2000;
        for (int i = 0; i < total; ++i) {
            const qint64 pk = i + 1;
            entry->reset();
            entry->bind(1, pk);
            entry->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
            entry->bind(3, QStringLiteral("Day %1").arg(i));
            entry->bind(4,
                        QStringLiteral("Woke early. Walked to the harbour and watched the boats come in."));
            entry->bind(5, now - qint64(i) * 3'600'000);
            if (i < trashed)
                entry->bind(6, now - qint64(i) * 1000);
            else
                entry->bindNull(6);
            entry->bind(7, qint64(i % 2 + 1));
            entry->run();
            attachment->reset();
            attachment->bind(1, pk);
            attachment->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
            attachment->bind(3, QStringLiteral("photo-%1.jpeg").arg(i));
            attachment->bind(4, now);
            attachment->bind(5, pk);
            attachment->run();
            for (int t = 0; t < 2; ++t) {
                link->reset();
                link->bind(1, pk);
                link->bind(2, qint64((i + t * 7) % 20 + 1));
                link->run();
            }
        }
        transaction.commit();
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    made[trashed] = storeFile;
    return storeFile;
}

// Runs the event loop until `done` holds (or 60 s have passed).
template <class Done> bool turnEventLoopUntil(Done done) {
    QElapsedTimer wait;
    wait.start();
    while (!done()) {
        if (wait.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void BM_EmptyTrash(benchmark::State& state) {
    const int count = int(state.range(0));
    const QString storeFile = trashStore(count);
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        double runStall = 0;
        {
            auto container = copyOf(storeFile);
            ContentView window(container);
            window.setMediaRepairRunner([](ModelContext&) {});
            window.resize(1440, 900);
            window.show();
            // A journal browsed before: its rows are cached.
            auto journal =
                container->mainContext().model<Journal>(PersistentIdentifier{EntityKind::Journal, 1});
            window.windowState()->setSelectedJournal(journal);
            turnEventLoopUntil([&] { return window.navState()->journalRows(journal->id()).has_value(); });
            window.windowState()->setSelectedJournal(nullptr);
            window.navState()->setIsTrashSelected(true);
            auto* sidebar = window.findChild<JournalSidebarView*>();
            TrashEntriesContainer* trash = nullptr;
            turnEventLoopUntil([&] {
                trash = window.findChild<TrashEntriesContainer*>();
                return trash && int(trash->trashedEntries().size()) == count && sidebar &&
                       sidebar->counts().trashedCount() == count && !sidebar->counts().isCounting();
            });
            BackgroundWork::pool()->waitForDone();
            turnEventLoop();
            StallMeter meter;
            turnEventLoop();
            state.ResumeTiming();
            trash->emptyTrashButton()->click();
            const bool settled = turnEventLoopUntil([&] {
                return trash->trashedEntries().empty() && sidebar->counts().trashedCount() == 0 &&
                       !sidebar->counts().isCounting() && BackgroundWork::pool()->activeThreadCount() == 0;
            });
            turnEventLoop();
            state.PauseTiming();
            runStall = meter.longestMs();
            if (!settled)
                state.SkipWithError("the trash did not empty");
        }
        BackgroundWork::pool()->waitForDone();
        stall = std::max(stall, runStall);
        state.ResumeTiming();
    }
    state.counters["main_thread_max_stall_ms"] = stall;
}

BENCHMARK(BM_EmptyTrash)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
