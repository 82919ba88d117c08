#pragma once

#include "platform/BackgroundWork.h"
#include "platform/SecretWork.h"
#include "platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>
#include <functional>

// Lets the event loop run while a test waits for something asynchronous to happen.
namespace EventLoopWait {

// How long a test waits for something bound to happen before it calls it lost. Only a failing
// test waits this long, so it lies far beyond what any machine takes, however busy or slowed
// by sanitizers: no test decides by a shorter wait.
constexpr int patienceMs = 60000;

// Runs the event loop until `done` holds or the time-out passes; gives `done` at the end.
inline bool until(const std::function<bool()>& done, int timeoutMs = patienceMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Lets the work on the program's worker pools run to its end and delivers what it hands back
// to the main thread, also the work that a delivered result starts (a count that waited for
// another). Afterwards nothing the test started is still under way there.
inline void settle() {
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < 50; ++round) {
        const auto left = [&] { return int(std::max<qint64>(0, patienceMs - timer.elapsed())); };
        ThreadHandOff::waitForDone(*BackgroundWork::pool(), left());
        ThreadHandOff::waitForDone(*SecretWork::pool(), left());
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const bool idle =
            BackgroundWork::pool()->activeThreadCount() == 0 && SecretWork::pool()->activeThreadCount() == 0;
        if (idle || left() == 0)
            return;
    }
}

} // namespace EventLoopWait
