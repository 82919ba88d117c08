#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the main thread did in its longest stall: while a StallMeter runs with
// QN_BENCH_STALL_PROFILE set (to a number of milliseconds), a watchdog thread samples the main
// thread's stack once a millisecond whenever the event loop has not turned for a few. When the
// meter ends, the samples of its three longest stalls of at least that many milliseconds (and of
// the one with the most samples) are printed to standard error, each as a call tree (the frames
// that most samples went through).
// Few samples in a long stall mean the process got little processor time (a busy machine).
//
// One meter at a time is profiled: one made while another is profiled has none. Off unless asked for: the
// signals that take the samples cost the main thread a little time.
class StallProfiler {
public:
    // Null unless QN_BENCH_STALL_PROFILE asks for profiles. Made and ended on the main thread.
    static std::unique_ptr<StallProfiler> startIfAsked();
    ~StallProfiler();

    // The event loop turned.
    void tick();
    // Prints the longest stalls' call trees; `label` says which meter it was.
    void report(const std::string& label);

private:
    using Stack = std::vector<void*>;
    explicit StallProfiler(double minimumMs);
    void watch();

    const double m_minimumMs;
    std::atomic<std::int64_t> m_lastTick{-1};
    std::atomic<bool> m_stop{false};
    struct Stall {
        double ms = 0;
        std::vector<Stack> samples;
    };
    std::mutex m_mutex;          // guards the stalls kept
    std::vector<Stall> m_stalls; // the longest few, longest first
    Stall m_mostSampled;
    std::thread m_watchdog;
};
