#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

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
