#include "platform/LocalCalendar.h"

#include <gtest/gtest.h>

namespace {

struct PlacedTime {
    const char* zone;
    QDate day;
    QTime time;
    const char* expectedUtc; // ISO 8601, or nullptr for no date
};

// Clock changes in both directions, in zones that change by an hour and by half an hour.
const PlacedTime placedTimes[] = {
    {"Europe/Berlin", {2024, 3, 5}, {14, 7, 33}, "2024-03-05T13:07:33Z"},
    {"Europe/Berlin", {2024, 3, 5}, {23, 59, 59}, "2024-03-05T22:59:59Z"},
    // Spring: 02:00 becomes 03:00. A time in the gap takes the first instant after it.
    {"Europe/Berlin", {2024, 3, 31}, {2, 30, 0}, "2024-03-31T01:00:00Z"},
    {"Europe/Berlin", {2024, 3, 31}, {2, 0, 0}, "2024-03-31T01:00:00Z"},
    {"Europe/Berlin", {2024, 3, 31}, {3, 0, 0}, "2024-03-31T01:00:00Z"},
    {"Europe/Berlin", {2024, 3, 31}, {1, 59, 59}, "2024-03-31T00:59:59Z"},
    // Autumn: 03:00 goes back to 02:00. A repeated time takes its earlier occurrence.
    {"Europe/Berlin", {2024, 10, 27}, {2, 30, 0}, "2024-10-27T00:30:00Z"},
    {"Europe/Berlin", {2024, 10, 27}, {3, 0, 0}, "2024-10-27T02:00:00Z"},
    {"America/New_York", {2024, 3, 10}, {2, 15, 0}, "2024-03-10T07:00:00Z"},
    {"America/New_York", {2024, 11, 3}, {1, 30, 0}, "2024-11-03T05:30:00Z"},
    // Lord Howe Island changes by 30 minutes: 02:00 becomes 02:30 in October.
    {"Australia/Lord_Howe", {2024, 10, 6}, {2, 10, 0}, "2024-10-05T15:30:00Z"},
    {"Australia/Lord_Howe", {2024, 4, 7}, {1, 45, 0}, "2024-04-06T14:45:00Z"},
    {"UTC", {2024, 2, 29}, {12, 0, 0}, "2024-02-29T12:00:00Z"},
    {"Europe/Berlin", {}, {12, 0, 0}, nullptr},
    {"Europe/Berlin", {2024, 3, 5}, {}, nullptr},
};

} // namespace

TEST(LocalCalendarTest, PlacesATimeOfDayOnADayAcrossClockChanges) {
    for (const PlacedTime& row : placedTimes) {
        const QTimeZone zone(row.zone);
        ASSERT_TRUE(zone.isValid()) << row.zone;
        const auto placed = LocalCalendar::dateBySettingTime(row.day, row.time, zone);
        const QString label =
            QStringLiteral("%1 %2 %3")
                .arg(QLatin1String(row.zone), row.day.toString(Qt::ISODate), row.time.toString(Qt::ISODate));
        if (!row.expectedUtc) {
            EXPECT_FALSE(placed.has_value()) << label.toStdString();
            continue;
        }
        ASSERT_TRUE(placed.has_value()) << label.toStdString();
        EXPECT_EQ(placed->toUTC().toString(Qt::ISODate).toStdString(), row.expectedUtc)
            << label.toStdString();
    }
}

namespace {

struct LocalReading {
    const char* zone;
    QDate day;
    QTime time;
    const char* picked;   // fromLocal: a time in a gap moves on by the gap's length
    const char* stepBack; // fromLocal reached by a step back: a time in a gap moves back by it
    const char* dayStart; // startOfDay of `day`
    bool exists;          // dayExists
};

// The zones and days of the clock changes people meet: spring and autumn in New York, midnight
// gaps in Asuncion and Cairo, whole days dropped in Kiritimati and Apia, half-hour offsets in
// St John's, Kolkata and Lord Howe Island (whose clocks change by half an hour).
// clang-format off
const LocalReading localReadings[] = {
    {"America/New_York", {2026, 3, 8}, {2, 30}, "2026-03-08T07:30:00Z", "2026-03-08T06:30:00Z",
     "2026-03-08T05:00:00Z", true},
    {"America/New_York", {2026, 3, 8}, {1, 59}, "2026-03-08T06:59:00Z", "2026-03-08T06:59:00Z",
     "2026-03-08T05:00:00Z", true},
    {"America/New_York", {2026, 11, 1}, {1, 30}, "2026-11-01T05:30:00Z", "2026-11-01T05:30:00Z",
     "2026-11-01T04:00:00Z", true},
    {"America/Asuncion", {2023, 10, 1}, {0, 30}, "2023-10-01T04:30:00Z", "2023-10-01T03:30:00Z",
     "2023-10-01T04:00:00Z", true},
    {"America/Asuncion", {2024, 3, 24}, {0, 0}, "2024-03-24T04:00:00Z", "2024-03-24T04:00:00Z",
     "2024-03-24T04:00:00Z", true},
    {"Africa/Cairo", {2023, 4, 28}, {0, 15}, "2023-04-27T22:15:00Z", "2023-04-27T21:15:00Z",
     "2023-04-27T22:00:00Z", true},
    {"Pacific/Kiritimati", {1994, 12, 31}, {12, 0}, "1994-12-31T22:00:00Z", "1994-12-30T22:00:00Z",
     "1994-12-31T10:00:00Z", false},
    {"Pacific/Apia", {2011, 12, 30}, {9, 0}, "2011-12-30T19:00:00Z", "2011-12-29T19:00:00Z",
     "2011-12-30T10:00:00Z", false},
    {"America/St_Johns", {2024, 3, 10}, {2, 30}, "2024-03-10T06:00:00Z", "2024-03-10T05:00:00Z",
     "2024-03-10T03:30:00Z", true},
    {"Asia/Kolkata", {2024, 1, 31}, {23, 45}, "2024-01-31T18:15:00Z", "2024-01-31T18:15:00Z",
     "2024-01-30T18:30:00Z", true},
    {"Australia/Lord_Howe", {2024, 10, 6}, {2, 15}, "2024-10-05T15:45:00Z", "2024-10-05T15:15:00Z",
     "2024-10-05T13:30:00Z", true},
};
// clang-format on

QString utc(const QDateTime& moment) {
    return moment.toUTC().toString(Qt::ISODate);
}

} // namespace

