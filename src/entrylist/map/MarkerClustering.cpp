/*
 * Merges places that lie close together at a given zoom into markers. Places are first binned into
 * square cells one radius wide and sorted by cell, so that a search around a place needs to look
 * at its own cell and the eight around it only. A single pass in input order then lets each free
 * place gather its free neighbours, which makes the result depend on the order of the places.
 */
#include "entrylist/map/MarkerClustering.h"

#include "entrylist/map/WebMercator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace MarkerClustering {

namespace {

// Packs the column into the high half and the row into the low half. Narrowing the row first keeps
// a negative one, such as -1 beside the top edge, from spilling into the column bits.
quint64 cellKey(qint64 column, qint64 row) {
    return (quint64(column) << 32) ^ quint64(quint32(row));
}

} // namespace

QList<MapMarker> cluster(const QList<QPointF>& worldPositions, const QList<qint64>& counts, double zoom,
                         double radiusPixels) {
    const qsizetype n = worldPositions.size();
    QList<MapMarker> markers;
    if (n == 0)
        return markers;
    // The pixel radius in world units; it halves with each zoom step, so clusters split as the map
    // zooms in.
    const double radius = radiusPixels / WebMercator::scaleForZoom(zoom);
    const double radiusSquared = radius * radius;

    // Places sorted by grid cell, so a cell's places are one run of the sorted list.
    const auto size = static_cast<size_t>(n);
    thread_local std::vector<qint64> columns;
    thread_local std::vector<qint64> rows;
    thread_local std::vector<std::pair<quint64, int>> byCell;
    thread_local std::vector<bool> taken;
    columns.resize(size);
    rows.resize(size);
    byCell.resize(size);
    taken.assign(size, false);
    for (qsizetype i = 0; i < n; ++i) {
        columns[size_t(i)] = qint64(std::floor(worldPositions[i].x() / radius));
        rows[size_t(i)] = qint64(std::floor(worldPositions[i].y() / radius));
        byCell[size_t(i)] = {cellKey(columns[size_t(i)], rows[size_t(i)]), int(i)};
    }
    std::sort(byCell.begin(), byCell.end());
    auto cellRun = [&](qint64 column, qint64 row) {
        const quint64 key = cellKey(column, row);
        // Indexes start at 0, so -1 sorts before every entry of the cell and the search lands on
        // its first one.
        auto first = std::lower_bound(byCell.begin(), byCell.end(), std::pair<quint64, int>(key, -1));
        auto last = first;
        while (last != byCell.end() && last->first == key)
            ++last;
        return std::pair(first, last);
    };

    for (qsizetype i = 0; i < n; ++i) {
        if (taken[size_t(i)])
            continue;
        // Marked before the search, which also visits the seed's own cell and would otherwise
        // count it twice.
        taken[size_t(i)] = true;
        MapMarker marker;
        marker.firstPlace = int(i);
        marker.placeCount = 1;
        // A place without a matching count stands for one entry.
        marker.count = counts.value(i, 1);
        const QPointF seed = worldPositions[i];
        double sumX = seed.x();
        double sumY = seed.y();
        for (qint64 dc = -1; dc <= 1; ++dc) {
            for (qint64 dr = -1; dr <= 1; ++dr) {
                auto [first, last] = cellRun(columns[size_t(i)] + dc, rows[size_t(i)] + dr);
                for (auto it = first; it != last; ++it) {
                    const int j = it->second;
                    if (taken[size_t(j)])
                        continue;
                    // Measured from the seed, not from the moving mean, so a cluster cannot creep
                    // along a chain of places.
                    const QPointF d = worldPositions[j] - seed;
                    if (d.x() * d.x() + d.y() * d.y() > radiusSquared)
                        continue;
                    taken[size_t(j)] = true;
                    ++marker.placeCount;
                    marker.count += counts.value(j, 1);
                    sumX += worldPositions[j].x();
                    sumY += worldPositions[j].y();
                }
            }
        }
        marker.world = QPointF(sumX / marker.placeCount, sumY / marker.placeCount);
        markers.append(std::move(marker));
    }
    return markers;
}

} // namespace MarkerClustering
