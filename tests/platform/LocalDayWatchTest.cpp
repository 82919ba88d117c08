#include "platform/LocalDayWatch.h"

#include "platform/Clock.h"
#include "support/ScopedTimeZone.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

// Each change of the local day or of the zone is told once, as what it is; a clock change within
// a zone (summer time) and a look with nothing changed tell nothing, so no view counts again for
// them.
TEST(LocalDayWatchTest, TellsEachChangeOnceAndNothingElse) {
    std::optional<ScopedTimeZone> zone;
    zone.emplace("Europe/Berlin");
    // 02:30 UTC on 31 March 2024: Berlin's clocks went forward half an hour before.
    ManualClock clock(QDateTime(QDate(2024, 3, 31), QTime(0, 30), Qt::UTC));
    LocalDayWatch& watch = LocalDayWatch::instance();
    watch.check();
    QSignalSpy zones(&watch, &LocalDayWatch::zoneChanged);
    QSignalSpy days(&watch, &LocalDayWatch::dayChanged);
    const struct Step {
        const char* name;
        std::function<void()> act;
        int zones;
        int days;
    } steps[] = {
        {"nothing changed", [] {}, 0, 0},
        {"across the clock change", [&] { clock.advanceSeconds(2 * 3600); }, 0, 0},
        {"past midnight", [&] { clock.advanceSeconds(22 * 3600); }, 0, 1},
        {"looked at again", [] {}, 0, 0},
        // Midnight in Berlin is still the day before in New York: a new zone, told as such.
        {"another zone",
         [&] {
             zone.reset();
             zone.emplace("America/New_York");
         },
         1, 0},
        {"the same zone again", [] {}, 0, 0},
        {"the clock set back a day", [&] { clock.advanceDays(-1); }, 0, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        zones.clear();
        days.clear();
        step.act();
        watch.check();
        EXPECT_EQ(zones.count(), step.zones);
        EXPECT_EQ(days.count(), step.days);
        EXPECT_EQ(watch.today(), Clock::now().toLocalTime().date());
    }
}
