/*
 * Reads the library's entries that are not in the trash and reduces them to one set of figures.
 * Control starts in loadStats, which has readLiveEntries fill one snapshot per entry from three
 * queries and then hands the snapshots to calculateStats, which touches no store. The current time
 * is passed in, while days and names depend on the local time zone and the default locale. A
 * failed read comes back as a result with its reason instead of an exception.
 */
#include "insights/LibraryStatistics.h"

#include "insights/WritingStreaks.h"
#include "markdown/PreviewSnippet.h"
#include "platform/DateStyle.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <exception>

namespace LibraryStatistics {

namespace {

const QString liveEntriesSql =
    QStringLiteral("SELECT pk, bodyText, creationDate FROM JournalEntry WHERE trashedDate IS NULL");
// Ordered by the attachment's key, so each entry's types are appended in that order.
const QString liveAttachmentTypesSql =
    QStringLiteral("SELECT a.entry, a.typeRaw FROM Attachment a JOIN JournalEntry e ON e.pk = a.entry "
                   "WHERE e.trashedDate IS NULL ORDER BY a.pk");
const QString liveTagNamesSql =
    QStringLiteral("SELECT l.entry, t.name FROM JournalEntry_tags l JOIN Tag t ON t.pk = l.tag "
                   "JOIN JournalEntry e ON e.pk = l.entry WHERE e.trashedDate IS NULL");

// The calendar numbers weekdays from Sunday (1) to Saturday (7); Qt from Monday (1) to Sunday (7).
int calendarWeekday(const QDate& date) {
    // Sunday is 7 in Qt, and 7 % 7 + 1 gives 1; Saturday, 6, gives 7.
    return date.dayOfWeek() % 7 + 1;
}

// Undoes calendarWeekday: 1 becomes 7 (Sunday) and 7 becomes 6 (Saturday).
int qtDayOfWeek(int calendarWeekday) {
    return calendarWeekday == 1 ? 7 : calendarWeekday - 1;
}

// The key of the largest tally in [first, last]; the earliest key wins a tie, `first` when empty.
int busiest(const QHash<int, qint64>& tally, int first, int last) {
    int best = first;
    // Below any real count, so `first` is taken even at zero; after that only a strictly larger
    // count replaces it.
    qint64 bestCount = -1;
    for (int key = first; key <= last; ++key) {
        const qint64 count = tally.value(key, 0);
        if (count > bestCount) {
            best = key;
            bestCount = count;
        }
    }
    return best;
}

} // namespace

void sortTagCountsByCount(std::vector<TagCount>& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const TagCount& a, const TagCount& b) { return a.count > b.count; });
}

void sortTagCountsByCount(std::vector<std::pair<QString, qint64>>& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
}

void sortYearCounts(std::vector<YearCount>& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const YearCount& a, const YearCount& b) { return a.year < b.year; });
}

