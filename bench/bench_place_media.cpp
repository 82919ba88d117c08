// Place lookups and media import.
//
// - Reverse geocoding through the gazetteer's index against a scan of every city, at the same
//   random points (compare the two times: the index should be at least 50 times faster).
// - Importing one 1 GiB video: how far the resident memory rises above what the process held
//   before (peak_extra_mb; the copy is streamed, so this should stay within 32 MiB).
// - Importing 20 camera-sized photos into an entry: the longest stretch the main thread went
//   without running its event loop (max_stall_ms; at most 50 ms).
#include "editor/MediaImporter.h"
#include "platform/AppPaths.h"
#include "platform/Gazetteer.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/BenchEnvironment.h"
#include "support/BenchMeters.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

std::vector<std::pair<double, double>> randomPoints(int count) {
    QRandomGenerator random(7);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(random.bounded(150.0) - 60.0, random.bounded(360.0) - 180.0);
    return points;
}

void BM_ReverseGeocode_Index(benchmark::State& state) {
    Gazetteer& gazetteer = Gazetteer::shared();
    gazetteer.cityCount(); // the index is built before the clock runs
    const auto points = randomPoints(1000);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [lat, lon] = points[i++ % points.size()];
        benchmark::DoNotOptimize(gazetteer.nearestCityIndex(lat, lon));
    }
}
BENCHMARK(BM_ReverseGeocode_Index)->Unit(benchmark::kMicrosecond);

void BM_ReverseGeocode_LinearScan(benchmark::State& state) {
    Gazetteer& gazetteer = Gazetteer::shared();
    gazetteer.cityCount();
    const auto points = randomPoints(1000);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [lat, lon] = points[i++ % points.size()];
        benchmark::DoNotOptimize(gazetteer.nearestCityIndexByScan(lat, lon));
    }
}
BENCHMARK(BM_ReverseGeocode_LinearScan)->Unit(benchmark::kMicrosecond);

struct Store {
    BenchDataFolder folder;
    std::shared_ptr<ModelContainer> container = ModelContainer::open(AppPaths::storeFilePath());
    std::shared_ptr<JournalEntry> entry;

    Store() {
        auto journal = Journal::make(QStringLiteral("Bench"), QStringLiteral("#007AFF"), QString(), 0);
        container->mainContext().insert(journal);
        entry = JournalEntry::make(QStringLiteral("Media"), QString(), QDateTime::currentDateTime(),
                                   std::nullopt, journal);
        container->mainContext().insert(entry);
        container->mainContext().save();
    }
};

// Runs one import to its end on the main thread's event loop, measuring stalls meanwhile.
double importAndMeasureStall(MediaImporter& importer, const QStringList& paths, Store& store) {
    bool done = false;
    MediaImporter::Host host;
    host.notifyEntryChanged = [&](const std::shared_ptr<JournalEntry>&) { done = true; };
    StallMeter meter;
    QCoro::Task<> task = importer.importMedia(paths, store.entry, store.container->mainContext(), host);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return meter.longestMs();
}

void BM_ImportOneGiBVideo(benchmark::State& state) {
    QTemporaryDir source;
    const QString path = source.filePath(QStringLiteral("long.mov"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 1024; ++i)
            file.write(block);
    }
    double peak = 0;
    for (auto _ : state) {
        Store store;
        MediaImporter importer(Gazetteer::shared());
        const double before = BenchMeters::statusMiB("VmRSS");
        BenchMeters::resetPeakResident();
        importAndMeasureStall(importer, {path}, store);
        peak = std::max(peak, BenchMeters::statusMiB("VmHWM") - before);
    }
    state.counters["peak_extra_mb"] = peak;
}
BENCHMARK(BM_ImportOneGiBVideo)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportTwentyPhotos(benchmark::State& state) {
    QTemporaryDir source;
    QStringList paths;
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7) & 255, (y * 3) & 255, ((x ^ y) * 13) & 255);
    }
    for (int i = 0; i < 20; ++i) {
        const QString path = source.filePath(QStringLiteral("IMG_%1.JPG").arg(i));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(92);
        writer.write(image);
        paths << path;
    }
    double stall = 0;
    for (auto _ : state) {
        Store store;
        MediaImporter importer(Gazetteer::shared());
        stall = std::max(stall, importAndMeasureStall(importer, paths, store));
    }
    state.counters["max_stall_ms"] = stall;
}
BENCHMARK(BM_ImportTwentyPhotos)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
