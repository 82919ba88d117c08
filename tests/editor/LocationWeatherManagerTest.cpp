#include "editor/LocationWeatherManager.h"
#include "platform/Gazetteer.h"
#include "platform/LocationProvider.h"
#include "store/AppEvents.h"
#include "support/EventLoopWait.h"
#include "support/FakeForecastServer.h"
#include "support/FakePositionSource.h"
#include "support/StoreFixture.h"
#include "support/StreamingForecastServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Outcome = LocationWeatherManager::WeatherOutcome;

std::optional<QString> summaryOf(const Outcome& outcome) {
    if (const QString* summary = std::get_if<QString>(&outcome))
        return *summary;
    return std::nullopt;
}

QString failureOf(const Outcome& outcome) {
    if (const auto* failure = std::get_if<LocationWeatherManager::WeatherFailure>(&outcome))
        return failure->reason;
    return QString();
}

} // namespace

TEST(WeatherRules, ConditionTextByCode) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "Clear"},         {1, "Partly Cloudy"}, {2, "Partly Cloudy"}, {3, "Partly Cloudy"},
        {4, "Overcast"},      {45, "Foggy"},        {48, "Foggy"},        {51, "Drizzle"},
        {57, "Drizzle"},      {61, "Rain"},         {67, "Rain"},         {71, "Snow"},
        {77, "Snow"},         {80, "Rain Showers"}, {82, "Rain Showers"}, {85, "Snow Showers"},
        {86, "Snow Showers"}, {95, "Thunderstorm"}, {96, "Thunderstorm"}, {99, "Thunderstorm"},
        {98, "Overcast"},     {100, "Overcast"},    {-1, "Overcast"},     {52, "Overcast"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(LocationWeatherManager::weatherDescription(code), QString::fromUtf8(text)) << code;
}

TEST(WeatherRules, FahrenheitRoundsHalvesAwayFromZeroAndNeverGivesMinusZero) {
    const std::pair<double, std::optional<qint64>> cases[] = {
        {37.5, 100},
        {-18.0, 0},
        {-22.5, -9},
        {21.4, 71},
        {20, 68},
        {-17.9, 0},
        {1e300, std::nullopt},
        {qQNaN(), std::nullopt},
        {qInf(), std::nullopt},
    };
    for (const auto& [celsius, expected] : cases)
        EXPECT_EQ(LocationWeatherManager::fahrenheit(celsius), expected) << celsius;
}

