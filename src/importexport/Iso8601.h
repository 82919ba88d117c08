#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The date text of Day One exports and journal backups: ISO 8601 internet date-time.
namespace Iso8601 {

// Reads "2024-03-01T08:15:30.250Z" (fractional seconds, any number of digits) or
// "2024-03-01T08:15:30Z"; the zone is "Z" or an offset "+01:00" / "+0100". Gives the moment in
// UTC, at millisecond precision, or none when the text has neither form (a date without a time,
// a time without a zone, impossible values) or its moment lies outside the years 0001 to 9999 in
// UTC ("0001-01-01T00:30:00+01:00"), which no backup could hold.
std::optional<QDateTime> parseInternetDateTime(const QString& text);

// The backup form: UTC with milliseconds, "2024-03-01T08:15:30.250Z".
QString formatInternetDateTime(const QDateTime& moment);

} // namespace Iso8601
