/*
 * Checks repeating and single-shot timers against two sources of time. While a ManualTimers object
 * exists, time stands still until advance or advanceToNext moves it, and callbacks that fall due
 * run inside that call, so their order and times can be compared exactly. Without one, a timer
 * needs the event loop to turn, and the tests wait for it.
 */
#include "platform/DelayTimer.h"
#include "support/EventLoopWait.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

TEST(DelayTimer, UnderManualTimersTimersFallDueOnlyAsTheTimeMovesInTheirOrder) {
    ManualTimers timers;
    QStringList fired;
    DelayTimer late;
    late.setSingleShot(true);
    late.setInterval(300);
    QObject::connect(&late, &DelayTimer::timeout,
                     [&] { fired << QStringLiteral("late@%1").arg(timers.elapsed()); });
    DelayTimer early;
    early.setSingleShot(true);
    QObject::connect(&early, &DelayTimer::timeout,
                     [&] { fired << QStringLiteral("early@%1").arg(timers.elapsed()); });
    DelayTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &DelayTimer::timeout,
                     [&] { fired << QStringLiteral("tick@%1").arg(timers.elapsed()); });
    late.start();
    early.start(100); // due with the first tick, started before it: fires first
    tick.start();
    EXPECT_TRUE(late.isActive());
    EXPECT_EQ(timers.nextDueIn(), 100);

    timers.advance(99);
    EXPECT_TRUE(fired.isEmpty());
    // 99 + 250 = 349 passes the due times 100, 200 and 300 in one call. Each callback reads its
    // own due time from elapsed(), not 349, and at 300 late comes before tick because it was
    // started first.
    timers.advance(250);
    EXPECT_EQ(fired, (QStringList{"early@100", "tick@100", "tick@200", "late@300", "tick@300"}));
    EXPECT_FALSE(early.isActive());
    EXPECT_TRUE(tick.isActive());
    EXPECT_EQ(timers.elapsed(), 349);

    // A restart waits its whole interval again; a stop never fires.
    fired.clear();
    tick.stop();
    late.start();
    timers.advance(299);
    late.start();
    // The restart at 349 + 299 = 648 moves the due time from 649 to 948, so 298 more stops at 946,
    // two short of it.
    timers.advance(298);
    EXPECT_TRUE(fired.isEmpty());
    EXPECT_TRUE(timers.advanceToNext());
    EXPECT_EQ(fired, QStringList{"late@948"});
    EXPECT_FALSE(timers.advanceToNext());
    EXPECT_EQ(timers.nextDueIn(), -1);
}

TEST(DelayTimer, ASingleShotNeverCallsIntoAContextThatIsGone) {
    ManualTimers timers;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    DelayTimer::singleShot(50, context.get(), [&] { ++calls; });
    DelayTimer::singleShot(50, context.get(), [&] { ++calls; });
    timers.advance(50);
    EXPECT_EQ(calls, 2);
    DelayTimer::singleShot(50, context.get(), [&] { ++calls; });
    context.reset();
    timers.advance(1000);
    EXPECT_EQ(calls, 2);
}

// Outside a ManualTimers (and for what is left when it ends) the timers run on the clock.
TEST(DelayTimer, WithoutManualTimersAndAfterThemTimersRunOnTheClock) {
    int fired = 0;
    DelayTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &DelayTimer::timeout, [&] { ++fired; });
    timer.start(1);
    EXPECT_TRUE(EventLoopWait::until([&] { return fired == 1; }));

    {
        ManualTimers timers;
        timer.start(1);
        // Moving by 0 leaves the 1 ms timer pending, so it is still active when the block ends and
        // the clock takes it over.
        timers.advance(0);
        EXPECT_EQ(fired, 1);
    }
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(EventLoopWait::until([&] { return fired == 2; }));
    EXPECT_FALSE(timer.isActive());
}
