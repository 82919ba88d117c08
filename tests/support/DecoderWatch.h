#pragma once

#include "platform/DecoderProcess.h"
#include "support/EventLoopWait.h"

#include <QMutex>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <vector>

// The decoder processes that start and end while it lives (DecoderProcess::watch), from any thread.
class DecoderWatch {
public:
    DecoderWatch() {
        DecoderProcess::watch([this](const DecoderProcess::Event& event) {
            QMutexLocker lock(&m_mutex);
            (event.started ? m_started : m_ended).push_back(event);
            (event.started ? m_starts : m_ends).release();
        });
    }
    ~DecoderWatch() { DecoderProcess::watch({}); }
    DecoderWatch(const DecoderWatch&) = delete;
    DecoderWatch& operator=(const DecoderWatch&) = delete;

    bool waitForStart() { return m_starts.tryAcquire(1, EventLoopWait::patienceMs); }
    bool waitForEnd() { return m_ends.tryAcquire(1, EventLoopWait::patienceMs); }
    // The ends told so far, of every kind or of `kind` only.
    std::vector<DecoderProcess::Event> ended() {
        QMutexLocker lock(&m_mutex);
        return m_ended;
    }
    std::vector<DecoderProcess::Event> ended(DecoderProcess::Kind kind) {
        QMutexLocker lock(&m_mutex);
        std::vector<DecoderProcess::Event> of;
        for (const DecoderProcess::Event& event : m_ended)
            if (event.kind == kind)
                of.push_back(event);
        return of;
    }

    // At least `atLeast` proxy exports ended, and each told the memory it took by its own account,
    // within the limit it was held to, whether it made the proxy or not (a failed expectation for
    // each that did not).
    void expectEachProxyExportWithinItsLimit(std::size_t atLeast) {
        const std::vector<DecoderProcess::Event> exports = ended(DecoderProcess::Kind::videoProxy);
        EXPECT_GE(exports.size(), atLeast);
        for (const DecoderProcess::Event& event : exports) {
            EXPECT_GT(event.limitBytes, 0);
            ASSERT_TRUE(event.tookBytes) << "no account from the export of process " << event.processId;
            EXPECT_LE(*event.tookBytes, event.limitBytes);
        }
    }

private:
    QMutex m_mutex;
    std::vector<DecoderProcess::Event> m_started;
    std::vector<DecoderProcess::Event> m_ended;
    QSemaphore m_starts;
    QSemaphore m_ends;
};
