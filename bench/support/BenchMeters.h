#pragma once

#include "support/StallProfiler.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <string>

// What the benchmarks measure besides time: resident memory and main-thread stalls.
namespace BenchMeters {

// A line of /proc/self/status in MiB: "VmHWM" (peak resident since the last reset) or "VmRSS".
double statusMiB(const char* key);

// The processor time the calling thread has used, in nanoseconds.
qint64 threadCpuNs();

// Hands freed memory back to the system first, so the peak that follows counts what the
// measured part itself takes.
void resetPeakResident();

} // namespace BenchMeters

// Measures the longest gap between turns of the event loop while it runs. With
// QN_BENCH_STALL_PROFILE set, also samples what the main thread did in its longest stall and
// prints that when the meter ends (see StallProfiler); `label` names the meter there.
class StallMeter {
public:
    explicit StallMeter(std::string label = "a stall meter");
    ~StallMeter();
    double longestMs() const { return m_longest / 1e6; }
    // The most processor time the main thread used between two turns of the event loop: what the
    // longest stalls hold of its own work, without its waits for a processor on a busy machine
    // (nor its waits for a lock).
    double busiestCpuMs() const { return m_busiest / 1e6; }

private:
    std::string m_label;
    std::unique_ptr<StallProfiler> m_profiler;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
    qint64 m_lastCpu = -1;
    qint64 m_busiest = 0;
};
