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
