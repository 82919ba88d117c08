#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// One marker of the journal map: every entry whose coordinates read the same with five decimal
// places stands at one place, and the marker counts them.
struct UniqueLocationAnnotation {
    double latitude = 0;
    double longitude = 0;
    qint64 count = 1;
    QString locationKey;

    friend bool operator==(const UniqueLocationAnnotation&, const UniqueLocationAnnotation&) = default;
};

// One geotagged entry as the map's query reads it.
struct MapEntryCoordinate {
    std::optional<double> latitude;
    std::optional<double> longitude;
};

namespace MapLocations {

// "<latitude>,<longitude>", each with five decimal places and a minus sign when negative:
// -33.856784, 151.215297 gives "-33.85678,151.21530". Written the same whatever the user's
// locale (never a decimal comma).
QString locationKey(double latitude, double longitude);

// One number with five decimal places, as printf's "%.5f" writes it in the C locale: the exact
// binary value rounded to the nearest, ties to even.
QString fixedFive(double value);
// The digits fixedFive writes, as one whole number (decimal point dropped), shifted left by one
// with the sign in the lowest bit; equal exactly when fixedFive's texts are equal. None for a
// value too large for it (or not finite).
std::optional<qint64> fixedFiveDigits(double value);

// The markers of a list of entries, in the order their places first appear: entries without
// both coordinates (or with one that is not a finite number) are skipped; a marker stands where the last of
// its entries stands and counts all of them. One pass with a hash.
QList<UniqueLocationAnnotation> group(const QList<MapEntryCoordinate>& entries);

// The marker colour of a journal's colour text: spaces and line breaks at both ends and every
// "#" removed; six characters get "FF" appended; then the longest run of hexadecimal digits at
// the start (after an optional "0x") is the number, 0 without any, and its lowest 32 bits are
// red, green, blue and alpha from high to low. So "#RRGGBB" is opaque, "#RRGGBBAA" carries its
// alpha last, and a text without digits is fully transparent. (The shared colour reading of
// journal colours differs for anything but six digits; journal colours always have six.)
QColor markerColorFromHex(const QString& text);

} // namespace MapLocations
