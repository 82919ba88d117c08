#include "support/StallProfiler.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <map>
#include <pthread.h>
#include <unistd.h>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The event loop has stalled once it has not turned for this long; sampling starts then.
constexpr std::int64_t stallStartNs = 3'000'000;
constexpr std::int64_t sampleEveryNs = 1'000'000;
constexpr int maxFrames = 96;
constexpr size_t shownStalls = 3;

// One sample at a time: the watchdog asks, the main thread's signal handler answers.
void* sampledFrames[maxFrames];
std::atomic<int> sampledDepth{-1};
pthread_t mainThread;
// Samples go through the one buffer above: one profiler at a time (an inner meter has none).
std::atomic<bool> profiling{false};

int sampleSignal() {
    return SIGRTMIN + 7;
}

void takeSample(int) {
    const int saved = errno;
    sampledDepth.store(backtrace(sampledFrames, maxFrames), std::memory_order_release);
    errno = saved;
}

std::string demangled(const char* name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && plain ? plain : name;
    std::free(plain);
    return result;
}

// Function names for return addresses: the program's own through addr2line (its local functions
// have no dynamic symbol), the libraries' through their dynamic symbols.
std::unordered_map<void*, std::string> symbolize(const std::vector<void*>& addresses) {
    std::unordered_map<void*, std::string> names;
    std::vector<void*> own;
    QStringList offsets;
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&symbolize), &self);
    for (void* address : addresses) {
        // A return address: the call is the byte before it.
        void* call = static_cast<char*>(address) - 1;
        Dl_info info{};
        if (!dladdr(call, &info)) {
            names[address] = std::string("?");
            continue;
        }
        if (info.dli_fbase == self.dli_fbase) {
            own.push_back(address);
            offsets << QStringLiteral("0x%1").arg(
                quintptr(static_cast<char*>(call) - static_cast<char*>(info.dli_fbase)), 0, 16);
            continue;
        }
        const char* file = info.dli_fname ? std::strrchr(info.dli_fname, '/') : nullptr;
        names[address] =
            info.dli_sname ? demangled(info.dli_sname) : std::string(file ? file + 1 : "?") + "+?";
    }
    if (!own.empty()) {
        QProcess addr2line;
        addr2line.start(QStringLiteral("addr2line"),
                        QStringList{QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"),
                                    QStringLiteral("/proc/%1/exe").arg(getpid())} +
                            offsets);
        addr2line.waitForFinished(60000);
        const QList<QByteArray> lines = addr2line.readAllStandardOutput().split('\n');
        for (size_t i = 0; i < own.size(); ++i)
            names[own[i]] = qsizetype(2 * i) < lines.size() ? lines[qsizetype(2 * i)].toStdString() : "?";
    }
    return names;
}

struct Node {
    int samples = 0;
    std::map<std::string, Node> children;
};

void print(const Node& node, const std::string& name, int depth, int total, int minimum) {
    if (depth >= 0) {
        std::string shown = name.size() > 160 ? name.substr(0, 157) + "..." : name;
        std::fprintf(stderr, "%5.1f%% %*s%s\n", 100.0 * node.samples / total, depth, "", shown.c_str());
    }
    std::vector<std::pair<const std::string*, const Node*>> children;
    for (const auto& [childName, child] : node.children) {
        if (child.samples >= minimum)
            children.emplace_back(&childName, &child);
    }
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.second->samples > b.second->samples; });
    // A chain of one child each is shown without indenting further.
    const int next =
        children.size() == 1 && node.samples == children.front().second->samples ? depth : depth + 1;
    for (const auto& [childName, child] : children)
        print(*child, *childName, std::max(next, 0), total, minimum);
}

} // namespace

std::unique_ptr<StallProfiler> StallProfiler::startIfAsked() {
    const QByteArray asked = qgetenv("QN_BENCH_STALL_PROFILE");
    if (asked.isEmpty())
        return nullptr;
    static const bool installed = [] {
        mainThread = pthread_self();
        void* warm[4];
        backtrace(warm, 4); // loads the unwinder before any signal needs it
        struct sigaction action {};
        action.sa_handler = takeSample;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(sampleSignal(), &action, nullptr);
        return true;
    }();
    (void)installed;
    if (profiling.exchange(true))
        return nullptr;
    return std::unique_ptr<StallProfiler>(new StallProfiler(asked.toDouble()));
}