TEST(WeatherRules, CoordinateTextIsTheShortestRoundTripWithAFraction) {
    const std::pair<double, const char*> cases[] = {
        {52.52, "52.52"},   {48.0, "48.0"},     {-0.1278, "-0.1278"},
        {0.00005, "5e-05"}, {0.0001, "0.0001"}, {-0.00005, "-5e-05"},
        {0.0, "0.0"},       {180.0, "180.0"},   {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(LocationWeatherManager::coordinateText(value), QString::fromLatin1(text)) << value;
}

TEST(WeatherRules, OnlyHttpsOrLoopbackHttpIsAsked) {
    const auto url =
        LocationWeatherManager::forecastURL(QUrl(QStringLiteral("https://api.example.org/")), 48.0, -0.00005);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(),
              QStringLiteral(
                  "https://api.example.org/v1/forecast?latitude=48.0&longitude=-5e-05&current_weather=true"));
    for (const char* base :
         {"http://127.0.0.1:8089", "http://localhost:1", "http://[::1]:80", "https://h/prefix"})
        EXPECT_TRUE(LocationWeatherManager::forecastURL(QUrl(QString::fromLatin1(base)), 1, 2)) << base;
    for (const char* base : {"http://api.example.org", "http://192.168.1.2", "ftp://127.0.0.1",
                             "file:///tmp/x", "https://user:secret@api.example.org", "not a url", ""})
        EXPECT_FALSE(LocationWeatherManager::forecastURL(QUrl(QString::fromLatin1(base)), 1, 2)) << base;
}

TEST(WeatherRules, SummaryNeedsTheKeysWithTheirTypes) {
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {R"({"current_weather":{"temperature":21.4,"weathercode":2}})",
         QStringLiteral("71°F, Partly Cloudy")},
        {R"({"current_weather":{"temperature":20,"weathercode":3}})", QStringLiteral("68°F, Partly Cloudy")},
        {R"({"current_weather":{"temperature":-22.5,"weathercode":99.0}})",
         QStringLiteral("-9°F, Thunderstorm")},
        {R"({"current_weather":{"temperature":21.4,"weathercode":2.5}})", std::nullopt},
        {R"({"current_weather":{"temperature":"21","weathercode":2}})", std::nullopt},
        {R"({"current_weather":{"temperature":21}})", std::nullopt},
        {R"({"current_weather":[1,2]})", std::nullopt},
        {R"({"error":true,"reason":"Latitude must be in range"})", std::nullopt},
        {R"([{"current_weather":{"temperature":21.4,"weathercode":2}}])", std::nullopt},
        {R"({"current_weather":{"temperature":1e300,"weathercode":2}})", std::nullopt},
        {"<html>Bad Gateway</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(summaryOf(LocationWeatherManager::summaryFromAnswer(QByteArray(body))), expected) << body;
}

class WeatherRequest : public ::testing::Test {
protected:
    LocationProvider location{[](QObject*) { return nullptr; }};
    FakeForecastServer server;
    // Generous: the first request of a process is slow on a busy machine.
    LocationWeatherManager manager{location, Gazetteer::shared(), server.baseURL(), 5000ms};

    Outcome ask(double latitude, double longitude) {
        QCoro::Task<Outcome> task = manager.fetchWeatherOutcome(latitude, longitude);
        return QCoro::waitFor(task);
    }
};

TEST_F(WeatherRequest, AGoodAnswerGivesTheSummaryOfOneExactRequest) {
    server.setAnswer(200, FakeForecastServer::answerBody(21.4, 2));
    EXPECT_EQ(summaryOf(ask(52.52, 0.00005)), QStringLiteral("71°F, Partly Cloudy"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().front(), "/v1/forecast?latitude=52.52&longitude=5e-05&current_weather=true");
}

TEST_F(WeatherRequest, TheStatusIsNotLookedAtOnlyTheBody) {
    server.setAnswer(500, FakeForecastServer::answerBody(37.5, 61));
    EXPECT_EQ(summaryOf(ask(1, 2)), QStringLiteral("100°F, Rain"));
    server.setAnswer(400, R"({"error":true,"reason":"Latitude must be in range of -90 to 90°."})");
    EXPECT_FALSE(summaryOf(ask(1, 2)));
    server.setAnswer(200, R"({"latitude":1,"longitude":2})");
    EXPECT_FALSE(summaryOf(ask(1, 2)));
}

TEST_F(WeatherRequest, ASilentServerEndsInTheTimeOut) {
    server.setSilent(true);
    LocationWeatherManager impatient(location, Gazetteer::shared(), server.baseURL(), 250ms);
    QCoro::Task<Outcome> task = impatient.fetchWeatherOutcome(1, 2);
    const Outcome outcome = QCoro::waitFor(task);
    EXPECT_FALSE(summaryOf(outcome));
    ASSERT_TRUE(std::holds_alternative<LocationWeatherManager::WeatherFailure>(outcome));
    // Ended by the transfer time-out, not by the request's 20 s deadline.
    EXPECT_TRUE(failureOf(outcome).startsWith(QStringLiteral("The forecast service did not answer: ")))
        << failureOf(outcome).toStdString();
}

TEST_F(WeatherRequest, AnEndlessAnswerIsCutAtTheCapWhileItArrives) {
    StreamingForecastServer flood(StreamingForecastServer::Pace::flood);
    LocationWeatherManager asking(location, Gazetteer::shared(), flood.baseURL(), 5000ms);
    QCoro::Task<Outcome> task = asking.fetchWeatherOutcome(1, 2);
    const Outcome outcome = QCoro::waitFor(task);
    EXPECT_EQ(failureOf(outcome), QStringLiteral("The forecast service's answer is too large."));
    EXPECT_TRUE(EventLoopWait::until([&] { return flood.peerClosed(); })) << "the connection is closed";
    // Nothing can hold more than the server got rid of: the cap, a read buffer and what the
    // sockets keep in between, never the hundreds of megabytes a fast server sends meanwhile.
    EXPECT_GT(flood.bodyBytesSent(), LocationWeatherManager::maxAnswerBytes);
    EXPECT_LT(flood.bodyBytesSent(), qint64(32) << 20);
}

TEST_F(WeatherRequest, ATricklingAnswerEndsAtTheRequestDeadline) {
    // A byte every 50 ms never lets the 5 s transfer time-out run; the 400 ms deadline does.
    StreamingForecastServer trickle(StreamingForecastServer::Pace::trickle, 50ms);
    LocationWeatherManager asking(location, Gazetteer::shared(), trickle.baseURL(), 5000ms, 400ms);
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<Outcome> task = asking.fetchWeatherOutcome(1, 2);
    const Outcome outcome = QCoro::waitFor(task);
    // The deadline's own message: not the transfer time-out, which every byte restarts.
    EXPECT_EQ(failureOf(outcome), QStringLiteral("The forecast service did not answer within 0.4 seconds."));
    EXPECT_GE(timer.elapsed(), 350); // never before its time (timers may fire a little early)
    EXPECT_TRUE(EventLoopWait::until([&] { return trickle.peerClosed(); }));
}

TEST_F(WeatherRequest, TheDeadlineIsTwentySecondsUnlessGiven) {
    EXPECT_EQ(LocationWeatherManager::defaultRequestDeadline, 20000ms);
}

TEST_F(WeatherRequest, NothingIsSentToAPlainHttpAddressElsewhere) {
    LocationWeatherManager remote(location, Gazetteer::shared(),
                                  QUrl(QStringLiteral("http://api.example.org")));
    QCoro::Task<Outcome> task = remote.fetchWeatherOutcome(1, 2);
    const Outcome outcome = QCoro::waitFor(task);
    EXPECT_FALSE(summaryOf(outcome));
    EXPECT_TRUE(server.requests().isEmpty());
}

class LocationAndWeatherFill : public StoreFixture {
protected:
    QPointer<FakePositionSource> source;
    LocationProvider location{[this](QObject* parent) {
                                  source = new FakePositionSource(parent);
                                  return source.data();
                              },
                              2000ms};
    FakeForecastServer server;
    LocationWeatherManager manager{location, Gazetteer::shared(), server.baseURL(), 5000ms};

    std::vector<std::shared_ptr<JournalEntry>> posts;
    QMetaObject::Connection connection;

    void SetUp() override {
        StoreFixture::SetUp();
        connection = QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated,
                                      [this](const std::shared_ptr<JournalEntry>& e) { posts.push_back(e); });
    }
    void TearDown() override {
        QObject::disconnect(connection);
        StoreFixture::TearDown();
    }

    // Starts a fill of the entry (by `with`, else the fixture's manager); the flag turns true
    // when it has ended.
    std::shared_ptr<bool> startFill(const std::shared_ptr<JournalEntry>& entry,
                                    LocationWeatherManager* with = nullptr) {
        auto done = std::make_shared<bool>(false);
        auto run = [](LocationWeatherManager& m, std::shared_ptr<JournalEntry> e, ModelContext& c,
                      std::shared_ptr<bool> flag) -> QCoro::Task<> {
            QCoro::Task<> filling = m.fetchLocationAndWeather(e, c);
            co_await filling;
            *flag = true;
        };
        run(with ? *with : manager, entry, context(), done);
        return done;
    }

    std::shared_ptr<JournalEntry> savedEntry() {
        auto entry = addEntry(addJournal(), QStringLiteral("Morning"));
        context().save();
        return entry;
    }
};

TEST_F(LocationAndWeatherFill, WritesPlaceAndWeatherSavesThenPostsOnce) {
    server.setAnswer(200, FakeForecastServer::answerBody(21.4, 2));
    auto entry = savedEntry();
    entry->setLocationName(QStringLiteral("Old name"));
    context().save();
    auto done = startFill(entry);
    ASSERT_TRUE(source);
    source->answer(48.8566, 2.3522);
    ASSERT_TRUE(EventLoopWait::until([&] { return *done; }));
    EXPECT_DOUBLE_EQ(*entry->latitude(), 48.8566);
    EXPECT_DOUBLE_EQ(*entry->longitude(), 2.3522);
    EXPECT_EQ(entry->locationName(), QStringLiteral("Paris, Île-de-France Region"));
    EXPECT_EQ(entry->weatherSummary(), QStringLiteral("71°F, Partly Cloudy"));
    EXPECT_FALSE(entry->modifiedDate()); // the fill does not stamp the entry
    EXPECT_FALSE(context().hasChanges());
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts.front(), entry);
}

TEST_F(LocationAndWeatherFill, AFailedWeatherStillSavesPlaceAndKeepsTheOldSummary) {
    server.setAnswer(502, "<html>Bad Gateway</html>");
    auto entry = savedEntry();
    entry->setWeatherSummary(QStringLiteral("50°F, Clear"));
    context().save();
    auto done = startFill(entry);
    source->answer(-40.0, -130.0); // open sea: no place name either
    ASSERT_TRUE(EventLoopWait::until([&] { return *done; }));
    EXPECT_DOUBLE_EQ(*entry->latitude(), -40.0);
    EXPECT_FALSE(entry->locationName());
    EXPECT_EQ(entry->weatherSummary(), QStringLiteral("50°F, Clear"));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(posts.size(), 1u);
}

TEST_F(LocationAndWeatherFill, ATricklingWeatherAnswerEndsAtTheDeadlineAndThePlaceIsSaved) {
    StreamingForecastServer trickle(StreamingForecastServer::Pace::trickle, 50ms);
    LocationWeatherManager slow(location, Gazetteer::shared(), trickle.baseURL(), 5000ms, 400ms);
    auto entry = savedEntry();
    const QUuid id = entry->id();
    auto done = startFill(entry, &slow);
    ASSERT_TRUE(source);
    source->answer(48.8566, 2.3522);
    ASSERT_TRUE(EventLoopWait::until([&] { return *done; })) << "the fill waits on the weather";
    EXPECT_FALSE(entry->weatherSummary());
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts.front(), entry);
    EXPECT_FALSE(context().hasChanges());

    reopenStore();
    const auto stored = context().fetch(FetchDescriptor<JournalEntry>());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->id(), id);
    EXPECT_EQ(stored.front()->locationName(), QStringLiteral("Paris, Île-de-France Region"));
    EXPECT_DOUBLE_EQ(*stored.front()->latitude(), 48.8566);
}

