#include "platform/BackgroundWork.h"

#include "platform/ProgramEnd.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace BackgroundWork {

namespace {

QThreadPool* threads = nullptr;
// The token of the work running on this thread, when it runs through run().
thread_local std::optional<CancellationToken> threadCancellation;

// As with Qt's global pool, the application waits for running work as it ends, before the
// libraries that work uses (image plug-ins, the store) are torn down under it. Decodes among
// that work stop where they are.
void waitAtExit() {
    ProgramEnd::begin();
    threads->waitForDone();
}

} // namespace

QThreadPool* pool() {
    static QThreadPool* made = [] {
        threads = new QThreadPool;
        threads->setMaxThreadCount(std::max(2, QThread::idealThreadCount() - 1));
        qAddPostRoutine(waitAtExit);
        return threads;
    }();
    return made;
}

std::optional<CancellationToken> currentCancellation() {
    return threadCancellation;
}

CancellationScope::CancellationScope(CancellationToken token) : m_outer(std::move(threadCancellation)) {
    threadCancellation = std::move(token);
}

CancellationScope::~CancellationScope() {
    threadCancellation = std::move(m_outer);
}

void forEach(qsizetype count, const std::function<void(qsizetype)>& work) {
    if (count <= 0)
        return;
    std::atomic<qsizetype> next{0};
    const auto drain = [&] {
        for (qsizetype i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            work(i);
    };
    // A helper starts only on a thread that is free now; the caller waits only for helpers that
    // are running, and they stop as soon as nothing is left. Caller and helpers together stay a
    // thread short of the pool's size (the caller is most often one of its threads), so a core is
    // left for the main thread and the painting it waits on.
    // The helpers' end is counted under a lock of the C++ library, which ThreadSanitizer sees: what
    // they did happens, for it as for the program, before the caller goes on.
    std::mutex endMutex;
    std::condition_variable ended;
    int helpersEnded = 0;
    int helpers = 0;
    const qsizetype wanted = std::min<qsizetype>(pool()->maxThreadCount() - 1, count) - 1;
    // Helpers work for the same request: a cancelled one stops their reads too.
    const std::optional<CancellationToken> cancellation = currentCancellation();
    while (helpers < wanted && ThreadHandOff::tryStart(*pool(), [&] {
               {
                   std::optional<CancellationScope> scope;
                   if (cancellation)
                       scope.emplace(*cancellation);
                   drain();
               }
               const std::lock_guard lock(endMutex);
               ++helpersEnded;
               ended.notify_all();
           }))
        ++helpers;
    drain();
    std::unique_lock lock(endMutex);
    ended.wait(lock, [&] { return helpersEnded == helpers; });
}

} // namespace BackgroundWork
