// Day One import and journal backup at 10,000 and 20,000 entries (and the import once at 100,000),
// on generated data without media files, and the window's restore of a backup of 50,000 entries and of one
// holding a 400 MB video. Besides time, each reports entries per second, the longest stretch
// the main thread went without running its event loop (max_stall_ms) and how far the resident memory rose
// above what the process held before the measured part (peak_extra_mb; memory kept from earlier benchmarks is
// not counted).
#include "../tests/harness/HarnessTask.h"
#include "importexport/DayOneExport.h"
#include "importexport/DayOneImporter.h"
#include "importexport/JournalExporter.h"
#include "platform/AppPaths.h"
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Tag.h"
#include "support/BenchMeters.h"
#include "window/JournalBackupService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>

namespace {

QTemporaryDir& workFolder() {
    static QTemporaryDir folder;
    return folder;
}

using BenchMeters::resetPeakResident;
using BenchMeters::statusMiB;

QString exportFileFor(int count) {
    const QString path =
        QDir(workFolder().path()).filePath(QStringLiteral("dayone-%1/Journal.json").arg(count));
    if (QFile::exists(path))
        return path;
    DayOneExport document;
    document.entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        DayOneRawEntry entry;
        entry.uuid = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toUpper();
        entry.text =
            QStringLiteral("# Day %1\n\nWoke early\\. Walked to the harbour and watched the boats "
                           "come in\\! Wrote three pages, read a chapter, cooked dinner for friends. "
                           "![](dayone-moment://%2)\n\nTomorrow: the museum\\?")
                .arg(i)
                .arg(i);
        entry.creationDate = QStringLiteral("2020-01-01T08:00:00.000Z");
        entry.starred = i % 7 == 0;
        entry.tags = QStringList{QStringLiteral("Tag %1").arg(i % 50), QStringLiteral("Daily")};
        entry.location = DayOneRawLocation{48.8566 + i * 1e-5, 2.3522, QStringLiteral("Paris"), {}, {}, {}};
        entry.weather = DayOneRawWeather{14.5, std::nullopt};
        entry.creationDeviceType = QStringLiteral("iPhone");
        document.entries.push_back(std::move(entry));
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(document.toJson());
    return path;
}

std::shared_ptr<ModelContainer> freshStore(const QString& name) {
    const QString folder = QDir(workFolder().path()).filePath(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    AppPaths::setRootOverride(folder);
    return ModelContainer::open(AppPaths::storeFilePath());
}

void BM_ImportDayOne(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QString json = exportFileFor(count);
    const QString base = QFileInfo(json).absolutePath();
    double stall = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto container = freshStore(QStringLiteral("import-store"));
        auto journal = Journal::make(QStringLiteral("Imported"), QStringLiteral("#FF9500"), std::nullopt, 0);
        container->mainContext().insert(journal);
        container->mainContext().save();
        resetPeakResident();
        const double before = statusMiB("VmRSS");
        StallMeter meter;
        state.ResumeTiming();
        Harness::await(DayOneImporter::importJournal(json, base + "/photos", base + "/videos", base + "/pdfs",
                                                     journal, container->mainContext(), {}));
        state.PauseTiming();
        stall = std::max(stall, meter.longestMs());
        peak = std::max(peak, statusMiB("VmHWM") - before);
        journal.reset();
        container.reset();
        state.ResumeTiming();
    }
    state.counters["entries_per_s"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["max_stall_ms"] = stall;
    state.counters["peak_extra_mb"] = peak;
    // What the peak is weighed against: the import may take at most twice its JSON, plus a
    // fixed amount.
    state.counters["json_mb"] = double(QFileInfo(json).size()) / (1024.0 * 1024.0);
}

// A store in the folder `folder` holding one journal of `count` entries with two tags each and,
// `withPhotos`, a media record each (without its file).
std::shared_ptr<ModelContainer> storeOfEntries(const QString& folder, const QString& journalName, int count,
                                               bool withPhotos) {
    AppPaths::setRootOverride(QDir(workFolder().path()).filePath(folder));
    QDir().mkpath(AppPaths::dataDirectory());
    auto container = ModelContainer::open(AppPaths::storeFilePath());
    ModelContext& context = container->mainContext();
    auto journal = Journal::make(journalName, QStringLiteral("#007AFF"), std::nullopt, 0);
    context.insert(journal);
    std::vector<std::shared_ptr<Tag>> tags;
    for (int t = 0; t < 50; ++t)
        tags.push_back(Tag::findOrCreate(context, QStringLiteral("Tag %1").arg(t)));
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        const QString photo = withPhotos ? QStringLiteral(" ![](photo-%1.jpeg)").arg(i) : QString();
        auto entry = JournalEntry::make(
            QStringLiteral("Day %1").arg(i),
            QStringLiteral("Woke early. Walked to the harbour and watched the boats come in.") + photo,
            start.addSecs(i * 3600), std::nullopt, nullptr);
        entry->setJournal(journal);
        entry->setLatitude(48.8566);
        entry->setLongitude(2.3522);
        entry->setMoodRaw(QStringLiteral("good"));
        entry->setTags({tags[static_cast<size_t>(i % 50)], tags[static_cast<size_t>((i + 1) % 50)]});
        if (withPhotos)
            entry->appendAttachment(
                Attachment::make(QStringLiteral("photo-%1.jpeg").arg(i), AttachmentType::photo));
        if (i % 1000 == 999)
            context.save();
    }
    context.save();
    return container;
}

// One store per size, built once: entries with two tags and a media record each.
std::shared_ptr<ModelContainer> storeWithJournal(int count) {
    static std::map<int, std::shared_ptr<ModelContainer>> stores;
    auto& container = stores[count];
    if (container) {
        AppPaths::setRootOverride(
            QDir(workFolder().path()).filePath(QStringLiteral("export-store-%1").arg(count)));
        return container;
    }
    container =
        storeOfEntries(QStringLiteral("export-store-%1").arg(count), QStringLiteral("Big"), count, true);
    return container;
}

void BM_ExportJournal(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto container = storeWithJournal(count);
    const auto journal = container->mainContext().fetch(FetchDescriptor<Journal>()).front();
    const QString destination = QDir(workFolder().path()).filePath(QStringLiteral("backups"));
    double stall = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(destination).removeRecursively();
        resetPeakResident();
        const double before = statusMiB("VmRSS");
        StallMeter meter;
        state.ResumeTiming();
        Harness::await(JournalExporter::exportJournal(journal, destination, false, {}));
        state.PauseTiming();
        stall = std::max(stall, meter.longestMs());
        peak = std::max(peak, statusMiB("VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["entries_per_s"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["max_stall_ms"] = stall;
    state.counters["peak_extra_mb"] = peak;
}

// A backup of a journal of `count` entries with tags and moods (no media), written once.
QString backupOfEntries(int count) {
    const QString destination =
        QDir(workFolder().path()).filePath(QStringLiteral("restore-source-%1").arg(count));
    const QString folder = QDir(destination).filePath(QStringLiteral("Diary Export"));
    if (QFileInfo::exists(folder))
        return folder;
    auto container =
        storeOfEntries(QStringLiteral("restore-store-%1").arg(count), QStringLiteral("Diary"), count, false);
    const auto journal = container->mainContext().fetch(FetchDescriptor<Journal>()).front();
    return Harness::await(JournalExporter::exportJournal(journal, destination, false, {})).folder;
}

// A backup (Day One's layout) of one entry holding a video of `megabytes` MB of random bytes: the
// restore copies a video as it is, without reading it as one.
QString backupOfVideo(int megabytes) {
    const QString folder =
        QDir(workFolder().path()).filePath(QStringLiteral("video-backup-%1").arg(megabytes));
    const QString json = QDir(folder).filePath(QStringLiteral("Journal.json"));
    if (QFile::exists(json))
        return folder;
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("videos")));
    QFile video(QDir(folder).filePath(QStringLiteral("videos/%1.mp4").arg(md5)));
    video.open(QIODevice::WriteOnly);
    std::mt19937_64 random(63);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int m = 0; m < megabytes; ++m) {
        for (qsizetype k = 0; k + 8 <= chunk.size(); k += 8) {
            const quint64 value = random();
            memcpy(chunk.data() + k, &value, 8);
        }
        video.write(chunk);
    }
    video.close();
    DayOneExport document;
    DayOneRawEntry entry;
    entry.uuid = QStringLiteral("A1B2C3D4E5F60718293A4B5C6D7E8F90");
    entry.text = QStringLiteral("# The harbour\n\n![](dayone-moment:/video/%1)").arg(md5);
    entry.creationDate = QStringLiteral("2021-06-01T08:00:00.000Z");
    DayOneRawMedia media;
    media.md5 = md5;
    media.identifier = QStringLiteral("VIDEO-1");
    media.type = QStringLiteral("mp4");
    entry.videos = std::vector<DayOneRawMedia>{media};
    document.entries.push_back(std::move(entry));
    QFile file(json);
    file.open(QIODevice::WriteOnly);
    file.write(document.toJson());
    return folder;
}

