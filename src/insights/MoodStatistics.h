#pragma once

#include "insights/DayMoodDTO.h"

#include <QColor>
#include <QList>
#include <QSet>

#include <optional>

// The figures, colours and texts the mood review derives from a year's mood map.
namespace MoodStatistics {

// The mood of the most days; on equal counts the earlier mood in declaration order. None for
// an empty map.
std::optional<Mood> mostFrequentMood(const MoodMap& moodMap);

// Days in a row with a mood, counted back from today, or from yesterday when today has none
// yet. Days of the loaded year are read from the map, earlier days from `earlierRun`.
int moodStreak(const MoodMap& moodMap, const QSet<QDate>& earlierRun, const QDate& today);

// One mood's share of the recorded days.
struct DistributionEntry {
    Mood mood;
    int count;       // days with this mood, at least 1
    double fraction; // count / days recorded
};
// The moods that occur, in declaration order.
QList<DistributionEntry> distributionEntries(const MoodMap& moodMap);
// The share in whole percent, truncated toward zero (29 of 100 in double precision gives 28).
int truncatedPercentage(double fraction);
// "Good: 12 days (30%)".
QString segmentHelpText(const DistributionEntry& entry);
// Each segment's width: its share of `offered`, never under 2. Not evened out, so a raised
// segment makes the row wider than offered.
QList<double> segmentWidths(const QList<DistributionEntry>& entries, double offered);

// Every day of a month, the 1st first; empty for a month the calendar cannot name.
QList<QDate> monthDays(int year, int monthIndex);
// The tooltip of a day square: the abbreviated date, ": ", then the mood ("Epic") or
// "No mood logged".
QString dayHelpText(const QDate& day, const DayMoodDTO* record);

} // namespace MoodStatistics
