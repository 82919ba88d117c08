#pragma once

#include "insights/WritingStreaks.h"
#include "navigation/EntryListDTO.h"
#include "platform/LocalDays.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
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

// What the figures are made of: the sums, the entries on each local day and the rows of each tag
// name. Adding a row and taking it away again leaves the tally as it was, so a tally kept up to
// date row by row holds exactly what one made afresh from the same rows holds, and gives the same
// figures. Days are the local days of the time zone the tally was begun in.
class Tally {
public:
    Tally();
    static Tally of(const std::vector<EntrySnapshot>& entries);
    static Tally of(const EntryListRows& rows);

    void add(const EntrySnapshot& entry) { count(entry, 1); }
    void remove(const EntrySnapshot& entry) { count(entry, -1); }
    void add(const EntryListDTO& row);
    void remove(const EntryListDTO& row);

    // Whether the local days are still those of the machine's time zone.
    bool isInCurrentTimeZone() const;
    // Streak days are local calendar days; "today" is the day of `now`. A tag named twice in one
    // row counts twice.
    Figures figures(const QDateTime& now) const;
    // Equal tallies hold the same counts (whatever either remembers of its streaks).
    friend bool operator==(const Tally& a, const Tally& b) {
        return a.m_zone == b.m_zone && a.m_words == b.m_words && a.m_photos == b.m_photos &&
               a.m_days == b.m_days && a.m_tags == b.m_tags;
    }

private:
    void count(const EntrySnapshot& entry, qint64 sign);
    void count(const QDateTime& date, qint64 words, qint64 photos, const QStringList& tags, qint64 sign);

    QByteArray m_zone;
    // Finds the rows' local days: a large change is followed on the main thread.
    LocalDays m_localDays;
    qint64 m_words = 0;
    qint64 m_photos = 0;
    QHash<QDate, qint64> m_days;
    QHash<QString, qint64> m_tags;
    // The streaks of m_days for a day and a zone, found by the last figures(); forgotten when a
    // day comes or goes, so a row added to or taken from a day that keeps entries (an edit, most
    // new entries and deletions) does not walk every day again.
    struct KnownStreaks {
        QDate today;
        QByteArray zone;
        WritingStreaks streaks;
    };
    mutable std::optional<KnownStreaks> m_streaks;
};

// Brings `tally`, made of the rows `from`, to the rows `to`: rows in both lists (the same shared
// row) are passed over, every other row of `from` is taken away and every other row of `to`
// added, in a single walk of both lists (rows newest first keep the walk short). Gives up, leaving
// `tally` as it was, once more than `limit` rows would change or the time zone changed since the
// tally was begun: counting afresh is then the cheaper way.
bool patchTally(Tally& tally, const EntryListRows& from, const EntryListRows& to, qsizetype limit);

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
