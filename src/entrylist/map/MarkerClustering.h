#pragma once

#include <QList>
#include <QPointF>

// What the map draws at one zoom level: places whose markers would crowd each other on screen
// merge into one cluster marker that carries the sum of their entry counts.
struct MapMarker {
    QPointF world;       // where the marker stands, in Web-Mercator world units
    qint64 count = 0;    // entries at the place, summed over a cluster's places
    int placeCount = 0;  // how many places it stands for
    int firstPlace = -1; // the place that gathered the others
    bool isCluster() const { return placeCount > 1; }
};

namespace MarkerClustering {

// On-screen distance below which two markers merge.
inline constexpr double defaultRadiusPixels = 36.0;

// Greedy clustering in screen space, places taken in the order given: each place not yet taken
// gathers every free place within the radius of it and stands at their mean position. Positions
// are in world units, so the result depends on the zoom only: panning keeps the clusters.
// Expected linear time, through a grid of cells as wide as the radius; the working memory is kept
// per thread between calls, so zooming does not allocate it again.
QList<MapMarker> cluster(const QList<QPointF>& worldPositions, const QList<qint64>& counts, double zoom,
                         double radiusPixels = defaultRadiusPixels);

} // namespace MarkerClustering
