#include "entrylist/map/UniqueLocationAnnotation.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The two halves of a key as whole numbers, for grouping without writing text.
struct NumericKey {
    qint64 latitude;
    qint64 longitude;
    friend bool operator==(const NumericKey&, const NumericKey&) = default;
};

size_t qHash(const NumericKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.latitude, key.longitude);
}

} // namespace

namespace MapLocations {

QString fixedFive(double value) {
    // std::to_chars writes the C locale's way, whatever the process or Qt locale says, and
    // rounds the exact binary value to the nearest, ties to even, as printf's "%.5f" does.
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 5);
    if (written.ec != std::errc())
        return QString();
    return QString::fromLatin1(text, written.ptr - text);
}

std::optional<qint64> fixedFiveDigits(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double magnitude = std::abs(value);
    // The scaled value and its rounding error: together exactly |value| · 10^5.
    const double scaled = magnitude * 1e5;
    if (scaled >= 0x1p52)
        return std::nullopt;
    const double error = std::fma(magnitude, 1e5, -scaled);
    double whole = std::floor(scaled);
    const double fraction = scaled - whole; // exact below 2^52
    // The error is below half a unit of the last place, so it decides only an apparent tie.
    bool up = fraction > 0.5;
    if (fraction == 0.5)
        up = error > 0 || (error == 0 && std::fmod(whole, 2.0) != 0);
    if (up)
        whole += 1;
    // The sign is kept apart from the digits: "-0.00000" is not "0.00000".
    return (qint64(whole) << 1) | (std::signbit(value) ? 1 : 0);
}

QString locationKey(double latitude, double longitude) {
    return fixedFive(latitude) + QLatin1Char(',') + fixedFive(longitude);
}

QList<UniqueLocationAnnotation> group(const QList<MapEntryCoordinate>& entries) {
    QList<UniqueLocationAnnotation> groups;
    // Whole-number keys for ordinary coordinates; the text itself for anything too large.
    QHash<NumericKey, qsizetype> indexByNumber;
    QHash<QString, qsizetype> indexByText;
    indexByNumber.reserve(entries.size());
    for (const MapEntryCoordinate& entry : entries) {
        // A place that is not a finite number cannot stand anywhere on the map.
        if (!entry.latitude || !entry.longitude || !std::isfinite(*entry.latitude) ||
            !std::isfinite(*entry.longitude))
            continue;
        const auto latitudeDigits = fixedFiveDigits(*entry.latitude);
        const auto longitudeDigits = fixedFiveDigits(*entry.longitude);
        qsizetype* index = nullptr;
        if (latitudeDigits && longitudeDigits) {
            const NumericKey key{*latitudeDigits, *longitudeDigits};
            auto found = indexByNumber.find(key);
            if (found == indexByNumber.end())
                indexByNumber.insert(key, groups.size());
            else
                index = &found.value();
        } else {
            const QString key = locationKey(*entry.latitude, *entry.longitude);
            auto found = indexByText.find(key);
            if (found == indexByText.end())
                indexByText.insert(key, groups.size());
            else
                index = &found.value();
        }
        if (!index) {
            groups.append(
                {*entry.latitude, *entry.longitude, 1, locationKey(*entry.latitude, *entry.longitude)});
            continue;
        }
        UniqueLocationAnnotation& marker = groups[*index];
        marker.latitude = *entry.latitude;
        marker.longitude = *entry.longitude;
        ++marker.count;
    }
    return groups;
}

QColor markerColorFromHex(const QString& text) {
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('#'));
    if (digits.size() == 6)
        digits += QStringLiteral("FF");
    qsizetype position = 0;
    if (digits.size() > 2 && digits.at(0) == QLatin1Char('0') &&
        (digits.at(1) == QLatin1Char('x') || digits.at(1) == QLatin1Char('X')) && hexDigit(digits.at(2)) >= 0)
        position = 2;
    quint64 value = 0;
    bool overflow = false;
    for (; position < digits.size(); ++position) {
        const int digit = hexDigit(digits.at(position));
        if (digit < 0)
            break;
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            overflow = true;
        value = (value << 4) | quint64(digit);
    }
    // Too many digits read as the largest number, as a hexadecimal scanner saturates.
    if (overflow)
        value = std::numeric_limits<quint64>::max();
    const auto rgba = quint32(value & 0xffffffffu);
    return QColor(int((rgba >> 24) & 0xff), int((rgba >> 16) & 0xff), int((rgba >> 8) & 0xff),
                  int(rgba & 0xff));
}

} // namespace MapLocations