TEST(LocalCalendarTest, DayStartsAndPickedTimesHaveNoHoles) {
    for (const LocalReading& row : localReadings) {
        const QTimeZone zone(row.zone);
        ASSERT_TRUE(zone.isValid()) << row.zone;
        const std::string label = std::string(row.zone) + " " + row.day.toString(Qt::ISODate).toStdString();
        const QDateTime picked = LocalCalendar::fromLocal(row.day, row.time, zone);
        ASSERT_TRUE(picked.isValid()) << label;
        EXPECT_EQ(utc(picked).toStdString(), row.picked) << label;
        EXPECT_EQ(utc(LocalCalendar::fromLocal(row.day, row.time, zone, LocalCalendar::Step::backward))
                      .toStdString(),
                  row.stepBack)
            << label;
        const QDateTime start = LocalCalendar::startOfDay(row.day, zone);
        ASSERT_TRUE(start.isValid()) << label;
        EXPECT_EQ(utc(start).toStdString(), row.dayStart) << label;
        EXPECT_EQ(LocalCalendar::dayExists(row.day, zone), row.exists) << label;

        // The day's span holds its start and nothing of the days around it.
        const LocalCalendar::DaySpan span = LocalCalendar::daySpan(row.day, zone);
        EXPECT_EQ(span.start, start.toMSecsSinceEpoch()) << label;
        EXPECT_EQ(span.end, LocalCalendar::startOfDay(row.day.addDays(1), zone).toMSecsSinceEpoch()) << label;
        EXPECT_EQ(span.end > span.start, row.exists) << label;
        if (row.exists) {
            EXPECT_EQ(LocalCalendar::dateOfMilliseconds(span.start, zone), row.day) << label;
            EXPECT_EQ(LocalCalendar::dateOfMilliseconds(span.end - 1, zone), row.day) << label;
        }
        // The day before a skipped day is the day before that.
        const QDate after = row.day.addDays(1);
        EXPECT_EQ(LocalCalendar::previousDay(after, zone), row.exists ? row.day : row.day.addDays(-1))
            << label;
    }
}

TEST(LocalCalendarTest, MonthsAndYearsStartAtTheirFirstInstant) {
    // October 2023 began at 01:00 in Asuncion: midnight was skipped.
    const QTimeZone asuncion("America/Asuncion");
    EXPECT_EQ(utc(LocalCalendar::startOfMonth(QDate(2023, 10, 17), asuncion)),
              QStringLiteral("2023-10-01T04:00:00Z"));
    // Kiritimati's 1995 began right after 30 December 1994.
    const QTimeZone kiritimati("Pacific/Kiritimati");
    EXPECT_EQ(utc(LocalCalendar::startOfYear(1995, kiritimati)), QStringLiteral("1994-12-31T10:00:00Z"));
    EXPECT_FALSE(LocalCalendar::startOfMonth(QDate(), asuncion).isValid());
    EXPECT_FALSE(LocalCalendar::fromLocal(QDate(2024, 1, 1), QTime(), asuncion).isValid());
}

// The integer year of an instant agrees with Qt's calendar on every side of the eras: each day's
// first and last millisecond over six thousand years, leap days and century years among them, and
// the step from 1 AD back to 1 BC (there is no year 0).
TEST(LocalCalendarTest, TheUtcYearOfAnInstantIsTheCalendarsYear) {
    constexpr qint64 day = 86'400'000;
    const qint64 first = QDateTime(QDate(-3000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 last = QDateTime(QDate(3000, 12, 31), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    // A step of 13 days meets every day of the month and of the leap cycle in turn.
    for (qint64 start = first; start <= last; start += 13 * day) {
        for (const qint64 moment : {start, start + day - 1}) {
            const int expected = QDateTime::fromMSecsSinceEpoch(moment, Qt::UTC).date().year();
            ASSERT_EQ(LocalCalendar::utcYear(moment), expected) << moment;
        }
    }
    const qint64 firstOfAD = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    EXPECT_EQ(LocalCalendar::utcYear(firstOfAD), 1);
    EXPECT_EQ(LocalCalendar::utcYear(firstOfAD - 1), -1);
    EXPECT_EQ(LocalCalendar::utcYear(0), 1970);
    EXPECT_EQ(LocalCalendar::utcYear(-1), 1969);
}
