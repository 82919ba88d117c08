#include "platform/BackgroundWork.h"

#include <QSemaphore>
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
    ASSERT_TRUE(inside.tryAcquire(threads, 5000));
    go.release(threads);
    EXPECT_TRUE(pool->waitForDone(10000)) << "a share-out waited for a thread that never came free";
    EXPECT_EQ(done.load(), threads);
}

} // namespace
