/*
 * Reads the process's memory and CPU figures from Linux, and times event-loop stalls as the
 * longest gap between two timer ticks, in wall and CPU time.
 */
#include "support/BenchMeters.h"

#include <fstream>
#include <malloc.h>
#include <string>
#include <time.h>

namespace BenchMeters {

// The kernel lists these sizes in kB, so 2048 comes back as 2.0; a key not found gives 0.
double statusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0;
}

qint64 threadCpuNs() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Trimming first hands free heap pages back, so the peak restarts from a smaller resident size.
void resetPeakResident() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace BenchMeters

StallMeter::StallMeter(std::string label)
    : m_label(std::move(label)), m_profiler(StallProfiler::startIfAsked()) {
    // A 1 ms tick: a zero-length timer would keep the thread busy while it waits for a worker,
    // competing with the work being measured.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        // A negative m_last means no earlier tick, so the first only sets the baseline; ticks at
        // 3, 5 and 45 ms give 40 ms.
        if (m_last >= 0)
            m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        const qint64 cpu = BenchMeters::threadCpuNs();
        if (m_lastCpu >= 0)
            m_busiest = std::max(m_busiest, cpu - m_lastCpu);
        m_lastCpu = cpu;
        if (m_profiler)
            m_profiler->tick();
    });
    m_clock.start();
    m_timer.start();
}

StallMeter::~StallMeter() {
    m_timer.stop();
    if (m_profiler)
        m_profiler->report(m_label);
}
