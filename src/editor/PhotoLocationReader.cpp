/*
 * Turns the start of a photo file into a position in signed degrees. The path overload opens the
 * file and passes it to the device overload, which hands the head to the Exif module and converts
 * latitude and longitude with signedDegrees. A failure at any step gives none, so a caller never
 * gets half a position.
 */
#include "editor/PhotoLocationReader.h"

#include "platform/ExifModule.h"

#include <QFile>

#include <cmath>

namespace PhotoLocationReader {

// Sums degrees, minutes / 60 and seconds / 3600: 48/1, 51/1, 30/1 gives 48 + 0.85 + 0.00833 =
// 48.85833, negated when the reference is the negative one. Parts after the third are ignored.
std::optional<double> signedDegrees(const std::vector<std::pair<qint64, qint64>>& parts,
                                    const QString& reference, const QString& negativeReference,
                                    double limit) {
    static const double scale[] = {1.0, 60.0, 3600.0};
    double value = 0;
    for (size_t i = 0; i < parts.size() && i < 3; ++i) {
        if (parts[i].second == 0)
            return std::nullopt;
        value += double(parts[i].first) / double(parts[i].second) / scale[i];
    }
    if (!std::isfinite(value) || std::fabs(value) > limit)
        return std::nullopt;
    return reference == negativeReference ? -value : value;
}

std::optional<Position> read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return read(file);
}

std::optional<Position> read(QIODevice& file) {
    if (!file.seek(0))
        return std::nullopt;
    const QByteArray head = file.read(readLimit);
    if (head.isEmpty())
        return std::nullopt;
    // Without the Exif reader's module no photo has a position.
    const ExifModule::Functions* exif = ExifModule::functions();
    if (!exif)
        return std::nullopt;
    const std::optional<ExifModule::PhotoGps> gps = exif->photoGps(head);
    if (!gps)
        return std::nullopt;
    const auto lat = signedDegrees(gps->latitude, gps->latitudeReference, QStringLiteral("S"), 90);
    const auto lon = signedDegrees(gps->longitude, gps->longitudeReference, QStringLiteral("W"), 180);
    if (!lat || !lon)
        return std::nullopt;
    return Position{*lat, *lon};
}

} // namespace PhotoLocationReader
