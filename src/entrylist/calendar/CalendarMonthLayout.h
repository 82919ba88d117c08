#pragma once

#include "navigation/EntryListDTO.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The calendar's month arithmetic in the user's calendar (Gregorian, local time), Sunday-first
// whatever the locale's first weekday is.
namespace CalendarMonthLayout {

// The weekday labels, always these English abbreviations, Sunday first.
const QStringList& daysOfWeek();

// The cells of one month's grid: a blank (none) for each weekday before the 1st, then every day
// of the month. No blanks follow the last day. A month starting on a Saturday has six blanks;
// an invalid date gives no cells.
QList<std::optional<QDate>> monthGrid(const QDate& dayInMonth);

// "<year>-<month>" without leading zeros: "2024-3" for March 2024.
QString monthID(const QDate& date);

// The local day of a moment, the key of the day buckets.
QDate dayKey(const QDateTime& moment);

// The first day of the month of a date.
QDate monthStart(const QDate& date);

// The month identifier of the first row whose entry id is `selected`; none when nothing is
// selected or no shown row has it.
std::optional<QString> selectedMonthID(const EntryListRows& rows, const std::optional<QUuid>& selected);

} // namespace CalendarMonthLayout
