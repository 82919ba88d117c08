#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// Dates on the sync wire.
//
// Written: RFC 3339 in UTC to the whole second, "2024-03-01T09:30:00Z" (the fraction is cut off,
// so a moment before 1970 rounds down, like every other).
// Read, in this order, the first form that takes the whole text:
//   1. date-time with a fraction of a second and a zone ("Z" or "+hh:mm"/"-hh:mm")
//   2. "yyyy-MM-ddTHH:mm:ss.SSSSSSZ", in UTC
//   3. "yyyy-MM-ddTHH:mm:ss.SSSSSS", in the machine's time zone
//   4. date-time with a zone and no fraction
//   5. "yyyy-MM-ddTHH:mm:ss", in the machine's time zone
// Fractions are kept to the millisecond, like the store keeps them; the fixed-width forms accept
// fractions of any length, as the platform's pattern reader does. A text whose moment, once its
// zone is applied, falls outside the years 0001 to 9999 in UTC is not read: everything read can
// be written back in the same form.
namespace SyncDateCoding {

QByteArray format(const QDateTime& date);
// Appends format(date) to `out` (the payload writer formats thousands of dates).
void appendFormatted(QByteArray& out, qint64 millisecondsSince1970);

std::optional<QDateTime> parse(const QString& text);

} // namespace SyncDateCoding
