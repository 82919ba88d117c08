#include "insights/MoodYearLoader.h"

#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

// The chosen entry's fields and its first photo (any type but video and PDF reads as a photo;
// attachments in stored order). The range test on the creation date walks the live entries'
// date index.
const QString yearSql = QStringLiteral(
    "SELECT e.id, e.title, e.creationDate, e.moodRaw, j.pk, j.name, "
    "(SELECT a.filename FROM Attachment a WHERE a.entry = e.pk AND a.typeRaw NOT IN ('video', 'pdf') "
    "ORDER BY a.pk LIMIT 1) "
    "FROM JournalEntry e LEFT JOIN Journal j ON e.journal = j.pk "
    "WHERE e.trashedDate IS NULL AND e.creationDate >= ? AND e.creationDate < ? AND e.moodRaw IS NOT NULL");

// Mood days before a moment, newest first, a page at a time: the run before 1 January is
// usually short, and the walk stops at its first gap.
const QString earlierSql = QStringLiteral(
    "SELECT e.creationDate FROM JournalEntry e "
    "WHERE e.trashedDate IS NULL AND e.creationDate < ? "
    "AND e.moodRaw IN ('epic', 'good', 'mid', 'bad', 'terrible') "
    "ORDER BY e.creationDate DESC LIMIT ?");
constexpr int earlierPage = 256;

void printLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QDate localDay(qint64 milliseconds) {
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime).date();
}

qint64 startOfYear(int year) {
    return QDate(year, 1, 1).startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
}

QSet<QDate> readEarlierRun(ModelContext& context, int year) {
    QSet<QDate> run;
    QDate expected = QDate(year, 1, 1).addDays(-1);
    qint64 before = startOfYear(year);
    while (expected.isValid()) {
        const auto rows = context.query(earlierSql, {before, earlierPage});
        for (const QVariantList& row : rows) {
            const qint64 ms = row.value(0).toLongLong();
            const QDate day = localDay(ms);
            if (day > expected)
                continue; // another entry of a day already counted
            if (day < expected)
                return run;
            run.insert(day);
            expected = day.addDays(-1);
            before = ms;
        }
        if (int(rows.size()) < earlierPage)
            break;
    }
    return run;
}

// Whether the current streak, counted back from `today` (or yesterday) through the year's days,
// runs past 1 January: only then do the mood days before the year count.
bool streakReachesTheYearBefore(const MoodMap& moodMap, int year, const QDate& today) {
    const QDate first(year, 1, 1);
    QDate day = moodMap.contains(today) ? today : today.addDays(-1);
    while (day.isValid() && day >= first && moodMap.contains(day))
        day = day.addDays(-1);
    return day.isValid() && day == first.addDays(-1);
}

// The local start of every day of a year and of the next 1 January, so that a row's day is a
// binary search rather than a time-zone conversion per row.
class DayBounds {
public:
    explicit DayBounds(int year) : m_first(year, 1, 1) {
        for (QDate day = m_first; day <= QDate(year + 1, 1, 1); day = day.addDays(1))
            m_starts.append(day.startOfDay(Qt::LocalTime).toMSecsSinceEpoch());
    }
    // The day of the year `milliseconds` falls on; invalid outside the year.
    QDate dayOf(qint64 milliseconds) const {
        const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), milliseconds);
        if (after == m_starts.cbegin() || after == m_starts.cend())
            return QDate();
        return m_first.addDays(after - m_starts.cbegin() - 1);
    }
    qint64 start() const { return m_starts.front(); }
    qint64 end() const { return m_starts.back(); }

private:
    QDate m_first;
    QList<qint64> m_starts;
};

} // namespace

namespace MoodYearLoader {

int moodScore(Mood mood) {
    return 5 - int(MoodRaw::allCases().indexOf(mood));
}

MoodYear load(const std::shared_ptr<ModelContainer>& container, int year, const QDate& today) {
    MoodYear result;
    result.year = year;
    if (!container || !QDate(year, 1, 1).isValid() || !QDate(year + 1, 1, 1).isValid())
        return result;
    try {
        ModelContext context(container);
        const DayBounds bounds(year);
        const auto rows = context.query(yearSql, {bounds.start(), bounds.end()});
        for (const QVariantList& row : rows) {
            const std::optional<Mood> mood = MoodRaw::fromRawValue(row.value(3).toString());
            if (!mood)
                continue;
            const QDate day = bounds.dayOf(row.value(2).toLongLong());
            if (!day.isValid())
                continue;
            const auto existing = result.moodMap.constFind(day);
            if (existing != result.moodMap.constEnd() && moodScore(*mood) <= moodScore(existing->mood))
                continue;
            DayMoodDTO record;
            record.mood = *mood;
            record.entryID = QUuid::fromString(row.value(0).toString());
            const QString title = row.value(1).toString();
            record.title = title.isEmpty() ? QStringLiteral("Untitled Entry") : title;
            if (!row.value(4).isNull()) {
                record.persistentJournalID = PersistentIdentifier{EntityKind::Journal, row.value(4).toLongLong()};
                record.journalName = row.value(5).toString();
            } else {
                record.journalName = QStringLiteral("Journal");
            }
            if (!row.value(6).isNull())
                record.firstPhotoFilename = row.value(6).toString();
            result.moodMap.insert(day, std::move(record));
        }
        if (streakReachesTheYearBefore(result.moodMap, year, today))
            result.earlierRun = readEarlierRun(context, year);
    } catch (const std::exception& error) {
        printLine(QStringLiteral("❌ The moods of %1 could not be read: %2")
                      .arg(year)
                      .arg(QString::fromUtf8(error.what())));
        result.moodMap.clear();
        result.earlierRun.clear();
        result.failed = true;
    }
    return result;
}

} // namespace MoodYearLoader
