#include "entrylist/EntryRows.h"
#include "entrylist/calendar/CalendarDayBuckets.h"
#include "entrylist/calendar/CalendarMonthLayout.h"
#include "entrylist/calendar/CalendarNewEntry.h"
#include "insights/HistoryLoad.h"
#include "insights/JournalStatistics.h"
#include "insights/LibraryStatistics.h"
#include "insights/MoodStatistics.h"
#include "insights/MoodYearLoader.h"
#include "platform/BackgroundWork.h"
#include "platform/LocalCalendar.h"
#include "support/ScopedTimeZone.h"
#include "support/StoreFixture.h"
#include "window/SidebarCounts.h"

#include <QThreadPool>

// One table of zones and moments near clock changes, through every view that sorts entries into
// local days, months and years: the entry column's month sections, the calendar, the mood
// review, this day in history, the sidebar's count of today and the writing streaks.

namespace {

struct LocalDayCase {
    const char* zone;
    const char* instant; // the entry's creation, in UTC
    QDate day;           // the local day it was written on
};

const LocalDayCase localDayCases[] = {
    {"America/New_York", "2026-03-08T07:30:00Z", {2026, 3, 8}},  // 03:30, just after the spring gap
    {"America/New_York", "2026-03-08T05:00:00Z", {2026, 3, 8}},  // midnight before it
    {"America/New_York", "2026-11-01T05:30:00Z", {2026, 11, 1}}, // 01:30, first of two
    {"America/New_York", "2026-11-01T06:30:00Z", {2026, 11, 1}}, // 01:30, second of two
    {"America/Asuncion", "2023-10-01T04:00:00Z", {2023, 10, 1}}, // 01:00: October began there
    {"America/Asuncion", "2023-10-01T03:30:00Z", {2023, 9, 30}}, // 23:30 the evening before
    {"America/Asuncion", "2024-03-24T03:30:00Z", {2024, 3, 23}}, // 23:30 in the repeated hour
    {"Africa/Cairo", "2023-04-27T22:00:00Z", {2023, 4, 28}},     // 01:00 after the midnight gap
    {"Pacific/Kiritimati", "1994-12-30T22:00:00Z", {1994, 12, 30}},
    {"Pacific/Kiritimati", "1994-12-31T22:00:00Z", {1995, 1, 1}}, // the day after the skipped one
    {"Pacific/Apia", "2011-12-29T22:00:00Z", {2011, 12, 29}},
    {"Pacific/Apia", "2011-12-30T22:00:00Z", {2011, 12, 31}},
    {"America/St_Johns", "2024-03-10T06:00:00Z", {2024, 3, 10}},    // 03:30 after the gap
    {"America/St_Johns", "2024-02-01T03:15:00Z", {2024, 1, 31}},    // 23:45, February in UTC
    {"Asia/Kolkata", "2024-01-31T18:40:00Z", {2024, 2, 1}},         // 00:10, January in UTC
    {"Australia/Lord_Howe", "2024-10-05T15:45:00Z", {2024, 10, 6}}, // 02:45 after a half-hour gap
};

class LocalDayTableTest : public StoreFixture {
protected:
    void TearDown() override {
        BackgroundWork::pool()->waitForDone();
        StoreFixture::TearDown();
    }
};

EntryListDTORef rowOf(const JournalEntry& entry) {
    auto row = std::make_shared<EntryListDTO>();
    row->uuid = entry.id();
    row->title = entry.title();
    row->creationDate = entry.creationDate();
    return row;
}

} // namespace

TEST_F(LocalDayTableTest, EveryViewPlacesAnEntryOnItsLocalDay) {
    auto journal = addJournal();
    for (const LocalDayCase& row : localDayCases) {
        const ScopedTimeZone zone(row.zone);
        const std::string label = std::string(row.zone) + " " + row.instant;
        const QDateTime moment = QDateTime::fromString(QLatin1String(row.instant), Qt::ISODate);
        ASSERT_TRUE(moment.isValid()) << label;
        auto entry = addEntry(journal, QStringLiteral("Entry"), QStringLiteral("two words"), moment);
        entry->setMoodRaw(QStringLiteral("good"));
        context().save();
        const QDateTime noon = LocalCalendar::fromLocal(row.day, QTime(12, 0));

        // Entry column: the section of the entry's local month, never one of 1970.
        const QList<MonthSectionDTO> sections =
            EntryRows::groupByMonth({rowOf(*entry)}, QTimeZone::systemTimeZone());
        ASSERT_EQ(sections.size(), 1) << label;
        const QDate sectionDay = sections.front().date.toLocalTime().date();
        EXPECT_EQ(sectionDay.year(), row.day.year()) << label;
        EXPECT_EQ(sectionDay.month(), row.day.month()) << label;
        EXPECT_LE(sections.front().date, moment) << label;
        EXPECT_GT(LocalCalendar::startOfMonth(row.day.addMonths(1)), moment) << label;

        // Calendar: the day's cell holds it.
        EXPECT_EQ(CalendarMonthLayout::dayKey(moment), row.day) << label;
        const auto buckets = CalendarDayBuckets::bucketEntriesByDay({rowOf(*entry)}, row.day);
        EXPECT_EQ(buckets.rowsOn(row.day).size(), 1) << label;

        // Mood review: that day's record, and a streak of one day on it.
        const MoodYear year = MoodYearLoader::load(container, row.day.year(), row.day);
        EXPECT_EQ(year.moodMap.size(), 1) << label;
        EXPECT_EQ(year.moodMap.value(row.day).entryID, entry->id()) << label;
        EXPECT_EQ(MoodStatistics::moodStreak(year.moodMap, year.earlierRun, row.day), 1) << label;

        // This day in history and the sidebar's count of it.
        const auto history = HistoryLoad::entriesOnDay(container, row.day.month(), row.day.day());
        ASSERT_EQ(history.size(), 1u) << label;
        EXPECT_EQ(history.front().uuid, entry->id()) << label;
        EXPECT_EQ(SidebarCounts::compute(container, noon, {}).todayMatchesCount, 1) << label;

        // Statistics: a current streak of one day.
        const LibraryStatistics::CalculatedStats library =
            LibraryStatistics::calculateStats({{2, moment, {}, {}}}, noon);
        EXPECT_EQ(library.currentStreak, 1) << label;
        EXPECT_EQ(JournalStatistics::calculateStats({{moment, 2, 0, {}}}, noon).currentStreak, 1) << label;

        context().remove(entry);
        context().save();
    }
}

