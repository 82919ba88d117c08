#include "platform/BackgroundWork.h"
#include "platform/LatestOnly.h"
#include "platform/SerialWork.h"
#include "platform/ThreadHandOff.h"

#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QException>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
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
        ThreadHandOff::start(*pool, [&] {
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
    EXPECT_TRUE(ThreadHandOff::waitForDone(*pool, EventLoopWait::patienceMs))
        << "a share-out waited for a thread that never came free";
    EXPECT_EQ(done.load(), threads);
}

// Pieces of one SerialWork run one at a time, in the order given, however fast they are asked for.
TEST(BackgroundWork, SerialWorkRunsItsPiecesOneAtATimeInOrder) {
    SerialWork work;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<int> order;
    std::mutex orderMutex;
    QList<QFuture<int>> pieces;
    for (int i = 0; i < 6; ++i) {
        pieces << work.run([&, i] {
            const int now = ++running;
            most = std::max(most.load(), now);
            QThread::msleep(20);
            {
                const std::lock_guard lock(orderMutex);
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
    const std::lock_guard lock(orderMutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pieces[i].result(), i * 10);
}

// start() runs a function with its arguments on the pool, as QtConcurrent::run does: a member
// function on its object, work that owns what cannot be copied; what the work throws is thrown
// again where the result is read, a QException as itself and anything else wrapped.
TEST(BackgroundWork, StartGivesTheResultOrThrowsWhatTheWorkThrew) {
    struct Counter {
        int plus(int n) const { return base + n; }
        int base = 40;
    };
    const auto counter = std::make_shared<Counter>();
    const QFuture<int> sum = BackgroundWork::start(&Counter::plus, counter, 2);
    ThreadHandOff::waitForFinished(sum);
    EXPECT_EQ(sum.result(), 42);
    auto owned = std::make_unique<QString>(QStringLiteral("owned"));
    const QFuture<QString> moved = BackgroundWork::start([owned = std::move(owned)] { return *owned; });
    ThreadHandOff::waitForFinished(moved);
    EXPECT_EQ(moved.result(), QStringLiteral("owned"));

    class Refused : public QException {
    public:
        void raise() const override { throw *this; }
        Refused* clone() const override { return new Refused(*this); }
    };
    // Finished first, so that what was thrown is taken over before it is thrown here.
    QFuture<int> refused = BackgroundWork::start([]() -> int { throw Refused(); });
    QFuture<void> failed = BackgroundWork::start([] { throw std::runtime_error("read failed"); });
    ASSERT_TRUE(EventLoopWait::until([&] { return refused.isFinished() && failed.isFinished(); }));
    ThreadHandOff::takeOverHandedResults();
    EXPECT_THROW(refused.waitForFinished(), Refused);
    EXPECT_THROW(failed.waitForFinished(), QUnhandledException);
}

// Results go back to the main thread in the order the work handed them over, after the calls
// posted there before them.
TEST(BackgroundWork, CallsToTheMainThreadRunThereInTheOrderPosted) {
    std::vector<int> order;
    bool onMainThread = true;
    QSemaphore posted;
    ThreadHandOff::start(*BackgroundWork::pool(), [&] {
        for (int i = 0; i < 5; ++i)
            ThreadHandOff::toMainThread([&, i] {
                onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
                order.push_back(i);
            });
        posted.release();
    });
    ASSERT_TRUE(posted.tryAcquire(1, EventLoopWait::patienceMs));
    EventLoopWait::until([&] { return order.size() == 5; });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(onMainThread);
}

} // namespace

// A burst of requests, each overtaking the one before (LatestOnly), while the pool is busy: only
// the newest runs once a thread is free; the overtaken ones never start, so they hold up neither
// the pool nor the program's end. Work running when it is overtaken sees its token cancelled.
TEST(BackgroundWork, OvertakenRequestsNeverRunAndARunningOneSeesItsCancellation) {
    QThreadPool* pool = BackgroundWork::pool();
    const int threads = pool->maxThreadCount();
    QSemaphore inside;
    QSemaphore go;
    for (int t = 0; t < threads; ++t) {
        ThreadHandOff::start(*pool, [&] {
            inside.release();
            go.acquire();
        });
    }
    ASSERT_TRUE(inside.tryAcquire(threads, EventLoopWait::patienceMs));

    LatestOnly latest;
    std::atomic<int> ran{0};
    QList<QFuture<int>> loads;
    for (int i = 1; i <= 50; ++i) {
        latest.next();
        loads << BackgroundWork::run(latest.cancellation(), [&ran, i] {
            ++ran;
            return i;
        });
    }
    go.release(threads);
    // Every load has ended, and the blockers are past their semaphore before it goes.
    ASSERT_TRUE(ThreadHandOff::waitForDone(*pool, EventLoopWait::patienceMs));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(loads.back().result(), 50);
    EXPECT_EQ(loads.front().result(), 0); // never ran: a default value nobody applies

    // Running when overtaken: the work's own token (the one its store reads check) is cancelled.
    QSemaphore started;
    QSemaphore overtaken;
    latest.next();
    QFuture<bool> running = BackgroundWork::run(latest.cancellation(), [&] {
        started.release();
        overtaken.acquire();
        const auto token = BackgroundWork::currentCancellation();
        return token && token->isCancelled();
    });
    ASSERT_TRUE(started.tryAcquire(1, EventLoopWait::patienceMs));
    latest.next();
    overtaken.release();
    ASSERT_TRUE(ThreadHandOff::waitForDone(*pool, EventLoopWait::patienceMs));
    EXPECT_TRUE(running.result());
    EXPECT_FALSE(BackgroundWork::currentCancellation()); // none outside run()
}
