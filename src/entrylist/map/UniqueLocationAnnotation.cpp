#include "entrylist/map/UniqueLocationAnnotation.h"

#include <QHash>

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

} // namespace

namespace MapLocations {

QString locationKey(double latitude, double longitude) {
    // QString::number formats in the C locale, whatever the process locale says.
    return QString::number(latitude, 'f', 5) + QLatin1Char(',') + QString::number(longitude, 'f', 5);
}

QList<UniqueLocationAnnotation> group(const QList<MapEntryCoordinate>& entries) {
    QList<UniqueLocationAnnotation> groups;
    QHash<QString, qsizetype> indexByKey;
    indexByKey.reserve(entries.size());
    for (const MapEntryCoordinate& entry : entries) {
        // A place that is not a finite number cannot stand anywhere on the map.
        if (!entry.latitude || !entry.longitude || !std::isfinite(*entry.latitude) ||
            !std::isfinite(*entry.longitude))
            continue;
        QString key = locationKey(*entry.latitude, *entry.longitude);
        auto found = indexByKey.constFind(key);
        if (found == indexByKey.cend()) {
            indexByKey.insert(key, groups.size());
            groups.append({*entry.latitude, *entry.longitude, 1, std::move(key)});
            continue;
        }
        UniqueLocationAnnotation& marker = groups[found.value()];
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