TEST_F(LocalDayTableTest, ADaySkippedByTheZoneBreaksNoRun) {
    struct Skipped {
        const char* zone;
        QDate before;
        QDate skipped;
    };
    const Skipped zones[] = {{"Pacific/Kiritimati", {1994, 12, 30}, {1994, 12, 31}},
                             {"Pacific/Apia", {2011, 12, 29}, {2011, 12, 30}}};
    auto journal = addJournal();
    for (const Skipped& row : zones) {
        const ScopedTimeZone zone(row.zone);
        const QDate after = row.skipped.addDays(1);
        std::vector<std::shared_ptr<JournalEntry>> entries;
        for (const QDate& day : {row.before, after}) {
            entries.push_back(addEntry(journal, QStringLiteral("Entry"), QString(),
                                       LocalCalendar::fromLocal(day, QTime(12, 0))));
            entries.back()->setMoodRaw(QStringLiteral("good"));
        }
        context().save();
        const QDateTime noonAfter = LocalCalendar::fromLocal(after, QTime(12, 0));

        // The mood review of the later day's year counts both days, the earlier one through the
        // run before 1 January where the years differ.
        const MoodYear year = MoodYearLoader::load(container, after.year(), after);
        EXPECT_FALSE(year.moodMap.contains(row.skipped)) << row.zone;
        EXPECT_EQ(MoodStatistics::moodStreak(year.moodMap, year.earlierRun, after), 2) << row.zone;

        const LibraryStatistics::CalculatedStats stats = LibraryStatistics::calculateStats(
            {{0, entries[0]->creationDate(), {}, {}}, {0, entries[1]->creationDate(), {}, {}}}, noonAfter);
        EXPECT_EQ(stats.currentStreak, 2) << row.zone;
        EXPECT_EQ(stats.longestStreak, 2) << row.zone;

        // Nothing was written on a day that never was, in this day's history or its count.
        EXPECT_TRUE(HistoryLoad::entriesOnDay(container, row.skipped.month(), row.skipped.day()).empty())
            << row.zone;
        // A new entry on the skipped day's cell lands right after the gap, on the next day.
        const QDateTime created = CalendarNewEntry::creationDate(row.skipped, noonAfter);
        EXPECT_EQ(created.toLocalTime().date(), after) << row.zone;

        for (const auto& entry : entries)
            context().remove(entry);
        context().save();
    }
}

TEST_F(LocalDayTableTest, ANewEntryOnACalendarDayKeepsTheTimeOfDayAcrossClockChanges) {
    struct Case {
        const char* zone;
        QDate day;
        QTime now;            // the time of day the user creates it
        const char* expected; // UTC
    };
    // The calendar's rule: a time the clocks skip takes the first instant after the gap; a
    // repeated one its earlier occurrence.
    const Case cases[] = {
        {"America/New_York", {2026, 3, 8}, {2, 30, 5}, "2026-03-08T07:00:00Z"},
        {"America/New_York", {2026, 11, 1}, {1, 30, 5}, "2026-11-01T05:30:05Z"},
        {"America/Asuncion", {2023, 10, 1}, {0, 20}, "2023-10-01T04:00:00Z"},
        {"Africa/Cairo", {2023, 4, 28}, {0, 20}, "2023-04-27T22:00:00Z"},
        {"America/St_Johns", {2024, 3, 10}, {2, 10}, "2024-03-10T05:30:00Z"},
        {"Asia/Kolkata", {2024, 1, 31}, {23, 59, 59}, "2024-01-31T18:29:59Z"},
        {"Australia/Lord_Howe", {2024, 10, 6}, {2, 10}, "2024-10-05T15:30:00Z"},
    };
    for (const Case& row : cases) {
        const ScopedTimeZone zone(row.zone);
        const QDateTime now = LocalCalendar::fromLocal(QDate(2024, 6, 15), row.now);
        const QDateTime created = CalendarNewEntry::creationDate(row.day, now);
        ASSERT_TRUE(created.isValid()) << row.zone;
        EXPECT_EQ(created.toUTC().toString(Qt::ISODate).toStdString(), row.expected) << row.zone;
    }
}
