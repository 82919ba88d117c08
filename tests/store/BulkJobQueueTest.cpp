// The queue of bulk store jobs: one holds the turn, the others wait for it in the order they
// asked, and each job saves the user's pending writing as it gets the turn.
#include "store/BulkJobQueue.h"
#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// A job that takes its turn, notes when it got it, and holds it until told to let go.
struct Job {
    QString name;
    std::vector<QString>* started;
    std::optional<BulkJobQueue::Turn> turn;
    bool done = false;
};

QCoro::Task<> run(BulkJobQueue& queue, Job& job) {
    BulkJobQueue::Turn turn = co_await queue.take(job.name);
    job.started->push_back(job.name);
    job.turn = std::move(turn);
}

bool turnsUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, EventLoopWait::patienceMs);
}

} // namespace

TEST(BulkJobQueue, JobsRunOneAtATimeInTheOrderTheyAsked) {
    BulkJobQueue queue;
    std::vector<QString> started;
    Job merge{QStringLiteral("sync"), &started, std::nullopt};
    Job empty{QStringLiteral("Empty Trash"), &started, std::nullopt};
    Job repair{QStringLiteral("repair"), &started, std::nullopt};

    run(queue, merge);
    // A free queue hands the turn over at once, in the same turn of the event loop.
    ASSERT_EQ(started, std::vector<QString>{QStringLiteral("sync")});
    run(queue, empty);
    run(queue, repair);
    EXPECT_EQ(queue.runningJob(), QStringLiteral("sync"));
    EXPECT_EQ(queue.waitingJobs(), (QStringList{QStringLiteral("Empty Trash"), QStringLiteral("repair")}));
    // Nobody cuts in while jobs wait, not even one that would not wait.
    EXPECT_FALSE(queue.tryTake(QStringLiteral("purge")).isHeld());
    QCoreApplication::processEvents();
    EXPECT_EQ(started.size(), 1u);

    merge.turn->release();
    // The turn passes to the first in line at once; it goes on in a later turn of the loop.
    EXPECT_EQ(queue.runningJob(), QStringLiteral("Empty Trash"));
    EXPECT_EQ(started.size(), 1u);
    ASSERT_TRUE(turnsUntil([&] { return started.size() == 2; }));
    EXPECT_EQ(started.back(), QStringLiteral("Empty Trash"));
    QCoreApplication::processEvents();
    EXPECT_EQ(started.size(), 2u);

    empty.turn.reset(); // a turn that goes, goes as released
    ASSERT_TRUE(turnsUntil([&] { return started.size() == 3; }));
    EXPECT_EQ(started.back(), QStringLiteral("repair"));
    repair.turn.reset();
    EXPECT_FALSE(queue.isBusy());
    EXPECT_TRUE(queue.waitingJobs().isEmpty());
    EXPECT_TRUE(queue.tryTake(QStringLiteral("purge")).isHeld());
}

TEST(BulkJobQueue, TheUsersWritingIsSavedAsEachJobGetsTheTurn) {
    BulkJobQueue queue;
    std::vector<QString> events;
    queue.setUsersWritingSaver([&] { events.push_back(QStringLiteral("saved writing")); });
    std::vector<QString>& started = events;
    Job merge{QStringLiteral("sync"), &started, std::nullopt};
    Job empty{QStringLiteral("Empty Trash"), &started, std::nullopt};
    run(queue, merge);
    run(queue, empty);
    merge.turn->release();
    ASSERT_TRUE(turnsUntil([&] { return empty.turn.has_value(); }));
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("saved writing"), QStringLiteral("sync"),
                                            QStringLiteral("saved writing"), QStringLiteral("Empty Trash")}));
}

// A job that gives its place up while it waits (the user cancelled it) leaves the line: its wait
// ends with no turn, and the jobs behind it move up.
TEST(BulkJobQueue, AJobThatLeavesWhileWaitingGetsNoTurnAndTheLineMovesUp) {
    BulkJobQueue queue;
    std::vector<QString> started;
    Job merge{QStringLiteral("sync"), &started, std::nullopt};
    Job repair{QStringLiteral("repair"), &started, std::nullopt};
    run(queue, merge);

    quint64 place = 0;
    std::optional<bool> emptyGotTheTurn;
    [](BulkJobQueue& queue, quint64& place, std::optional<bool>& got) -> QCoro::Task<> {
        BulkJobQueue::Turn turn = co_await queue.take(QStringLiteral("Empty Trash"), place);
        got = turn.isHeld();
    }(queue, place, emptyGotTheTurn);
    ASSERT_NE(place, 0u);
    run(queue, repair);
    EXPECT_EQ(queue.waitingJobs(), (QStringList{QStringLiteral("Empty Trash"), QStringLiteral("repair")}));

    queue.leave(place);
    EXPECT_EQ(queue.waitingJobs(), QStringList{QStringLiteral("repair")});
    ASSERT_TRUE(turnsUntil([&] { return emptyGotTheTurn.has_value(); }));
    EXPECT_FALSE(*emptyGotTheTurn);
    EXPECT_EQ(queue.runningJob(), QStringLiteral("sync"));

    merge.turn->release();
    ASSERT_TRUE(turnsUntil([&] { return started.size() == 2; }));
    EXPECT_EQ(started.back(), QStringLiteral("repair"));
    repair.turn->release();
    EXPECT_FALSE(queue.isBusy());
}
