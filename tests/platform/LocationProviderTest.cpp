/*
 * Checks that each request for a location is answered exactly once, with a coordinate or with
 * nullopt. Callers wait in the provider until its source answers or fails, the deadline passes or
 * the provider is destroyed, and one such event settles all who wait at that moment. The fake
 * source lets a test choose the event, and the answers gathered from the callbacks show who was
 * resumed and with what.
 */
#include "platform/LocationProvider.h"
#include "support/EventLoopWait.h"
#include "support/FakePositionSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One entry per callback call, so the size shows how often callers were resumed; nullopt stands
// for no location.
struct Answers {
    std::vector<std::optional<QGeoCoordinate>> received;
};

// A provider over a fake source the test can reach.
struct Fixture {
    explicit Fixture(std::chrono::milliseconds timeout = 5000ms)
        : provider(
              [this](QObject* parent) {
                  source = new FakePositionSource(parent);
                  return source.data();
              },
              timeout) {}

    // Declared before provider because the factory writes to it: it is initialised before the
    // provider can call the factory, and destroyed after the provider. As a QPointer it turns null
    // when the source is deleted.
    QPointer<FakePositionSource> source;
    LocationProvider provider;
};

} // namespace

TEST(LocationProvider, OneAnswerResumesEveryWaiterOnceWithTheSameLocation) {
    Fixture f;
    Answers answers;
    for (int i = 0; i < 3; ++i)
        f.provider.requestLocation([&](std::optional<QGeoCoordinate> c) { answers.received.push_back(c); });
    ASSERT_TRUE(f.source);
    EXPECT_EQ(f.source->requestCount(), 3); // every caller asks for itself
    EXPECT_EQ(f.provider.waiterCount(), 3);

    f.source->answer(48.85, 2.35);
    ASSERT_EQ(answers.received.size(), 3u);
    for (const auto& c : answers.received) {
        ASSERT_TRUE(c.has_value());
        EXPECT_DOUBLE_EQ(c->latitude(), 48.85);
        EXPECT_DOUBLE_EQ(c->longitude(), 2.35);
    }
    // A second answer finds nobody waiting: nobody is resumed twice.
    f.source->answer(1, 1);
    EXPECT_EQ(answers.received.size(), 3u);
    EXPECT_EQ(f.provider.waiterCount(), 0);
}

TEST(LocationProvider, ErrorTimeOutAndMissingSourceAllMeanNoLocation) {
    {
        Fixture f;
        Answers answers;
        f.provider.requestLocation([&](auto c) { answers.received.push_back(c); });
        f.provider.requestLocation([&](auto c) { answers.received.push_back(c); });
        f.source->fail(QGeoPositionInfoSource::AccessError); // permission refused
        ASSERT_EQ(answers.received.size(), 2u);
        EXPECT_FALSE(answers.received[0]);
        EXPECT_FALSE(answers.received[1]);
    }
    {
        // The source never answers: our own deadline resumes everyone.
        Fixture f(40ms);
        Answers answers;
        f.provider.requestLocation([&](auto c) { answers.received.push_back(c); });
        f.provider.requestLocation([&](auto c) { answers.received.push_back(c); });
        // The deadline needs the event loop to turn. The size check below catches a wait that ran
        // out.
        EventLoopWait::until([&] { return answers.received.size() == 2; });
        ASSERT_EQ(answers.received.size(), 2u);
        EXPECT_FALSE(answers.received[0]);
        EXPECT_FALSE(answers.received[1]);
        f.source->answer(10, 10); // too late
        EXPECT_EQ(answers.received.size(), 2u);
    }
    {
        // With no source there is nothing to wait for: the callback runs inside requestLocation,
        // before the next line.
        LocationProvider provider([](QObject*) { return nullptr; });
        Answers answers;
        provider.requestLocation([&](auto c) { answers.received.push_back(c); });
        ASSERT_EQ(answers.received.size(), 1u);
        EXPECT_FALSE(answers.received[0]);
    }
    {
        Fixture f;
        Answers answers;
        f.provider.requestLocation([&](auto c) { answers.received.push_back(c); });
        f.source->answer(qQNaN(), qQNaN()); // an invalid fix is no fix
        ASSERT_EQ(answers.received.size(), 1u);
        EXPECT_FALSE(answers.received[0]);
    }
}

TEST(LocationProvider, AWaiterThatAsksAgainStartsANewRound) {
    Fixture f;
    Answers answers;
    f.provider.requestLocation([&](auto c) {
        answers.received.push_back(c);
        f.provider.requestLocation([&](auto again) { answers.received.push_back(again); });
    });
    f.source->answer(1, 2);
    ASSERT_EQ(answers.received.size(), 1u);
    // The inner request came while the first answer was being handed out, and must wait for the
    // next one. Had it joined the round in progress, it would have got 1, 2 at once.
    EXPECT_EQ(f.provider.waiterCount(), 1);
    f.source->answer(3, 4);
    ASSERT_EQ(answers.received.size(), 2u);
    EXPECT_DOUBLE_EQ(answers.received[1]->latitude(), 3);
}

TEST(LocationProvider, CoroutineCallersAndDestructionResumeEveryone) {
    Answers answers;
    {
        Fixture f;
        // The coroutines reach f and answers through this lambda's captures, so it is kept in a
        // variable that outlives them. Called as a temporary, its captures would be gone when
        // co_await resumes.
        auto waiter = [&]() -> QCoro::Task<> {
            QCoro::Task<std::optional<QGeoCoordinate>> locating = f.provider.currentLocation();
            const std::optional<QGeoCoordinate> location = co_await locating;
            answers.received.push_back(location);
        };
        // A QCoro task starts running when called, so both callers are already waiting when the
        // source answers.
        auto first = waiter();
        auto second = waiter();
        f.source->answer(-33.87, 151.21);
        EventLoopWait::until([&] { return answers.received.size() == 2; });
        ASSERT_EQ(answers.received.size(), 2u);
        EXPECT_DOUBLE_EQ(answers.received[1]->longitude(), 151.21);

        // This callback runs from the provider's destructor, so answers has to live outside the
        // block.
        f.provider.requestLocation([&](auto c) { answers.received.push_back(c); });
    } // the provider goes away with a waiter
    ASSERT_EQ(answers.received.size(), 3u);
    EXPECT_FALSE(answers.received[2]);
}
