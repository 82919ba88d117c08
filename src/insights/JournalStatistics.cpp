#include "insights/JournalStatistics.h"

#include "insights/LibraryStatistics.h"
#include "insights/WritingStreaks.h"
#include "platform/DateStyle.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace {

QString rangeText(const EntryListDTO& earliest, const EntryListDTO& latest) {
    return DateStyle::monthDayAndYear(earliest.creationDate.toLocalTime().date()) +
           QStringLiteral(" \u2013 ") + DateStyle::monthDayAndYear(latest.creationDate.toLocalTime().date());
}

} // namespace

namespace JournalStatistics {

std::vector<EntrySnapshot> snapshotsOf(const EntryListRows& rows) {
    std::vector<EntrySnapshot> snapshots;
    snapshots.reserve(static_cast<size_t>(rows.size()));
    for (const EntryListDTORef& row : rows) {
        if (row)
            snapshots.push_back({row->creationDate, row->wordCount, row->attachmentCount, row->tagNames});
    }
    return snapshots;
}

Figures calculateStats(const std::vector<EntrySnapshot>& entries, const QDateTime& now) {
    Figures figures;
    QSet<QDate> days;
    QHash<QString, qint64> tagTally;
    for (const EntrySnapshot& entry : entries) {
        figures.totalWords += entry.wordCount;
        figures.totalPhotos += entry.photoCount;
        const QDate day = entry.date.toLocalTime().date();
        if (day.isValid())
            days.insert(day);
        for (const QString& name : entry.tagNames)
            ++tagTally[name];
    }
    const WritingStreaks streaks = WritingStreaks::of(days, now.toLocalTime().date());
    figures.currentStreak = streaks.current;
    figures.longestStreak = streaks.longest;

    TagCounts tags;
    tags.reserve(static_cast<size_t>(tagTally.size()));
    for (auto it = tagTally.cbegin(); it != tagTally.cend(); ++it)
        tags.emplace_back(it.key(), it.value());
    // By name first, so that the stable sort by count leaves equal counts in name order.
    std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    LibraryStatistics::sortTagCountsByCount(tags);
    if (tags.size() > topTagLimit)
        tags.resize(topTagLimit);
    figures.topTags = std::move(tags);
    return figures;
}

std::optional<QString> dateRangeText(const EntryListRows& rows) {
    // Compared as instants: comparing the dates themselves works out a time-zone offset for
    // every row whenever one of them is in local time (a row of a new entry), which over a large
    // journal costs the main thread tens of milliseconds.
    const EntryListDTO* earliest = nullptr;
    const EntryListDTO* latest = nullptr;
    qint64 earliestMs = 0;
    qint64 latestMs = 0;
    for (const EntryListDTORef& row : rows) {
        if (!row)
            continue;
        const qint64 ms = row->creationDate.toMSecsSinceEpoch();
        if (!earliest || ms < earliestMs) {
            earliest = row.get();
            earliestMs = ms;
        }
        if (!latest || ms > latestMs) {
            latest = row.get();
            latestMs = ms;
        }
    }
    if (!earliest)
        return std::nullopt;
    return rangeText(*earliest, *latest);
}

std::optional<QString> dateRangeTextOfNewestFirst(const EntryListRows& rows) {
    if (rows.isEmpty() || !rows.constFirst() || !rows.constLast())
        return std::nullopt;
    return rangeText(*rows.constLast(), *rows.constFirst());
}

std::vector<double> tagScales(const TagCounts& tags) {
    qint64 smallest = 1;
    qint64 largest = 1;
    if (!tags.empty()) {
        const auto [low, high] = std::minmax_element(
            tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        smallest = low->second;
        largest = high->second;
    }
    std::vector<double> scales;
    scales.reserve(tags.size());
    for (const auto& tag : tags)
        scales.push_back(smallest < largest ? double(tag.second - smallest) / double(largest - smallest)
                                            : 0.5);
    return scales;
}

} // namespace JournalStatistics
