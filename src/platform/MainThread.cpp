/*
 * Hands a worker's function to the main thread and wakes the worker once it has run or been given
 * up. post() records the hop and queues the work; finish() settles it, from the queued work or
 * from shutdown(). g_mutex guards the flag and the list, whose weak pointers keep no hop alive.
 */
#include "platform/MainThread.h"

#include "platform/ThreadHandOff.h"

#include <atomic>
#include <vector>

namespace {

std::mutex g_mutex;
bool g_shuttingDown = false;
std::vector<std::weak_ptr<MainThread::detail::Hop>> g_pending;

// The flag changes under the mutex the waiter tests it with, so the wake-up cannot fall between
// its test and its sleep.
void finish(const std::shared_ptr<MainThread::detail::Hop>& hop, bool ran) {
    {
        std::lock_guard lock(hop->mutex);
        if (ran)
            hop->finished = true;
        else
            hop->abandoned = true;
    }
    hop->done.notify_all();
}

} // namespace

namespace MainThread {

bool isMainThread() {
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool isShuttingDown() {
    std::lock_guard lock(g_mutex);
    return g_shuttingDown;
}

void shutdown() {
    std::vector<std::weak_ptr<detail::Hop>> pending;
    {
        std::lock_guard lock(g_mutex);
        g_shuttingDown = true;
        // Swapped out in the same lock that sets the flag: a racing post() is either in this list
        // or refused.
        pending.swap(g_pending);
    }
    for (const auto& weak : pending) {
        if (auto hop = weak.lock())
            finish(hop, false);
    }
}

void resume() {
    std::lock_guard lock(g_mutex);
    g_shuttingDown = false;
}

int waitingCalls() {
    std::lock_guard lock(g_mutex);
    int waiting = 0;
    for (const auto& weak : g_pending) {
        if (const auto hop = weak.lock()) {
            // Lock order: g_mutex first, then the hop's.
            std::lock_guard hopLock(hop->mutex);
            waiting += hop->finished || hop->abandoned ? 0 : 1;
        }
    }
    return waiting;
}

namespace detail {

bool post(const std::shared_ptr<Hop>& hop, std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    {
        std::lock_guard lock(g_mutex);
        if (g_shuttingDown || !app)
            return false;
        std::erase_if(g_pending, [](const auto& w) { return w.expired(); });
        g_pending.push_back(hop);
    }
    return ThreadHandOff::toMainThread([hop, work = std::move(work)]() mutable {
        {
            std::lock_guard lock(hop->mutex);
            // Abandoned while queued: its caller has stopped waiting, so the work is dropped.
            if (hop->abandoned)
                return;
        }
        work();
        finish(hop, true);
    });
}

} // namespace detail
} // namespace MainThread
