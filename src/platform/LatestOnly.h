#pragma once

#include <QtGlobal>

#include <atomic>

// Lets only the newest of several overlapping background requests deliver its result: each
// request takes a ticket when it starts; a result is applied only if its ticket is still the
// newest. Tickets are taken and checked on one thread (the main thread).
class LatestOnly {
public:
    using Ticket = quint64;

    Ticket next() { return ++m_generation; }
    bool isCurrent(Ticket ticket) const { return ticket == m_generation.load(); }
    // Makes every outstanding ticket stale (the view went away, say).
    void invalidate() { ++m_generation; }

private:
    std::atomic<quint64> m_generation{0};
};