TEST_F(LocationAndWeatherFill, NoLocationWritesNothing) {
    auto entry = savedEntry();
    auto done = startFill(entry);
    source->fail(QGeoPositionInfoSource::AccessError);
    ASSERT_TRUE(EventLoopWait::until([&] { return *done; }));
    EXPECT_FALSE(entry->latitude());
    EXPECT_FALSE(entry->locationName());
    EXPECT_TRUE(posts.empty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LocationAndWeatherFill, AnEntryDeletedWhileWaitingIsNeverTouched) {
    server.setAnswer(200, FakeForecastServer::answerBody(10, 0));
    auto entry = savedEntry();
    auto other = addEntry(entry->journal(), QStringLiteral("Kept"));
    context().save();
    auto done = startFill(entry);
    context().remove(entry);
    context().save();
    source->answer(48.8566, 2.3522);
    ASSERT_TRUE(EventLoopWait::until([&] { return *done; }));
    EXPECT_FALSE(entry->latitude());
    EXPECT_TRUE(posts.empty());
    EXPECT_FALSE(other->latitude());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(LocationAndWeatherFill, TwoFillsShareOneAnswer) {
    server.setAnswer(200, FakeForecastServer::answerBody(0, 71));
    auto first = savedEntry();
    auto second = addEntry(first->journal(), QStringLiteral("Second"));
    context().save();
    auto a = startFill(first);
    auto b = startFill(second);
    source->answer(38.7167, -9.1333);
    ASSERT_TRUE(EventLoopWait::until([&] { return *a && *b; }));
    for (const auto& e : {first, second}) {
        EXPECT_EQ(e->locationName(), QStringLiteral("Lisbon, Lisbon District"));
        EXPECT_EQ(e->weatherSummary(), QStringLiteral("32°F, Snow"));
    }
    EXPECT_EQ(posts.size(), 2u);
}
