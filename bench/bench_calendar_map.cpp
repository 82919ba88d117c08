// The journal map's grouping of geotagged entries into places plus the clustering of the places
// at one zoom level, and the calendar's sorting of rows into days, each at two sizes so that
// their ratio shows how they grow.
#include "entrylist/calendar/CalendarDayBuckets.h"
#include "entrylist/map/MarkerClustering.h"
#include "entrylist/map/UniqueLocationAnnotation.h"
#include "entrylist/map/WebMercator.h"
#include "navigation/EntryListDTO.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

double between(QRandomGenerator& random, double low, double high) {
    return low + random.generateDouble() * (high - low);
}

// Entries written at a few thousand places around the world, several at each (home, work,
// trips), with a metre or two of scatter, as a phone records them.
QList<MapEntryCoordinate> geotaggedEntries(int count) {
    QRandomGenerator random(20240305);
    QList<QPair<double, double>> places;
    for (int i = 0; i < 3000; ++i)
        places.append({between(random, -55.0, 70.0), between(random, -180.0, 180.0)});
    QList<MapEntryCoordinate> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A third of all entries at a handful of everyday places.
        const auto& place =
            places.at(i % 3 == 0 ? int(random.bounded(5)) : int(random.bounded(places.size())));
        entries.append(MapEntryCoordinate{place.first + between(random, -0.00002, 0.00002),
                                          place.second + between(random, -0.00002, 0.00002)});
    }
    return entries;
}

void groupAndCluster(benchmark::State& state) {
    const auto entries = geotaggedEntries(int(state.range(0)));
    const double zoom = double(state.range(1));
    qsizetype markers = 0;
    for (auto _ : state) {
        const QList<UniqueLocationAnnotation> groups = MapLocations::group(entries);
        QList<QPointF> positions;
        QList<qint64> counts;
        positions.reserve(groups.size());
        counts.reserve(groups.size());
        for (const auto& group : groups) {
            positions.append(WebMercator::toWorld(group.latitude, group.longitude));
            counts.append(group.count);
        }
        const auto clustered = MarkerClustering::cluster(positions, counts, zoom);
        markers = clustered.size();
        benchmark::DoNotOptimize(markers);
    }
    state.counters["markers"] = double(markers);
}

EntryListRows calendarRows(int count) {
    QRandomGenerator random(42);
    EntryListRows rows;
    rows.reserve(count);
    // About three entries a day, newest first, as the entry column hands them over.
    QDateTime moment(QDate(2025, 6, 1), QTime(21, 0));
    for (int i = 0; i < count; ++i) {
        auto row = std::make_shared<EntryListDTO>();
        row->uuid = QUuid::createUuid();
        row->creationDate = moment;
        rows.append(std::move(row));
        moment = moment.addSecs(-qint64(random.bounded(2 * 3600, 14 * 3600)));
    }
    return rows;
}

void bucketByDay(benchmark::State& state) {
    const EntryListRows rows = calendarRows(int(state.range(0)));
    for (auto _ : state) {
        const auto buckets = CalendarDayBuckets::bucketEntriesByDay(rows, QDate(2025, 6, 1));
        benchmark::DoNotOptimize(buckets.monthsToDisplay.size());
    }
}

BENCHMARK(groupAndCluster)
    ->Name("map group + cluster (entries, zoom)")
    ->Args({20000, 2})
    ->Args({40000, 2})
    ->Args({20000, 6})
    ->Args({40000, 6})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bucketByDay)
    ->Name("calendar bucketEntriesByDay (rows)")
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process, as a long-running program's allocator does once warmed
    // up: otherwise glibc hands the large buffers back to the kernel after each iteration and
    // every iteration pays page faults for the same memory, which on a shared machine measures
    // its load rather than this code.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
