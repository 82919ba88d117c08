#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

// co_await yieldToEventLoop(): suspends a main-thread coroutine and resumes it from the event
// loop once the work queued before it (drawing, input, timers) has had its turn. Cheaper than a
// zero-length timer, so long jobs can give the thread back after every record.
//
// The resume is posted twice: a pass of the loop delivers the events posted before it and only
// then its timers and input, so a resume posted once would run the next stretch ahead of the
// timers that fell due during the last one, and they would wait two stretches.
struct EventLoopYield {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [handle] {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

inline EventLoopYield yieldToEventLoop() {
    return {};
}

// co_await waitFor(interval): suspends a main-thread coroutine and resumes it from the event loop
// once `interval` has passed. The timer lives in the suspended coroutine: a coroutine destroyed
// while it waits is never resumed. (QCoro's sleepFor awaits QTimer::timeout with an argument
// bound to the signal's private tag, which Qt passes as a null pointer: undefined behaviour.)
class TimedWait {
public:
    explicit TimedWait(std::chrono::milliseconds interval) : m_interval(interval) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QTimer* timer = m_timer.get();
        // Resumed outside the timer's signal, which the coroutine may delete by finishing; a call
        // still queued when the timer has gone with its coroutine is dropped with it.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, handle] {
            QMetaObject::invokeMethod(
                timer, [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
        timer->start(m_interval);
    }
    void await_resume() const noexcept {}

private:
    std::chrono::milliseconds m_interval;
    std::unique_ptr<QTimer> m_timer;
};

inline TimedWait waitFor(std::chrono::milliseconds interval) {
    return TimedWait(interval);
}
