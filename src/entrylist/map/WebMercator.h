#pragma once

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <numbers>

// The spherical Web-Mercator projection used by the journal map, in "world" units: the whole
// world is the unit square, x from 0 (180° W) to 1 (180° E), y from 0 (85.05° N) to 1
// (85.05° S). A view draws the world at 256 · 2^zoom pixels per unit.
namespace WebMercator {

// Beyond this latitude the projection runs off to infinity; the square stops here.
inline constexpr double maxLatitude = 85.05112878;
inline constexpr double tileSize = 256.0;

inline double worldX(double longitude) {
    return (longitude + 180.0) / 360.0;
}

inline double worldY(double latitude) {
    const double clamped = std::clamp(latitude, -maxLatitude, maxLatitude);
    const double radians = clamped * std::numbers::pi / 180.0;
    return (1.0 - std::log(std::tan(radians) + 1.0 / std::cos(radians)) / std::numbers::pi) / 2.0;
}

inline QPointF toWorld(double latitude, double longitude) {
    return {worldX(longitude), worldY(latitude)};
}

inline double longitude(double worldX) {
    return worldX * 360.0 - 180.0;
}

inline double latitude(double worldY) {
    const double n = std::numbers::pi * (1.0 - 2.0 * worldY);
    return std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
}

// Pixels per world unit at a zoom level.
inline double scaleForZoom(double zoom) {
    return tileSize * std::exp2(zoom);
}

} // namespace WebMercator
