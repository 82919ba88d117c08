/*
 * Decides whether an instant falls on a given month and day by a binary search over precomputed
 * spans, one list for all years concerned. The list is built either for a whole range of years or
 * for the years around given instants, and does not change afterwards. The local date is worked
 * out just for instants inside a span but outside its sure part.
 */
#include "platform/SameDayMatcher.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

// Beyond this many local years between the first and the last instant, the day's spans are made
// for the years the instants fall in rather than for every year between them.
constexpr int maxListedYears = 400;

// Counts both ends: 2000 to 2024 gives 25, and -1 to 1 gives 2.
int yearsFromTo(int first, int last) {
    return last - first - (first < 0 && last > 0 ? 1 : 0) + 1; // there is no year 0
}

} // namespace

SameDayMatcher::SameDayMatcher(int month, int day, std::vector<LocalCalendar::DaySpan> days,
                               const QTimeZone& zone)
    : m_month(month), m_day(day), m_zone(zone), m_days(std::move(days)) {}

std::optional<SameDayMatcher> SameDayMatcher::between(int month, int day, qint64 earliest, qint64 latest,
                                                      const QTimeZone& zone) {
    const int first = LocalCalendar::dateOfMilliseconds(earliest, zone).year();
    const int last = LocalCalendar::dateOfMilliseconds(latest, zone).year();
    // 1601 to 2000 is 400 years and is still listed; 1600 to 2000 is 401 and gives none.
    if (yearsFromTo(first, last) > maxListedYears)
        return std::nullopt;
    return SameDayMatcher(month, day, LocalCalendar::sameDayEachYear(month, day, first, last, zone), zone);
}

SameDayMatcher::SameDayMatcher(int month, int day, const std::vector<qint64>& instants, const QTimeZone& zone)
    : m_month(month), m_day(day), m_zone(zone) {
    // The set drops duplicates and sorts the years, which keeps m_days ascending as the binary
    // search needs.
    std::set<int> years;
    for (qint64 instant : instants) {
        const int year = LocalCalendar::utcYear(instant);
        // The UTC year can differ from the local one near New Year, so both neighbours are taken
        // too: 2024 adds 2023, 2024 and 2025.
        years.insert({LocalCalendar::yearBefore(year), year, LocalCalendar::yearAfter(year)});
    }
    for (int year : years) {
        const auto one = LocalCalendar::sameDayEachYear(month, day, year, year, zone);
        m_days.insert(m_days.end(), one.begin(), one.end());
    }
}

bool SameDayMatcher::matches(qint64 instant) const {
    // Finds the first span starting after the instant; the one before it is the only candidate.
    // With starts 100 and 200, instant 150 is checked against the span from 100.
    auto after = std::upper_bound(m_days.begin(), m_days.end(), instant,
                                  [](qint64 value, const auto& span) { return value < span.start; });
    if (after == m_days.begin())
        return false;
    const LocalCalendar::DaySpan& span = *std::prev(after);
    const bool sure = instant >= span.sureStart && instant < span.sureEnd;
    return instant < span.end && (sure || LocalCalendar::isOnMonthDay(instant, m_month, m_day, m_zone));
}
