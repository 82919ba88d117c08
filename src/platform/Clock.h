#pragma once

#include <QDateTime>

#include <functional>

// The one source of "now". Trash expiry, this day in history, streaks, sync timestamps and new
// records all read it, so tests can set the time instead of waiting for it.
namespace Clock {

QDateTime now();

// Replaces the time source; an empty function restores the system clock.
void setSource(std::function<QDateTime()> source);

} // namespace Clock

// A test clock: fixed at a moment until advanced. Installs itself for its lifetime.
class ManualClock {
public:
    explicit ManualClock(const QDateTime& start);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    QDateTime now() const;
    void set(const QDateTime& moment);
    void advanceSeconds(qint64 seconds);
    void advanceDays(int days);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
