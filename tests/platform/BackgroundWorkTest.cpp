#include "platform/BackgroundWork.h"
#include "platform/SerialWork.h"

#include "support/EventLoopWait.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Every index is worked on exactly once, whatever the count.
TEST(BackgroundWork, ForEachCallsEveryIndexOnce) {
    for (const qsizetype count : {0, 1, 7, 1000}) {
        std::vector<std::atomic<int>> calls(static_cast<size_t>(count));
        BackgroundWork::forEach(count, [&](qsizetype i) { ++calls[size_t(i)]; });
        for (qsizetype i = 0; i < count; ++i)
            EXPECT_EQ(calls[size_t(i)].load(), 1) << "index " << i << " of " << count;
    }
}

// Every thread of the pool shares out work at the same moment: none may wait for a free thread.
TEST(BackgroundWork, ForEachFromEveryThreadOfThePoolAtOnceEnds) {
    QThreadPool* pool = BackgroundWork::pool();
    const int threads = pool->maxThreadCount();
    QSemaphore inside;
    QSemaphore go;
    std::atomic<int> done{0};
    for (int t = 0; t < threads; ++t) {
        pool->start([&] {
            inside.release();
            go.acquire(); // all pool threads are busy from here on
            std::atomic<int> calls{0};
            BackgroundWork::forEach(64, [&](qsizetype) { ++calls; });
            if (calls == 64)
                ++done;
        });
    }
    ASSERT_TRUE(inside.tryAcquire(threads, EventLoopWait::patienceMs));
    go.release(threads);
    EXPECT_TRUE(pool->waitForDone(EventLoopWait::patienceMs))
        << "a share-out waited for a thread that never came free";
    EXPECT_EQ(done.load(), threads);
}

// Pieces of one SerialWork run one at a time, in the order given, however fast they are asked for.
TEST(BackgroundWork, SerialWorkRunsItsPiecesOneAtATimeInOrder) {
    SerialWork work;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<int> order;
    QMutex orderMutex;
    QList<QFuture<int>> pieces;
    for (int i = 0; i < 6; ++i) {
        pieces << work.run([&, i] {
            const int now = ++running;
            most = std::max(most.load(), now);
            QThread::msleep(20);
            {
                QMutexLocker lock(&orderMutex);
                order.push_back(i);
            }
            --running;
            return i * 10;
        });
    }
    EventLoopWait::until([&] { return pieces.back().isFinished(); });
    ASSERT_TRUE(pieces.back().isFinished());
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(work.mostRunningAtOnce(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pieces[i].result(), i * 10);
}

} // namespace