CalculatedStats calculateStats(const std::vector<EntrySnapshot>& entries, const QDateTime& now) {
    CalculatedStats stats;
    stats.totalEntries = static_cast<qint64>(entries.size());

    QHash<int, qint64> weekdayTally;
    QHash<int, qint64> monthTally;
    QHash<int, qint64> yearTally;
    QHash<QString, qint64> tagTally;
    QSet<QDate> days;
    for (const EntrySnapshot& entry : entries) {
        stats.totalWords += entry.words;
        for (const QString& type : entry.attachmentTypes) {
            // Only the exact text "video" counts as a video; every other type, an unknown one too,
            // counts as a photo.
            if (type == QLatin1String("video"))
                ++stats.totalVideos;
            else
                ++stats.totalPhotos;
        }
        for (const QString& name : entry.tagNames)
            ++tagTally[name];
        // The local day decides: an entry made at 23:30 UTC belongs to the next day in a zone two
        // hours ahead.
        const QDate day = entry.creationDate.toLocalTime().date();
        // An entry without a valid date still counts towards the total, words, attachments and
        // tags, but not towards weekdays, months, years or streaks.
        if (!day.isValid())
            continue;
        ++weekdayTally[calendarWeekday(day)];
        ++monthTally[day.month()];
        ++yearTally[day.year()];
        days.insert(day);
    }
    // Whole-number division drops the fraction: 11 words in 4 entries give 2.
    stats.avgWordsPerEntry = stats.totalEntries > 0 ? stats.totalWords / stats.totalEntries : 0;

    // The days are a set, so several entries on one day count once; today is taken in local time
    // like them.
    const WritingStreaks streaks = WritingStreaks::of(days, now.toLocalTime().date());
    stats.currentStreak = streaks.current;
    stats.longestStreak = streaks.longest;

    const QLocale locale;
    // Without any dated entry both tallies are empty, and the names fall back to Sunday and
    // January.
    stats.busiestDayOfWeek = locale.dayName(qtDayOfWeek(busiest(weekdayTally, 1, 7)), QLocale::LongFormat);
    stats.busiestMonth = locale.monthName(busiest(monthTally, 1, 12), QLocale::LongFormat);

    stats.yearlyBreakdown.reserve(yearTally.size());
    for (auto it = yearTally.cbegin(); it != yearTally.cend(); ++it)
        stats.yearlyBreakdown.push_back({DateStyle::year(it.key()), it.value()});
    // A hash yields its keys in no fixed order, so the years are put in order here.
    sortYearCounts(stats.yearlyBreakdown);

    std::vector<TagCount> tags;
    tags.reserve(tagTally.size());
    for (auto it = tagTally.cbegin(); it != tagTally.cend(); ++it)
        tags.push_back({it.key(), it.value()});
    // By name first, so that the stable sort by count leaves equal counts in name order.
    std::sort(tags.begin(), tags.end(), [](const TagCount& a, const TagCount& b) { return a.tag < b.tag; });
    sortTagCountsByCount(tags);
    // Cut only after sorting, so the least used tags go; at the limit, equal counts are decided by
    // name.
    if (tags.size() > topTagLimit)
        tags.resize(topTagLimit);
    stats.topTags = std::move(tags);
    return stats;
}

std::vector<EntrySnapshot> readLiveEntries(const std::shared_ptr<ModelContainer>& container) {
    ModelContext context(container);
    SqliteDatabase& db = context.database();
    std::vector<EntrySnapshot> entries;
    // Maps an entry's key to its index in `entries`; an index stays right when the vector grows
    // and moves its elements.
    QHash<qint64, qsizetype> byRow;
    const auto live = db.prepare(liveEntriesSql);
    while (live->step()) {
        byRow.insert(live->columnInt(0), static_cast<qsizetype>(entries.size()));
        // Words are counted while reading, so the snapshot holds a number instead of the whole
        // body text.
        entries.push_back({countWords(live->columnText(1)),
                           QDateTime::fromMSecsSinceEpoch(live->columnInt(2), Qt::UTC),
                           {},
                           {}});
    }
    live->reset();
    // The second column of each row, added to the list of the row's entry.
    const auto appendTo = [&](const QString& sql, QStringList EntrySnapshot::*list) {
        const auto rows = db.prepare(sql);
        while (rows->step()) {
            // A row whose entry was not read by the first query is skipped.
            const auto found = byRow.constFind(rows->columnInt(0));
            if (found != byRow.cend())
                (entries[std::size_t(found.value())].*list).append(rows->columnText(1));
        }
        rows->reset();
    };
    // Both calls need `entries` and `byRow` already filled, as they only add to snapshots that
    // exist.
    appendTo(liveAttachmentTypesSql, &EntrySnapshot::attachmentTypes);
    appendTo(liveTagNamesSql, &EntrySnapshot::tagNames);
    return entries;
}

LoadResult loadStats(const std::shared_ptr<ModelContainer>& container, const QDateTime& now) {
    std::vector<EntrySnapshot> entries;
    try {
        entries = readLiveEntries(container);
    } catch (const StoreError& error) {
        return {std::nullopt, error.reasonForUser(), error.description()};
    } catch (const std::exception& error) {
        const QString what = QString::fromLocal8Bit(error.what());
        return {std::nullopt, what + QLatin1Char('.'), what};
    }
    // No entries is not a failure: the result then carries neither figures nor a reason.
    if (entries.empty())
        return {};
    return {calculateStats(entries, now), std::nullopt, QString()};
}

} // namespace LibraryStatistics
