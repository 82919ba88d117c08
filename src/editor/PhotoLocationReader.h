#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Reads the position a camera stored in a photo's Exif GPS fields, through exiv2.
//
// Latitude and longitude must both be there as rationals (degrees, minutes, seconds; one to
// three of them), with their references as text; anything missing, malformed, out of range or
// unreadable gives none. The value is negated when its reference is exactly "S" or "W".
// Blocking file I/O: call it on a worker thread.
namespace PhotoLocationReader {

struct Position {
    double latitude = 0;
    double longitude = 0;
};

std::optional<Position> read(const QString& path);

// Degrees from degrees, minutes and seconds as the rationals are stored, and the reference.
// None when a denominator is zero or the result is out of range.
std::optional<double> signedDegrees(const std::vector<std::pair<qint64, qint64>>& parts,
                                    const QString& reference, const QString& negativeReference, double limit);

} // namespace PhotoLocationReader
