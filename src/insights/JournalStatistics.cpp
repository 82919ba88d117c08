/*
 * Turns a journal's entry rows into the figures of its statistics page. Rows go into a Tally,
 * either all at once or one by one, and a single signed counting routine serves both adding and
 * taking away; figures() then derives streaks and top tags from the tally's tables. patchTally()
 * moves an existing tally from one row list to another, and its false result tells the caller to
 * build a new one. The date-range and tag-scale helpers need no tally and work straight from their
 * arguments.
 */
#include "insights/JournalStatistics.h"

#include "insights/LibraryStatistics.h"
#include "insights/WritingStreaks.h"
#include "platform/DateStyle.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTimeZone>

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

// The zone id is fixed here and compared later, because the days in m_days mean nothing once local
// midnight has moved.
Tally::Tally() : m_zone(QTimeZone::systemTimeZoneId()) {}

Tally Tally::of(const std::vector<EntrySnapshot>& entries) {
    Tally tally;
    tally.m_days.reserve(qsizetype(entries.size()));
    for (const EntrySnapshot& entry : entries)
        tally.add(entry);
    return tally;
}

Tally Tally::of(const EntryListRows& rows) {
    Tally tally;
    tally.m_days.reserve(rows.size());
    for (const EntryListDTORef& row : rows) {
        if (row)
            tally.add(*row);
    }
    return tally;
}

void Tally::add(const EntryListDTO& row) {
    count(row.creationDate, row.wordCount, row.attachmentCount, row.tagNames, 1);
}

void Tally::remove(const EntryListDTO& row) {
    count(row.creationDate, row.wordCount, row.attachmentCount, row.tagNames, -1);
}

void Tally::count(const EntrySnapshot& entry, qint64 sign) {
    count(entry.date, entry.wordCount, entry.photoCount, entry.tagNames, sign);
}

void Tally::count(const QDateTime& date, qint64 words, qint64 photos, const QStringList& tags, qint64 sign) {
    m_words += sign * words;
    m_photos += sign * photos;
    // Counted, not only collected: a day stays a writing day while any of its entries is left.
    // Whether the key came or went.
    const auto bump = [sign](auto& table, const auto& key) {
        auto at = table.find(key);
        const bool came = at == table.end();
        if (came)
            at = table.insert(key, 0);
        // Adding a second entry to a day takes its count from 1 to 2 and returns false; removing
        // both takes it to 0, erases the key and returns true. Without the erase, a patched tally
        // would keep zero entries that a fresh one lacks, so operator== would fail and figures()
        // would see days that have no entry.
        if ((at.value() += sign) == 0) {
            table.erase(at);
            return true;
        }
        return came;
    };
    const QDate day = m_localDays.dateOf(date);
    // An entry with an invalid date still counts its words, photos and tags but gives no writing
    // day. The cached streaks are dropped only when a day appears or disappears, since they depend
    // on which days exist and not on how many entries each has.
    if (day.isValid() && bump(m_days, day))
        m_streaks.reset();
    for (const QString& name : tags)
        bump(m_tags, name);
}

bool Tally::isInCurrentTimeZone() const {
    return m_zone == QTimeZone::systemTimeZoneId();
}

Figures Tally::figures(const QDateTime& now) const {
    Figures figures;
    figures.totalWords = m_words;
    figures.totalPhotos = m_photos;
    const QDate today = now.toLocalTime().date();
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // The current streak depends on what today is, so the cache is also stale after midnight or a
    // zone change, even if no row changed. Although the method is const it writes m_streaks here,
    // so two threads must not call it on one tally at the same time.
    if (!m_streaks || m_streaks->today != today || m_streaks->zone != zone) {
        QSet<QDate> days;
        days.reserve(m_days.size());
        for (auto it = m_days.cbegin(); it != m_days.cend(); ++it)
            days.insert(it.key());
        m_streaks = KnownStreaks{today, zone, WritingStreaks::of(days, today)};
    }
    const WritingStreaks& streaks = m_streaks->streaks;
    figures.currentStreak = streaks.current;
    figures.longestStreak = streaks.longest;

    TagCounts tags;
    tags.reserve(static_cast<size_t>(m_tags.size()));
    for (auto it = m_tags.cbegin(); it != m_tags.cend(); ++it)
        tags.emplace_back(it.key(), it.value());
    // By name first, so that the stable sort by count leaves equal counts in name order.
    std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    LibraryStatistics::sortTagCountsByCount(tags);
    // Cut only after both sorts, so that the tags dropped are the least used and, among equal
    // counts, the last by name.
    if (tags.size() > topTagLimit)
        tags.resize(topTagLimit);
    figures.topTags = std::move(tags);
    return figures;
}

