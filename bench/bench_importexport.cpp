// Day One import and journal backup at 10,000 and 20,000 entries (and the import once at 100,000),
// on generated data without media files. Besides time, each reports entries per second, the longest stretch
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

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <map>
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

// One store per size, built once: entries with two tags and a media record each.
std::shared_ptr<ModelContainer> storeWithJournal(int count) {
    static std::map<int, std::shared_ptr<ModelContainer>> stores;
    auto& container = stores[count];
    AppPaths::setRootOverride(
        QDir(workFolder().path()).filePath(QStringLiteral("export-store-%1").arg(count)));
    if (container)
        return container;
    QDir().mkpath(AppPaths::dataDirectory());
    container = ModelContainer::open(AppPaths::storeFilePath());
    ModelContext& context = container->mainContext();
    auto journal = Journal::make(QStringLiteral("Big"), QStringLiteral("#007AFF"), std::nullopt, 0);
    context.insert(journal);
    std::vector<std::shared_ptr<Tag>> tags;
    for (int t = 0; t < 50; ++t)
        tags.push_back(Tag::findOrCreate(context, QStringLiteral("Tag %1").arg(t)));
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        auto entry =
            JournalEntry::make(QStringLiteral("Day %1").arg(i),
                               QStringLiteral("Woke early. Walked to the harbour and watched the boats "
                                              "come in. ![](photo-%1.jpeg)")
                                   .arg(i),
                               start.addSecs(i * 3600), std::nullopt, nullptr);
        entry->setJournal(journal);
        entry->setLatitude(48.8566);
        entry->setLongitude(2.3522);
        entry->setMoodRaw(QStringLiteral("good"));
        entry->setTags({tags[static_cast<size_t>(i % 50)], tags[static_cast<size_t>((i + 1) % 50)]});
        entry->appendAttachment(
            Attachment::make(QStringLiteral("photo-%1.jpeg").arg(i), AttachmentType::photo));
        if (i % 1000 == 999)
            context.save();
    }
    context.save();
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
