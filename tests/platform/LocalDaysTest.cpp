#include "platform/LocalDays.h"
#include "support/ScopedTimeZone.h"

#include <QDateTime>

#include <gtest/gtest.h>

// The local day of an instant is the one Qt's local time gives, in zones with every kind of clock
// change (summer time, half hours, a skipped day, midnight changes, none at all), for instants
// from before 1970 to long after the zone files' last listed change, read in any order.
TEST(LocalDaysTest, EveryInstantFallsOnTheDayLocalTimeGives) {
    const char* zones[] = {"Europe/Berlin",
                           "America/New_York",
                           "America/Asuncion",
                           "Africa/Cairo",
                           "Pacific/Apia",
                           "Pacific/Kiritimati",
                           "Australia/Lord_Howe",
                           "America/St_Johns",
                           "Asia/Kolkata",
                           "UTC",
                           "EST5EDT"};
    const qint64 first = QDateTime(QDate(1950, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 last = QDateTime(QDate(2060, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    // Not a divisor of a day or an hour: the instants fall at every time of day over the years.
    const qint64 step = (23 * 60 + 13) * 60 * 1000LL;
    for (const char* name : zones) {
        const ScopedTimeZone zone(name);
        LocalDays forward;
        LocalDays backward;
        int wrong = 0;
        for (qint64 at = first, back = last; at < last && wrong < 5; at += step, back -= step) {
            const QDate expected = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toLocalTime().date();
            const QDate found = forward.dateOfMilliseconds(at);
            if (found != expected) {
                ++wrong;
                ADD_FAILURE()
                    << name << " "
                    << QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODate).toStdString() << ": "
                    << found.toString(Qt::ISODate).toStdString() << " for "
                    << expected.toString(Qt::ISODate).toStdString();
            }
            EXPECT_EQ(backward.dateOfMilliseconds(back),
                      QDateTime::fromMSecsSinceEpoch(back, Qt::UTC).toLocalTime().date())
                << name;
        }
        // Just either side of a change: the instant of the change is already after it.
        const QDateTime spring = QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59, 999), Qt::UTC);
        for (const QDateTime& at : {spring, spring.addMSecs(1)})
            EXPECT_EQ(forward.dateOf(at), at.toLocalTime().date()) << name;
        EXPECT_FALSE(forward.dateOf(QDateTime()).isValid());
        const QDateTime lateEvening(QDate(2026, 3, 28), QTime(23, 59), Qt::LocalTime);
        EXPECT_EQ(forward.dateOf(lateEvening), QDate(2026, 3, 28)) << name;
        EXPECT_EQ(forward.dateOf(lateEvening.toUTC()), QDate(2026, 3, 28)) << name;
    }
}
