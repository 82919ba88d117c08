#include "platform/EventLoopYield.h"

#include <QTimer>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Stretches of work with a yield after each; returns the timer's count as each stretch began.
QCoro::Task<std::vector<int>> stretches(const int& ticks, int count) {
    std::vector<int> seen;
    for (int i = 0; i < count; ++i) {
        seen.push_back(ticks);
        std::this_thread::sleep_for(3ms); // the timer falls due meanwhile
        co_await yieldToEventLoop();
    }
    co_return seen;
}

} // namespace

TEST(EventLoopYield, TimersThatFellDueRunBeforeTheNextStretch) {
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    const std::vector<int> seen = QCoro::waitFor(stretches(ticks, 8));
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i], seen[i - 1]) << "no tick between stretch " << i - 1 << " and " << i;
}
