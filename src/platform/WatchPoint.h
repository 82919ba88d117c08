#pragma once

#include <QMutex>

#include <functional>
#include <utility>

// One observer of a kind of event (for tests, and for measuring), set and told from any thread;
// the observer runs on the thread that tells, outside the lock. Kept where work that ends while
// the program's statics go can still tell it: a function's static made with new, never deleted.
template <class Event> class WatchPoint {
public:
    // None stops watching.
    void set(std::function<void(const Event&)> observer) {
        QMutexLocker lock(&m_mutex);
        m_observer = std::move(observer);
    }
    void tell(const Event& event) {
        std::function<void(const Event&)> observer;
        {
            QMutexLocker lock(&m_mutex);
            observer = m_observer;
        }
        if (observer)
            observer(event);
    }

private:
    QMutex m_mutex;
    std::function<void(const Event&)> m_observer;
};
