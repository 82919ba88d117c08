// The mood review and the topic picker: one year's moods out of 100,000 entries over 20 years
// against raw SQLite counts of the same rows (and of every year's mood rows), and the picker's
// frame time at 1440×900 while its cards wait and while its light rays turn.
#include "support/BenchEnvironment.h"

#include "editor/PromptCategory.h"
#include "insights/FortunixView.h"
#include "insights/MoodYearLoader.h"
#include "platform/AppPaths.h"
#include "store/ColumnCodec.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int entryCount = 100'000;
constexpr int years = 20;

// 100,000 entries spread evenly over the 20 years up to today (about 14 a day) in three
// journals: 90 % with a mood, 1 in 50 of those a mood string the review does not know, a third
// with an attachment (photos, videos and PDFs), 1 % in the trash. Every 97th day has no entry,
// so no mood run lasts a whole year.
struct MoodLibrary {
    BenchDataFolder folder;
    std::shared_ptr<ModelContainer> container;

    MoodLibrary() {
        container = ModelContainer::open(AppPaths::storeFilePath());
        SqliteDatabase db(AppPaths::storeFilePath(), false);
        SqliteTransaction transaction(db);
        for (int j = 1; j <= 3; ++j)
            db.exec(
                QStringLiteral("INSERT INTO Journal VALUES (%1, '%2', 'Journal %1', '#007AFF', NULL, %1, 0)")
                    .arg(j)
                    .arg(ColumnCodec::uuidText(QUuid::createUuid())));
        auto entryInsert = db.prepare(QStringLiteral(
            "INSERT INTO JournalEntry "
            "(pk,id,title,bodyText,creationDate,modifiedDate,trashedDate,previewSnippet,"
            "isStarred,isPinned,weatherSummary,deviceInfo,originalUUID,latitude,longitude,"
            "locationName,journal,moodRaw)"
            " VALUES (?,?,?,'A few lines about the day.',?,NULL,?,NULL,0,0,NULL,NULL,NULL,NULL,"
            "NULL,NULL,?,?)"));
        auto attachmentInsert =
            db.prepare(QStringLiteral("INSERT INTO Attachment VALUES (?, ?, ?, ?, 0, ?)"));
        const QStringList moods{QStringLiteral("epic"), QStringLiteral("good"), QStringLiteral("mid"),
                                QStringLiteral("bad"), QStringLiteral("terrible")};
        const QStringList types{QStringLiteral("photo"), QStringLiteral("video"), QStringLiteral("pdf")};
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 span = qint64(years) * 365 * 24 * 3'600'000;
        const qint64 step = span / entryCount;
        qint64 pk = 0;
        for (int i = 0; i < entryCount; ++i) {
            const qint64 created = now - span + qint64(i) * step;
            if (QDateTime::fromMSecsSinceEpoch(created).date().toJulianDay() % 97 == 0)
                continue;
            ++pk;
            entryInsert->reset();
            entryInsert->bind(1, pk);
            entryInsert->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
            entryInsert->bind(3, QStringLiteral("Entry %1").arg(i));
            entryInsert->bind(4, created);
            if (i % 100 == 7)
                entryInsert->bind(5, now);
            else
                entryInsert->bindNull(5);
            entryInsert->bind(6, qint64(1 + i % 3));
            if (i % 10 == 9)
                entryInsert->bindNull(7);
            else if (i % 50 == 13)
                entryInsert->bind(7, QStringLiteral("ecstatic"));
            else
                entryInsert->bind(7, moods.at((i * 7) % moods.size()));
            entryInsert->run();
            if (i % 3 == 0) {
                attachmentInsert->reset();
                attachmentInsert->bind(1, pk);
                attachmentInsert->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
                attachmentInsert->bind(3, types.at((i / 3) % types.size()));
                attachmentInsert->bind(4, QStringLiteral("media%1.jpeg").arg(i));
                attachmentInsert->bind(5, pk);
                attachmentInsert->run();
            }
        }
        transaction.commit();
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

MoodLibrary& library() {
    static MoodLibrary store;
    return store;
}

// The year the benchmark reads: 0 is this year, 10 the middle of the library.
int yearBack(const benchmark::State& state) {
    return QDate::currentDate().year() - static_cast<int>(state.range(0));
}

// One year's moods through the review's own load, on a worker as the review runs it.
void BM_MoodYearLoad(benchmark::State& state) {
    MoodLibrary& store = library();
    const int year = yearBack(state);
    const QDate today = QDate::currentDate();
    qint64 days = 0;
    qint64 earlier = 0;
    for (auto _ : state) {
        const MoodYear loaded =
            QtConcurrent::run([&] { return MoodYearLoader::load(store.container, year, today); }).result();
        days = loaded.moodMap.size();
        earlier = loaded.earlierRun.size();
    }
    state.counters["days"] = static_cast<double>(days);
    state.counters["earlier_days"] = static_cast<double>(earlier);
}

// A count straight through SQLite, on a worker with a context of its own as the load runs.
qint64 rawCount(MoodLibrary& store, const QString& sql, const QVariantList& parameters = {}) {
    return QtConcurrent::run([&] {
               ModelContext context(store.container);
               return context.query(sql, parameters).front().front().toLongLong();
           })
        .result();
}

// The yardstick: a raw count of the rows that year's load reads, straight through SQLite.
void BM_MoodYearRawCount(benchmark::State& state) {
    MoodLibrary& store = library();
    const int year = yearBack(state);
    qint64 rows = 0;
    for (auto _ : state) {
        rows = rawCount(store,
                        QStringLiteral("SELECT count(*) FROM JournalEntry WHERE trashedDate IS NULL AND "
                                       "creationDate >= ? AND creationDate < ? AND moodRaw IS NOT NULL"),
                        {QDate(year, 1, 1).startOfDay().toMSecsSinceEpoch(),
                         QDate(year + 1, 1, 1).startOfDay().toMSecsSinceEpoch()});
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// For scale: a raw count of every year's live mood rows, what a load that reads all years and
// keeps one would have to get through.
void BM_MoodAllYearsRawCount(benchmark::State& state) {
    MoodLibrary& store = library();
    qint64 rows = 0;
    for (auto _ : state) {
        rows = rawCount(store, QStringLiteral("SELECT count(*) FROM JournalEntry WHERE trashedDate IS NULL "
                                              "AND moodRaw IS NOT NULL"));
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void spinEvents(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A picker at 1440×900 in the phase asked for: 0 the cards waiting, 1 a topic over turning rays.
std::unique_ptr<FortunixView> pickerInPhase(int phase) {
    FortunixView::setTimeScale(0.05);
    auto picker = std::make_unique<FortunixView>([] {}, [](const QString&) { return true; });
    picker->resize(1440, 900);
    picker->show();
    QElapsedTimer waited;
    waited.start();
    while (picker->phase() != FortunixView::Phase::choosing && waited.elapsed() < 5000)
        spinEvents(10);
    if (phase == 1) {
        picker->chooseCategory(PromptCategory::reflective);
        while (!picker->displayedFortune() && waited.elapsed() < 10000)
            spinEvents(10);
    }
    spinEvents(200); // the last animations settle; the rays keep turning
    return picker;
}

// One frame: the scene's animations step on, then the whole window is painted. The mean is the
// benchmark's time; the longest frame is the counter the 16 ms budget is about.
void BM_TopicPickerFrame(benchmark::State& state) {
    std::unique_ptr<FortunixView> picker = pickerInPhase(static_cast<int>(state.range(0)));
    QElapsedTimer frame;
    // The first frame of a phase renders the pictures and glows at their size; it is counted
    // apart from the animation's frames.
    frame.start();
    picker->repaint();
    const qint64 first = frame.nsecsElapsed();
    qint64 longest = 0;
    for (auto _ : state) {
        QApplication::processEvents();
        frame.start();
        picker->repaint();
        longest = std::max(longest, frame.nsecsElapsed());
    }
    state.counters["longest_frame_ms"] = static_cast<double>(longest) / 1e6;
    state.counters["first_frame_ms"] = static_cast<double>(first) / 1e6;
    picker.reset();
    FortunixView::setTimeScale(1);
}

} // namespace

BENCHMARK(BM_MoodYearLoad)->Arg(10)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoodYearRawCount)->Arg(10)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoodAllYearsRawCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopicPickerFrame)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
