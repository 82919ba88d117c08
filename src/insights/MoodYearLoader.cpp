#include "insights/MoodYearLoader.h"
#include "store/StoreError.h"

#include "insights/MoodStatistics.h"
#include "platform/BackgroundWork.h"
#include "platform/ConsoleLine.h"
#include "platform/LocalCalendar.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"

#include <QDateTime>

#include <algorithm>
#include <exception>

namespace {

// The year's live mood rows, only what chooses a day's entry: its row, date and mood. The range
// test on the creation date walks the live entries' date index, in date order.
const QString yearSql = QStringLiteral(
    "SELECT e.pk, e.creationDate, e.moodRaw FROM JournalEntry e "
    "WHERE e.trashedDate IS NULL AND e.creationDate >= ? AND e.creationDate < ? AND e.moodRaw IS NOT NULL");

// One chosen entry's fields and its first photo (any type but video and PDF reads as a photo;
// attachments in stored order): read for the year's few hundred chosen entries only.
const QString chosenSql = QStringLiteral(
    "SELECT e.id, e.title, j.pk, j.name, "
    "(SELECT a.filename FROM Attachment a WHERE a.entry = e.pk AND a.typeRaw NOT IN ('video', 'pdf') "
    "ORDER BY a.pk LIMIT 1) "
    "FROM JournalEntry e LEFT JOIN Journal j ON e.journal = j.pk WHERE e.pk = ?");

// Mood days before a moment, newest first, a page at a time: the run before 1 January is
// usually short, and the walk stops at its first gap.
const QString earlierSql = QStringLiteral("SELECT e.creationDate FROM JournalEntry e "
                                          "WHERE e.trashedDate IS NULL AND e.creationDate < ? "
                                          "AND e.moodRaw IN ('epic', 'good', 'mid', 'bad', 'terrible') "
                                          "ORDER BY e.creationDate DESC LIMIT ?");
constexpr int earlierPage = 256;

// The mood of a stored mood text, read without making a string of it.
std::optional<Mood> moodOf(QByteArrayView raw) {
    static const QList<std::pair<QByteArray, Mood>> known = [] {
        QList<std::pair<QByteArray, Mood>> texts;
        for (Mood mood : MoodRaw::allCases())
            texts.append({MoodRaw::rawValue(mood).toUtf8(), mood});
        return texts;
    }();
    for (const auto& [text, mood] : known) {
        if (raw == text)
            return mood;
    }
    return std::nullopt;
}

// The mood days of the unbroken run that ends on 31 December of the year before `year`, read
// newest first a page at a time. Every page starts below the last row read, so each read moves
// on, however many rows one day holds.
QSet<QDate> readEarlierRun(ModelContext& context, int year, const QTimeZone& zone) {
    QSet<QDate> run;
    const QDate lastDay = QDate(year, 1, 1).addDays(-1);
    QDate expected =
        LocalCalendar::dayExists(lastDay, zone) ? lastDay : LocalCalendar::previousDay(lastDay, zone);
    // Every instant of the last day lies before the end of its span, also where the clocks go
    // back over midnight into it.
    qint64 before = LocalCalendar::daySpan(lastDay, zone).end;
    while (expected.isValid()) {
        const auto rows = context.query(earlierSql, {before, earlierPage});
        for (const QVariantList& row : rows) {
            const qint64 ms = row.value(0).toLongLong();
            before = ms;
            const QDate day = LocalCalendar::dateOfMilliseconds(ms, zone);
            if (day > expected)
                continue; // another entry of a day already counted
            if (day < expected)
                return run;
            run.insert(day);
            expected = LocalCalendar::previousDay(day, zone);
        }
        if (int(rows.size()) < earlierPage)
            break;
    }
    return run;
}

// Whether the current streak, counted back from `today` (or yesterday) through the year's days,
// runs past 1 January: only then do the mood days before the year count.
bool streakReachesTheYearBefore(const MoodMap& moodMap, int year, const QDate& today, const QTimeZone& zone) {
    const auto dayBefore = [&](const QDate& day) {
        const QDate before = day.addDays(-1);
        return before.isValid() && !moodMap.contains(before) ? LocalCalendar::previousDay(day, zone) : before;
    };
    QDate day = moodMap.contains(today) ? today : dayBefore(today);
    while (day.isValid() && moodMap.contains(day))
        day = dayBefore(day);
    return day.isValid() && day < QDate(year, 1, 1);
}

// The local start of every day of a year and of the next 1 January, so that a row's day is a
// binary search rather than a time-zone conversion per row. A conversion is slow, so only each
// week's start is worked out: a week of exactly seven 24-hour days has its days counted on from
// its start. A week with a clock change has each day's start worked out, and its rows are placed
// by their own local date: a clock that goes back over midnight shows the day before after the
// next day has begun, and a day the zone skipped starts where the next one does.
class DayBounds {
public:
    DayBounds(int year, const QTimeZone& zone) : m_first(year, 1, 1), m_zone(zone) {
        constexpr qint64 dayLength = 86'400'000;
        const int days = int(m_first.daysTo(QDate(LocalCalendar::yearAfter(year), 1, 1)));
        const auto startOf = [this](int day) {
            return LocalCalendar::startOfDay(m_first.addDays(day), m_zone).toMSecsSinceEpoch();
        };
        m_starts.resize(days + 1);
        m_irregular.resize(days + 1);
        m_starts[0] = startOf(0);
        for (int week = 0; week < days; week += 7) {
            const int end = std::min(week + 7, days);
            m_starts[end] = startOf(end);
            const bool even = m_starts[end] - m_starts[week] == (end - week) * dayLength;
            for (int day = week; day <= end; ++day)
                m_irregular[day] = m_irregular[day] || !even;
            for (int day = week + 1; day < end; ++day)
                m_starts[day] = even ? m_starts[week] + (day - week) * dayLength : startOf(day);
        }
        // Instants that show the year's last day can lie past the next year's first start.
        m_end = LocalCalendar::daySpan(m_first.addDays(days - 1), m_zone).end;
        m_start = LocalCalendar::daySpan(m_first, m_zone).start;
    }
    // The index of the day of the year `milliseconds` falls on (0 for 1 January); -1 outside
    // the year.
    int dayIndexOf(qint64 milliseconds) const {
        const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), milliseconds);
        const int index = int(after - m_starts.cbegin() - 1);
        const bool nearIrregular = (index >= 0 && m_irregular[index]) ||
                                   (index + 1 < int(m_irregular.size()) && m_irregular[index + 1]);
        if (nearIrregular || index < 0 || index >= dayCount()) {
            const qint64 day = m_first.daysTo(LocalCalendar::dateOfMilliseconds(milliseconds, m_zone));
            return day >= 0 && day < dayCount() ? int(day) : -1;
        }
        return index;
    }
    int dayCount() const { return int(m_starts.size() - 1); }
    QDate day(int index) const { return m_first.addDays(index); }
    // Every instant of the year lies in [start, end).
    qint64 start() const { return m_start; }
    qint64 end() const { return m_end; }

