#pragma once

#include <atomic>

// Counts the disk syncs SQLite asks for, apart by the thread that asks: while one lives, every
// connection opened goes through a file layer of its own that passes everything on to the system's
// and counts the syncs. Connections opened before it keep the system's layer; those opened through
// it may outlive it (they count nothing then). One at a time.
class DiskSyncCounter {
public:
    DiskSyncCounter();
    ~DiskSyncCounter();
    DiskSyncCounter(const DiskSyncCounter&) = delete;
    DiskSyncCounter& operator=(const DiskSyncCounter&) = delete;

    // Syncs asked for on the thread that made the counter (the main thread) and on any other.
    int onMainThread() const { return s_main.load(); }
    int elsewhere() const { return s_elsewhere.load(); }
    void reset() {
        s_main = 0;
        s_elsewhere = 0;
    }

private:
    static std::atomic<int> s_main;
    static std::atomic<int> s_elsewhere;
};
