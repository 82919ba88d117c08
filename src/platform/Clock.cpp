/*
 * Gives the current time from a replaceable source shared by the whole process and guarded by one
 * mutex. A ManualClock installs a source that reads its own state, so Clock::now() follows what is
 * set on it until its destructor brings back the system clock.
 */
#include "platform/Clock.h"

#include <QMutex>

namespace {

QMutex g_clockMutex;
std::function<QDateTime()> g_source;

} // namespace

namespace Clock {

QDateTime now() {
    std::function<QDateTime()> source;
    {
        QMutexLocker lock(&g_clockMutex);
        source = g_source;
    }
    // Called on a copy after the lock is dropped, so a source may itself use Clock without
    // deadlocking on the non-recursive mutex.
    return source ? source() : QDateTime::currentDateTime();
}

void setSource(std::function<QDateTime()> source) {
    QMutexLocker lock(&g_clockMutex);
    g_source = std::move(source);
}

} // namespace Clock

struct ManualClock::State {
    QMutex mutex;
    QDateTime moment;
};

ManualClock::ManualClock(const QDateTime& start) : m_state(std::make_shared<State>()) {
    m_state->moment = start;
    // Weak, because now() may still hold a copy of the source when the clock is destroyed; that
    // copy then falls back to the system time.
    std::weak_ptr<State> weak = m_state;
    Clock::setSource([weak] {
        auto state = weak.lock();
        if (!state)
            return QDateTime::currentDateTime();
        QMutexLocker lock(&state->mutex);
        return state->moment;
    });
}

ManualClock::~ManualClock() {
    Clock::setSource({});
}

QDateTime ManualClock::now() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->moment;
}

void ManualClock::set(const QDateTime& moment) {
    QMutexLocker lock(&m_state->mutex);
    m_state->moment = moment;
}

void ManualClock::advanceSeconds(qint64 seconds) {
    QMutexLocker lock(&m_state->mutex);
    m_state->moment = m_state->moment.addSecs(seconds);
}

void ManualClock::advanceDays(int days) {
    QMutexLocker lock(&m_state->mutex);
    m_state->moment = m_state->moment.addDays(days);
}