private:
    QDate m_first;
    QTimeZone m_zone;
    QList<qint64> m_starts;
    QList<bool> m_irregular;
    qint64 m_start = 0;
    qint64 m_end = 0;
};

} // namespace

namespace MoodYearLoader {

int moodScore(Mood mood) {
    return 5 - int(MoodRaw::allCases().indexOf(mood));
}

MoodYear load(const std::shared_ptr<ModelContainer>& container, int year, const QDate& today) {
    MoodYear result;
    result.year = year;
    if (!container || !isShownYear(year))
        return result;
    try {
        ModelContext context(container);
        SqliteDatabase& db = context.database();
        // One read transaction: the chosen entries' fields come from the same store as the choice.
        SqliteTransaction reading(db, false);
        const QTimeZone zone = QTimeZone::systemTimeZone();
        const DayBounds bounds(year, zone);

        // Each day's entry: the highest score wins, an equal score keeps the row read first.
        struct Choice {
            qint64 row = 0;
            int score = 0; // 0: no mood that day
            Mood mood = Mood::mid;
        };
        std::vector<Choice> chosen(size_t(bounds.dayCount()));
        {
            auto rows = db.prepare(yearSql, false);
            rows->bind(1, bounds.start());
            rows->bind(2, bounds.end());
            while (rows->step()) {
                const std::optional<Mood> mood = moodOf(rows->columnUtf8(2));
                if (!mood)
                    continue;
                const int day = bounds.dayIndexOf(rows->columnInt(1));
                if (day < 0)
                    continue;
                Choice& choice = chosen[size_t(day)];
                const int score = moodScore(*mood);
                if (score > choice.score)
                    choice = Choice{rows->columnInt(0), score, *mood};
            }
            rows->reset();
        }

        auto fields = db.prepare(chosenSql, false);
        for (int day = 0; day < bounds.dayCount(); ++day) {
            const Choice& choice = chosen[size_t(day)];
            if (choice.score == 0)
                continue;
            fields->bind(1, choice.row);
            if (!fields->step()) {
                fields->reset();
                continue;
            }
            DayMoodDTO record;
            record.mood = choice.mood;
            record.entryID = QUuid::fromString(QLatin1StringView(fields->columnUtf8(0)));
            const QString title = fields->columnText(1);
            record.title = title.isEmpty() ? QStringLiteral("Untitled Entry") : title;
            if (!fields->isNull(2)) {
                record.persistentJournalID = PersistentIdentifier{EntityKind::Journal, fields->columnInt(2)};
                record.journalName = fields->columnText(3);
            } else {
                record.journalName = QStringLiteral("Journal");
            }
            if (!fields->isNull(4))
                record.firstPhotoFilename = fields->columnText(4);
            fields->reset();
            result.moodMap.insert(result.moodMap.cend(), bounds.day(day), std::move(record));
        }
        if (streakReachesTheYearBefore(result.moodMap, year, today, zone))
            result.earlierRun = readEarlierRun(context, year, zone);
        reading.commit();
    } catch (const std::exception& error) {
        // A load a newer one stopped is no failure to speak of: nobody shows its result.
        const auto cancellation = BackgroundWork::currentCancellation();
        if (!cancellation || !cancellation->isCancelled())
            printConsoleLine(QStringLiteral("❌ The moods of %1 could not be read: %2")
                                 .arg(year)
                                 .arg(QString::fromUtf8(error.what())));
        result.moodMap.clear();
        result.earlierRun.clear();
        result.failed = true;
        const auto* storeError = dynamic_cast<const StoreError*>(&error);
        result.failure =
            storeError ? storeError->reasonForUser() : QString::fromUtf8(error.what()) + QLatin1Char('.');
    }
    return result;
}

} // namespace MoodYearLoader