bool patchTally(Tally& tally, const EntryListRows& from, const EntryListRows& to, qsizetype limit) {
    if (!tally.isInCurrentTimeZone())
        return false;
    // The same data pointer and size mean both lists share one storage, so no row can differ and
    // the walk is skipped.
    if (from.constData() == to.constData() && from.size() == to.size())
        return true;
    // Collected first, applied only when few enough: the tally stays as it was otherwise.
    std::vector<const EntryListDTO*> removed;
    std::vector<const EntryListDTO*> added;
    const auto tooMany = [&] { return qsizetype(removed.size() + added.size()) > limit; };
    qsizetype i = 0;
    qsizetype j = 0;
    // Both lists are merged by creation time. With `from` at times 9, 5, 3 and `to` at 9, 7, 5, 3,
    // where the 5 is a new object for an edited row, the 9 is passed over, 7 is added, the old 5
    // is removed, the new 5 is added and 3 is passed over: three changes.
    while (i < from.size() && j < to.size()) {
        const EntryListDTORef& a = from.at(i);
        const EntryListDTORef& b = to.at(j);
        if (a == b) {
            ++i;
            ++j;
        } else if (!a) {
            ++i;
        } else if (!b) {
            ++j;
        } else if (a->creationDate.toMSecsSinceEpoch() >= b->creationDate.toMSecsSinceEpoch()) {
            // Newest first: a row of `from` ahead of the row of `to` is not in `to` here. Were it
            // further on after all, it is added back there, and the two cancel out.
            removed.push_back(a.get());
            ++i;
        } else {
            added.push_back(b.get());
            ++j;
        }
        if (tooMany())
            return false;
    }
    // What is left of either list can only be removals or additions, so it is counted before being
    // collected. Null rows count here too, which can make the walk give up a little early but
    // never exceed the limit.
    if (qsizetype(removed.size() + added.size()) + (from.size() - i) + (to.size() - j) > limit)
        return false;
    for (; i < from.size(); ++i) {
        if (from.at(i))
            removed.push_back(from.at(i).get());
    }
    for (; j < to.size(); ++j) {
        if (to.at(j))
            added.push_back(to.at(j).get());
    }
    // The tally is first touched here, after the last return of false. The pointers are borrowed
    // from `from` and `to`, which keep the rows alive through both loops.
    for (const EntryListDTO* row : removed)
        tally.remove(*row);
    for (const EntryListDTO* row : added)
        tally.add(*row);
    return true;
}

Figures calculateStats(const std::vector<EntrySnapshot>& entries, const QDateTime& now) {
    return Tally::of(entries).figures(now);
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
        // The null test lets the first row set both ends, so the starting zeros are never compared
        // with a real time. A single row ends up as earliest and latest alike.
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
    // Only the two end rows are looked at: a null one gives no text, and rows in another order
    // would give a wrong range, so the caller must pass them newest first.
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
    // Counts 2, 5 and 8 give 0, 0.5 and 1. The comparison also keeps equal counts from dividing by
    // zero.
    for (const auto& tag : tags)
        scales.push_back(smallest < largest ? double(tag.second - smallest) / double(largest - smallest)
                                            : 0.5);
    return scales;
}

} // namespace JournalStatistics
