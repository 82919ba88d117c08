// The place and weather commands of qn-harness, run as a separate process. The weather goes to
// a stand-in forecast service on the loopback address, never to the real one.
#include "support/FakeForecastServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// A run that crashes, or is killed for taking too long, gives an `exitCode` of -1, which keeps it
// apart from the 0, 1 and 2 the harness itself returns.
struct CommandRun {
    int exitCode = -1;
    QStringList out;
    QString err;
};

// Keeps this process's event loop turning while the harness runs, so the stand-in server
// (served from this loop) can answer it.
CommandRun harness(const QStringList& arguments) {
    QProcess process;
    process.start(qEnvironmentVariable("QN_HARNESS"), arguments);
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(10);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    CommandRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Without the empty parts, one printed line gives a list of one item (its closing newline adds
    // none), and no output gives an empty list.
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

TEST(PlaceAndWeatherHarness, GeocodeAndPlaceSearch) {
    const CommandRun paris = harness({"geocode", "48.8566", "2.3522"});
    EXPECT_EQ(paris.exitCode, 0) << paris.err.toStdString();
    EXPECT_EQ(paris.out, QStringList{QStringLiteral("Paris, Île-de-France Region")});

    // A point in the open sea has no place to name: exit code 1, with nothing on standard output.
    const CommandRun sea = harness({"geocode", "-40", "-130"});
    EXPECT_EQ(sea.exitCode, 1);
    EXPECT_TRUE(sea.out.isEmpty());

    const CommandRun lisbon = harness({"place-search", "Lisbon"});
    EXPECT_EQ(lisbon.exitCode, 0);
    ASSERT_FALSE(lisbon.out.isEmpty());
    EXPECT_EQ(lisbon.out.front(), QStringLiteral("Lisbon, Lisbon District\t38.71667\t-9.13333"));

    // A coordinate that is not a number gives 2, distinct from the 1 of a search that found
    // nothing.
    EXPECT_EQ(harness({"geocode", "north", "2"}).exitCode, 2);
}

TEST(PlaceAndWeatherHarness, WeatherThroughAStandInService) {
    FakeForecastServer server;
    // 21.4 °C is 21.4 × 1.8 + 32 = 70.52 °F, which is expected as 71 below.
    server.setAnswer(200, FakeForecastServer::answerBody(21.4, 2));
    const QString base = server.baseURL().toString();
    const CommandRun good = harness({"weather", "52.52", "13.41", "--base-url", base});
    EXPECT_EQ(good.exitCode, 0) << good.err.toStdString();
    EXPECT_EQ(good.out, QStringList{QStringLiteral("71°F, Partly Cloudy")});
    // Asserted, because `front()` on an empty list is undefined.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().front(), "/v1/forecast?latitude=52.52&longitude=13.41&current_weather=true");

    // An answer with status 200 can still fail: without the `current_weather` part the exit code
    // is 1, and the error names what is absent.
    server.setAnswer(200, R"({"latitude":52.52})");
    const CommandRun missing = harness({"weather", "52.52", "13.41", "--base-url", base});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("current_weather")));

    const CommandRun refused = harness({"weather", "1", "2", "--base-url", "http://api.example.org"});
    EXPECT_EQ(refused.exitCode, 1);
    // Still the two requests of the runs above: the refused run sent none here.
    EXPECT_EQ(server.requests().size(), 2);
}