void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest the main thread goes without turning its event loop while the window's restore
// (JournalBackupService) reads a backup into a fresh store: max_stall_ms, and max_stall_cpu_ms.
void measureRestore(benchmark::State& state, const QString& backup, qint64 expectedEntries) {
    const auto service = JournalBackupService::standard();
    double stall = 0;
    double busiest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto container = freshStore(QStringLiteral("restore-target"));
        StallMeter meter("restore");
        // The meter counts from its first tick to its last: one before the restore starts, and one
        // after it has ended, so its first and last stretches are counted too.
        runEventLoopFor(5);
        state.ResumeTiming();
        const JournalBackupService::RestoreReport report =
            Harness::await(service->restoreJournal(backup, container, [](int, int) {}));
        state.PauseTiming();
        runEventLoopFor(5);
        stall = std::max(stall, meter.longestMs());
        busiest = std::max(busiest, meter.busiestCpuMs());
        if (report.failure || report.restored != expectedEntries || !report.unrestoredMedia.isEmpty())
            state.SkipWithError(
                report.failure.value_or(QStringLiteral("not everything was restored")).toStdString().c_str());
        container.reset();
        state.ResumeTiming();
    }
    state.counters["max_stall_ms"] = stall;
    // The main thread's own work in its busiest stretch: a stall longer than this was spent waiting
    // (for the disk, or for a processor on a busy machine).
    state.counters["max_stall_cpu_ms"] = busiest;
}

void BM_RestoreJournal(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    measureRestore(state, backupOfEntries(count), count);
    state.counters["entries_per_s"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RestoreVideo(benchmark::State& state) {
    measureRestore(state, backupOfVideo(static_cast<int>(state.range(0))), 1);
}

// Repeated, with the median reported: the machines these run on are shared.
BENCHMARK(BM_ImportDayOne)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
// The size at which the import's memory was measured at 822 MB before its entries were read
// one stretch at a time: once, its peak_extra_mb against its json_mb.
BENCHMARK(BM_ImportDayOne)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime();
BENCHMARK(BM_ExportJournal)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
// Once each: a restore is long, and the stall it is measured for is its longest.
BENCHMARK(BM_RestoreJournal)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime();
BENCHMARK(BM_RestoreVideo)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