StallProfiler::StallProfiler(double minimumMs) : m_minimumMs(minimumMs) {
    m_watchdog = std::thread([this] { watch(); });
}

StallProfiler::~StallProfiler() {
    m_stop = true;
    if (m_watchdog.joinable())
        m_watchdog.join();
    profiling = false;
}

void StallProfiler::tick() {
    m_lastTick.store(nowNs(), std::memory_order_release);
}

void StallProfiler::watch() {
    std::vector<Stack> samples;
    std::int64_t stallTick = -1; // the last turn before the stall being sampled
    const auto endStall = [&](std::int64_t end) {
        const double ms = double(end - stallTick) / 1e6;
        if (ms >= m_minimumMs && !samples.empty()) {
            const std::lock_guard lock(m_mutex);
            // The stall with the most samples: the most work of the main thread's own, which on a
            // busy machine need not be the longest.
            if (samples.size() > m_mostSampled.samples.size())
                m_mostSampled = {ms, samples};
            m_stalls.push_back({ms, std::move(samples)});
            std::sort(m_stalls.begin(), m_stalls.end(),
                      [](const Stall& a, const Stall& b) { return a.ms > b.ms; });
            if (m_stalls.size() > shownStalls)
                m_stalls.pop_back();
        }
        samples.clear();
        stallTick = -1;
    };
    while (!m_stop.load()) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(sampleEveryNs));
        const std::int64_t last = m_lastTick.load(std::memory_order_acquire);
        const std::int64_t now = nowNs();
        if (stallTick >= 0 && last != stallTick)
            endStall(last);
        // Nothing counts before the event loop's first turn, as for the meter.
        if (last < 0 || now - last < stallStartNs)
            continue;
        stallTick = last;
        sampledDepth.store(-1, std::memory_order_release);
        pthread_kill(mainThread, sampleSignal());
        const std::int64_t asked = nowNs();
        int depth = -1;
        while ((depth = sampledDepth.load(std::memory_order_acquire)) < 0 && nowNs() - asked < 50'000'000)
            std::this_thread::yield();
        // The first two frames are the handler's and the signal trampoline's.
        if (depth > 2)
            samples.emplace_back(sampledFrames + 2, sampledFrames + depth);
    }
    // A stall still going on when the meter ends is not one it counts (the event loop never
    // turned after it).
}

void StallProfiler::report(const std::string& label) {
    m_stop = true;
    if (m_watchdog.joinable())
        m_watchdog.join();
    const std::lock_guard lock(m_mutex);
    const bool mostSampledShown = std::any_of(m_stalls.begin(), m_stalls.end(), [&](const Stall& stall) {
        return stall.samples.size() == m_mostSampled.samples.size() && stall.ms == m_mostSampled.ms;
    });
    if (!m_mostSampled.samples.empty() && !mostSampledShown)
        m_stalls.push_back(m_mostSampled);
    std::vector<void*> addresses;
    for (const Stall& stall : m_stalls) {
        for (const Stack& stack : stall.samples)
            addresses.insert(addresses.end(), stack.begin(), stack.end());
    }
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    const auto names = symbolize(addresses);
    for (const Stall& stall : m_stalls) {
        Node root;
        for (const Stack& stack : stall.samples) {
            Node* node = &root;
            ++node->samples;
            for (auto frame = stack.rbegin(); frame != stack.rend(); ++frame) {
                node = &node->children[names.at(*frame)];
                ++node->samples;
            }
        }
        const int total = int(stall.samples.size());
        std::fprintf(stderr, "\n== stall of %s: %.1f ms, %d samples (call tree, frames in >= 5%% of them)\n",
                     label.c_str(), stall.ms, total);
        print(root, std::string(), -1, total, std::max(1, total / 20));
    }
}
