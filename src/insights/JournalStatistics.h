#pragma once

#include "navigation/EntryListDTO.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The figures of one journal's statistics page, computed from the journal's cached entry-list
// rows (never from the store): words, attachments, writing streaks and the most used tags.
namespace JournalStatistics {

// The row values the figures are made of, copied on the main thread for a worker.
struct EntrySnapshot {
    QDateTime date;
    qint64 wordCount = 0;
    qint64 photoCount = 0; // attachments of every type
    QStringList tagNames;
};

using TagCounts = std::vector<std::pair<QString, qint64>>;

struct Figures {
    qint64 totalWords = 0;
    qint64 totalPhotos = 0;
    qint64 currentStreak = 0;
    qint64 longestStreak = 0;
    TagCounts topTags; // at most 25, most used first, equal counts by name
    friend bool operator==(const Figures&, const Figures&) = default;
};

inline constexpr int topTagLimit = 25;

std::vector<EntrySnapshot> snapshotsOf(const EntryListRows& rows);

// Streak days are local calendar days of the rows' dates; "today" is the day of `now`. A tag
// named twice in one row counts twice.
Figures calculateStats(const std::vector<EntrySnapshot>& entries, const QDateTime& now);

// "<earliest> – <latest>" (en dash) over the rows' dates, each as full month name, two-digit day
// and four-digit year in the user's locale (DateStyle::monthDayAndYear: an early year with its
// era); none without rows.
std::optional<QString> dateRangeText(const EntryListRows& rows);
// The same text for rows newest first, as the journal's cached rows are: their ends are the last
// and the first row, so nothing walks them.
std::optional<QString> dateRangeTextOfNewestFirst(const EntryListRows& rows);

// The emphasis of each tag of a cloud, 0 for the least used to 1 for the most used; 0.5 for
// every tag when all counts are equal.
std::vector<double> tagScales(const TagCounts& tags);

} // namespace JournalStatistics
