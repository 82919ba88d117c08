#pragma once

#include "platform/LocalCalendar.h"

#include <QTimeZone>

#include <optional>
#include <vector>

// Whether instants fall on one month and day in any year, local time ("this day in history"), for
// many instants at once (every entry of a library): each is looked up among the day's spans of
// the years it may fall in, and only one near a span's edge where a clock goes back over midnight
// has its local date worked out. The days are those LocalCalendar::sameDayEachYear lists.
class SameDayMatcher {
public:
    // For instants from `earliest` to `latest`, by the day of each local year between them; none
    // when they span too many years for that (then make it from the instants themselves).
    static std::optional<SameDayMatcher> between(int month, int day, qint64 earliest, qint64 latest,
                                                 const QTimeZone& zone);
    // For these instants, by the day of the years they fall in and of the years beside them.
    SameDayMatcher(int month, int day, const std::vector<qint64>& instants, const QTimeZone& zone);

    bool matches(qint64 instant) const;

private:
    SameDayMatcher(int month, int day, std::vector<LocalCalendar::DaySpan> days, const QTimeZone& zone);

    int m_month;
    int m_day;
    QTimeZone m_zone;
    std::vector<LocalCalendar::DaySpan> m_days; // ascending
};
