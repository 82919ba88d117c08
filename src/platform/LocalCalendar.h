#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <optional>

// Calendar arithmetic in the user's calendar (Gregorian, the system time zone) that Qt leaves
// open: placing a time of day on a given day when the clocks change that day.
namespace LocalCalendar {

// The instant at which `day` shows `time` on the clock of `zone`. When the clocks skip that
// time (the spring change), the first instant after the gap; when they show it twice (the
// autumn change), the earlier of the two. None when the day or time is invalid.
//
// Worked out from the zone's offsets and transitions around the day, since QDateTime picks
// neither of these for a skipped or repeated local time.
std::optional<QDateTime> dateBySettingTime(const QDate& day, const QTime& time,
                                           const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace LocalCalendar
