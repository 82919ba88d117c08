#pragma once

#include <QElapsedTimer>

#include <chrono>
#include <optional>

// How long a main-thread job may keep the thread before it gives the event loop a turn (drawing,
// input, timers). A job checks isOver() between small pieces of work, yields when it is, and
// restarts the stretch when it resumes. A stretch without a length never ends: the same job then
// runs to its end in one call.
class WorkStretch {
public:
    static WorkStretch unlimited() { return WorkStretch(std::nullopt); }
    explicit WorkStretch(std::optional<std::chrono::milliseconds> length) : m_length(length) {
        m_clock.start();
    }

    bool isOver() const { return m_length && m_clock.elapsed() >= m_length->count(); }
    void restart() { m_clock.restart(); }

private:
    std::optional<std::chrono::milliseconds> m_length;
    QElapsedTimer m_clock;
};
