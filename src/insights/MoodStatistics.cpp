/*
 * Turns a year's mood map into figures and texts, keeping no state between calls. The top mood and
 * the distribution share one tally per mood, and the distribution's entries then supply the
 * percentage, help text and segment widths. The streak also looks beyond the map, into the run of
 * days before the year.
 */
#include "insights/MoodStatistics.h"

#include "platform/CountText.h"
#include "platform/DateStyle.h"
#include "platform/LocalCalendar.h"
#include "ui/MoodStyle.h"

#include <array>
#include <cmath>

namespace {

// Days per mood, indexed in declaration order.
std::array<int, 5> countByMood(const MoodMap& moodMap) {
    // One slot per mood: a mood added to the declaration needs a larger array here, or its index
    // runs past the end.
    std::array<int, 5> counts{};
    for (const DayMoodDTO& record : moodMap)
        ++counts[std::size_t(MoodRaw::allCases().indexOf(record.mood))];
    return counts;
}

} // namespace

namespace MoodStatistics {

std::optional<Mood> mostFrequentMood(const MoodMap& moodMap) {
    if (moodMap.isEmpty())
        return std::nullopt;
    const std::array<int, 5> tally = countByMood(moodMap);
    std::size_t top = 0;
    for (std::size_t i = 1; i < tally.size(); ++i) {
        // With a tally of 2, 3, 0, 3, 1 index 1 stays on top, since the later 3 is not greater.
        if (tally[i] > tally[top])
            top = i;
    }
    return MoodRaw::allCases().at(qsizetype(top));
}

int moodStreak(const MoodMap& moodMap, const QSet<QDate>& earlierRun, const QDate& today) {
    const auto hasMood = [&](const QDate& day) { return moodMap.contains(day) || earlierRun.contains(day); };
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The day before, passing over a day the zone's clocks never showed.
    const auto dayBefore = [&](const QDate& day) {
        const QDate before = day.addDays(-1);
        // A day without a mood ends the streak unless the zone skipped it: Samoa had no 30
        // December 2011, so the step back from the 31st lands on the 29th.
        if (before.isValid() && !hasMood(before) && !LocalCalendar::dayExists(before, zone))
            return before.addDays(-1);
        return before;
    };
    QDate day = today;
    if (!day.isValid())
        return 0;
    if (!hasMood(day)) {
        day = dayBefore(day);
        if (!day.isValid())
            return 0;
    }
    int count = 0;
    // On 2 January without a mood, with 1 January in the map and 31 and 30 December in the earlier
    // run, the count is 3.
    while (hasMood(day)) {
        ++count;
        day = dayBefore(day);
        if (!day.isValid())
            break;
    }
    return count;
}

QList<DistributionEntry> distributionEntries(const MoodMap& moodMap) {
    QList<DistributionEntry> entries;
    const qsizetype total = moodMap.size();
    if (total == 0)
        return entries;
    const std::array<int, 5> counts = countByMood(moodMap);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0)
            entries.append(
                {MoodRaw::allCases().at(qsizetype(i)), counts[i], double(counts[i]) / double(total)});
    }
    return entries;
}

int truncatedPercentage(double fraction) {
    // Three equal thirds give 33 each, so the shown shares can add up to 99.
    return int(std::trunc(fraction * 100.0));
}

QString segmentHelpText(const DistributionEntry& entry) {
    return QStringLiteral("%1: %2 (%3%)")
        .arg(MoodStyle::name(entry.mood),
             countText(entry.count, QStringLiteral("day"), QStringLiteral("days")))
        .arg(truncatedPercentage(entry.fraction));
}

QList<double> segmentWidths(const QList<DistributionEntry>& entries, double offered) {
    QList<double> widths;
    widths.reserve(entries.size());
    // With 100 offered, shares of 0.99 and 0.01 give widths of 99 and 2, together 101.
    for (const DistributionEntry& entry : entries)
        widths.append(std::max(2.0, offered * entry.fraction));
    return widths;
}

QList<QDate> monthDays(int year, int monthIndex) {
    QList<QDate> days;
    const QDate first(year, monthIndex, 1);
    if (!first.isValid())
        return days;
    for (int d = 0; d < first.daysInMonth(); ++d)
        days.append(first.addDays(d));
    return days;
}

QString dayHelpText(const QDate& day, const DayMoodDTO* record) {
    return DateStyle::abbreviated(day) + QStringLiteral(": ") +
           (record ? MoodStyle::name(record->mood) : QStringLiteral("No mood logged"));
}

} // namespace MoodStatistics
