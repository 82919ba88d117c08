#pragma once

#include <QIODevice>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Reads the position a camera stored in a photo's Exif GPS fields, through exiv2 (in a module of
// its own, loaded with the first photo read).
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

// Only the first readLimit bytes are looked at: a camera writes the position near the start (a
// JPEG's in its first segment, a HEIF photo's beside its header), and the metadata parser spends
// time in proportion to what it is given: a huge file (a 2 GB file holding only a file-type box)
// costs no more than a photo.
inline constexpr qint64 readLimit = qint64(16) << 20;
std::optional<Position> read(const QString& path);
// The same for a file open for reading (read from its start; its position is left anywhere).
std::optional<Position> read(QIODevice& file);

// Degrees from degrees, minutes and seconds as the rationals are stored, and the reference.
// None when a denominator is zero or the result is out of range.
std::optional<double> signedDegrees(const std::vector<std::pair<qint64, qint64>>& parts,
                                    const QString& reference, const QString& negativeReference, double limit);

} // namespace PhotoLocationReader
