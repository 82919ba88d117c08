#pragma once

#include <functional>

// The long jobs running now (an import, a restore, a backup), each with the way to stop it at
// a safe point. When the program ends through its normal quit (the window closed, a signal that
// asks it to end, the session ending), QCoreApplication::aboutToQuit stops every one of them
// before the event loop is gone: each leaves the store and the media folder as before the job
// (or as after it), never half done. Main thread only.
namespace RunningJobs {

using Stop = std::function<void()>;

// A job's place in the list, for as long as it runs.
class Registration {
public:
    Registration() = default;
    explicit Registration(int id) : m_id(id) {}
    Registration(Registration&& other) noexcept : m_id(other.m_id) { other.m_id = 0; }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

private:
    int m_id = 0;
};

// `stop` runs at most once, on the main thread, with the job's work suspended between two of its
// steps; the job must then end without changing anything more.
[[nodiscard]] Registration add(Stop stop);

// Stops every running job, the newest first. What the application's quit runs.
void stopAll();

} // namespace RunningJobs
