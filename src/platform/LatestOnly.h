#pragma once

#include "platform/Cancellation.h"

#include <QtGlobal>

#include <atomic>

// Lets only the newest of several overlapping background requests deliver its result: each
// request takes a ticket when it starts; a result is applied only if its ticket is still the
// newest. Tickets are taken and checked on one thread (the main thread).
//
// A newer ticket also cancels the work of the older one: cancellation() is the newest ticket's
// token, cancelled as soon as a newer ticket is taken (or invalidate()). Work started with it
// (BackgroundWork::runLatest) that has not begun yet never runs, and a store read it makes stops
// where it is, so a burst of requests leaves one load running, not a queue of them.
class LatestOnly {
public:
    using Ticket = quint64;

    ~LatestOnly() { m_cancellation.cancel(); }

    Ticket next() {
        m_cancellation.cancel();
        m_cancellation = CancellationToken();
        return ++m_generation;
    }
    bool isCurrent(Ticket ticket) const { return ticket == m_generation.load(); }
    // Makes every outstanding ticket stale (the view went away, say).
    void invalidate() {
        m_cancellation.cancel();
        m_cancellation = CancellationToken();
        ++m_generation;
    }
    // The token of the newest ticket: the work of that request holds it.
    CancellationToken cancellation() const { return m_cancellation; }

private:
    std::atomic<quint64> m_generation{0};
    CancellationToken m_cancellation;
};
