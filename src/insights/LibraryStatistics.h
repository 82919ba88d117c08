#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ModelContainer;

// The writing statistics of the whole library (every entry not in the trash, all journals),
// as the statistics sheet shows them. Plain values and pure functions: the figures are computed
// on a worker thread from copies of the entries, never from store objects.
namespace LibraryStatistics {

// The few values of one live entry the figures are made of (its body only as its word count).
struct EntrySnapshot {
    qint64 words = 0; // countWords of the body
    QDateTime creationDate;
    QStringList attachmentTypes; // typeRaw of each media record, as stored
    QStringList tagNames;
};

struct YearCount {
    QString year; // as DateStyle::year writes it: "2024", "1 BC"
    qint64 count = 0;
    friend bool operator==(const YearCount&, const YearCount&) = default;
};

struct TagCount {
    QString tag;
    qint64 count = 0;
    friend bool operator==(const TagCount&, const TagCount&) = default;
};

struct CalculatedStats {
    qint64 totalEntries = 0;
    qint64 totalWords = 0;
    qint64 avgWordsPerEntry = 0;
    qint64 totalPhotos = 0; // every media record that is not a video: photos, PDFs, animated images
    qint64 totalVideos = 0;
    qint64 currentStreak = 0; // the run of writing days ending today, or yesterday
    qint64 longestStreak = 0;
    QString busiestDayOfWeek;               // full weekday name in the user's locale
    QString busiestMonth;                   // full month name in the user's locale
    std::vector<YearCount> yearlyBreakdown; // ascending by year text
    std::vector<TagCount> topTags;          // at most 12, most used first
};

inline constexpr int topTagLimit = 12;

// The figures of the given entries, with "today" taken from `now` (local time). Days, weekdays,
// months and years are those of each creation moment in the local time zone. Ties are settled
// by a fixed rule: the earliest weekday (Sunday first, as the calendar numbers them), the
// earliest month, and tags of equal count by name.
CalculatedStats calculateStats(const std::vector<EntrySnapshot>& entries, const QDateTime& now);

// Stable sort by count, largest first: equal counts keep their incoming order.
void sortTagCountsByCount(std::vector<TagCount>& pairs);
void sortTagCountsByCount(std::vector<std::pair<QString, qint64>>& pairs);
// Stable sort by the year's text (so "999" comes after "1000").
void sortYearCounts(std::vector<YearCount>& pairs);

// Reads the snapshots of every live entry through a context of its own over `container`, on
// the calling (worker) thread, row by row: each body is counted as it is read and not kept, so
// the read's memory grows with the number of entries, not with their text. Throws StoreError
// when the store cannot be read.
std::vector<EntrySnapshot> readLiveEntries(const std::shared_ptr<ModelContainer>& container);

// What one load of the sheet gives: figures, nothing (no live entry), or why the store could not be
// read. A failed read is never taken for an empty library.
struct LoadResult {
    std::optional<CalculatedStats> stats; // none without a live entry, or when the read failed
    std::optional<QString> failure;       // when the store could not be read, why, to follow a colon
    QString failureDetail;                // the store's own words, with the statement it ran
};

// The whole load of the sheet, for a worker thread.
LoadResult loadStats(const std::shared_ptr<ModelContainer>& container, const QDateTime& now);

} // namespace LibraryStatistics
