#pragma once

#include <QElapsedTimer>
#include <QTimer>

// What the benchmarks measure besides time: resident memory and main-thread stalls.
namespace BenchMeters {

// A line of /proc/self/status in MiB: "VmHWM" (peak resident since the last reset) or "VmRSS".
double statusMiB(const char* key);

// Hands freed memory back to the system first, so the peak that follows counts what the
// measured part itself takes.
void resetPeakResident();

} // namespace BenchMeters

// Measures the longest gap between turns of the event loop while it runs.
class StallMeter {
public:
    StallMeter();
    double longestMs() const { return m_longest / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
};
