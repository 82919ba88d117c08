#include "editor/PhotoLocationReader.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <mutex>

namespace PhotoLocationReader {

namespace {

void muteLibraryLog() {
    static std::once_flag once;
    // exiv2 writes warnings about odd files to stderr; an odd photo is not worth a line.
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

std::optional<std::vector<std::pair<qint64, qint64>>> rationals(const Exiv2::ExifData& exif,
                                                                const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end())
        return std::nullopt;
    const Exiv2::TypeId type = it->typeId();
    if (type != Exiv2::unsignedRational && type != Exiv2::signedRational)
        return std::nullopt;
    const long count = it->count();
    if (count < 1 || count > 3)
        return std::nullopt;
    std::vector<std::pair<qint64, qint64>> parts;
    for (long i = 0; i < count; ++i) {
        const Exiv2::Rational r = it->toRational(i);
        parts.emplace_back(r.first, r.second);
    }
    return parts;
}

std::optional<QString> asciiText(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->typeId() != Exiv2::asciiString)
        return std::nullopt;
    QString text = QString::fromStdString(it->toString());
    // Stored with its terminating NUL, which some writers repeat.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

} // namespace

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
    muteLibraryLog();
    if (!file.seek(0))
        return std::nullopt;
    const QByteArray head = file.read(readLimit);
    if (head.isEmpty())
        return std::nullopt;
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(head.constData()),
                                               long(head.size()));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto latitude = rationals(exif, "Exif.GPSInfo.GPSLatitude");
        const auto longitude = rationals(exif, "Exif.GPSInfo.GPSLongitude");
        const auto latitudeRef = asciiText(exif, "Exif.GPSInfo.GPSLatitudeRef");
        const auto longitudeRef = asciiText(exif, "Exif.GPSInfo.GPSLongitudeRef");
        if (!latitude || !longitude || !latitudeRef || !longitudeRef)
            return std::nullopt;
        const auto lat = signedDegrees(*latitude, *latitudeRef, QStringLiteral("S"), 90);
        const auto lon = signedDegrees(*longitude, *longitudeRef, QStringLiteral("W"), 180);
        if (!lat || !lon)
            return std::nullopt;
        return Position{*lat, *lon};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace PhotoLocationReader
