#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

// Time that moves only forward, at the rate time passes, whatever is done to the wall clock: the
// milliseconds since this machine started (time spent suspended included), and which start they
// count from. Waits that must not end early when someone sets the clock forward are measured on
// it; within one boot it also holds across restarts of the program.
namespace SteadyClock {

qint64 nowMs();
// Tells this boot of the machine from every other; empty when it cannot be known.
QByteArray bootId();

// Replaces both readings; empty functions restore the machine's.
void setSource(std::function<qint64()> now, std::function<QByteArray()> bootId);

} // namespace SteadyClock

// A test steady clock: still until advanced. Installs itself for its lifetime.
class ManualSteadyClock {
public:
    ManualSteadyClock();
    ~ManualSteadyClock();
    ManualSteadyClock(const ManualSteadyClock&) = delete;
    ManualSteadyClock& operator=(const ManualSteadyClock&) = delete;

    void advanceSeconds(qint64 seconds);
    // The machine starts again: a new boot, counting from zero.
    void reboot();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
