/*
 * Exercises the sync server's status widget against a real server on a local port, and the
 * pre-generation state object against a generator the test scripts itself. Clicks change the
 * server at once, and the widget's labels and buttons are then read back by object name or exact
 * text. Progress reports and the end of a run only take effect through the event loop, so a test
 * reports or releases, spins, and then checks. The generator must outlive the object that uses it,
 * which is why it is declared first.
 */
#include "sync/SyncServerStatusView.h"
#include "platform/Popover.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"
#include "sync/LocalSyncServer.h"
#include "sync/ProxyPregeneration.h"

#include <QApplication>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

#include <vector>

namespace {

// Port 0 lets the system pick an unused port. The probe closes when it goes out of scope, after
// its port number has been read, so the server under test can listen there.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// A proxy maker that the test drives: it reports when told and ends when released.
struct ScriptedGenerator {
    // Owned jointly by the list and the suspended coroutine, so a test can still look at a run
    // after its coroutine has ended.
    struct Run {
        std::function<void(int, int)> progress;
        CancellationToken cancellation;
        QPromise<void> released;
        // Set after the coroutine resumes, not by release() itself: it tells a run that really
        // reached its end from one merely told to.
        bool ended = false;
        void release() { released.finish(); }
    };
    std::vector<std::shared_ptr<Run>> runs;

    // The returned callable captures this object. Once resumed, the coroutine touches only its own
    // local `run`, not the capture.
    ProxyPregeneration::Generator generator() {
        return [this](std::function<void(int, int)> progress,
                      CancellationToken cancellation) -> QCoro::Task<void> {
            auto run = std::make_shared<Run>();
            run->progress = std::move(progress);
            // The token is stored for the test to inspect, but nothing here reacts to it: a
            // cancelled run stays suspended until released, like a generator still busy with its
            // current file.
            run->cancellation = cancellation;
            // Recorded before the first suspension, so the run can be reached as soon as
            // startPregeneration() returns, without a spin.
            runs.push_back(run);
            run->released.start();
            const QFuture<void> released = run->released.future();
            co_await released;
            run->ended = true;
        };
    }
};

// Delivers what the event loop holds: each report is applied in its own turn, and a released
// run ends on the next.
void spin() {
    EventLoopWait::settle();
}

// A missing label and a hidden one both give "<hidden>", which keeps them apart from a visible
// label with empty text. Visibility is judged relative to `view`, whether or not `view` itself is
// on screen.
QString visibleText(QWidget* view, const char* name) {
    auto* label = view->findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(view) ? label->text() : QStringLiteral("<hidden>");
}

// Matches a label's whole text, and skips hidden labels: both looks may keep their labels in the
// widget tree at the same time.
bool shows(QWidget* view, const QString& text) {
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->isVisibleTo(view) && label->text() == text)
            return true;
    }
    return false;
}

class SyncServerStatusViewTest : public StoreFixture {};

} // namespace

TEST_F(SyncServerStatusViewTest, StoppedAndRunningLooksFollowTheServer) {
    // A locale that groups digits must not change how the port is written.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    LocalSyncServer server(freePort());
    SyncServerStatusView view(server, context());
    view.show();

    // Stopped: title, status, note and the start button only.
    EXPECT_TRUE(shows(&view, QStringLiteral("Local Sync Server")));
    EXPECT_TRUE(shows(&view, QStringLiteral("Status: Stopped")));
    EXPECT_TRUE(shows(&view, QStringLiteral("Start the server to allow the iOS app to connect and sync your "
                                            "journal over the local WiFi network.")));
    // The buttons of the running look already exist while the server is stopped, only hidden. Were
    // they created on demand, findChild() would return null here.
    EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("startPregeneration"))->isVisibleTo(&view));
    EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("stopServer"))->isVisibleTo(&view));

    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("startServer")), Qt::LeftButton);
    ASSERT_TRUE(server.isRunning());
    EXPECT_TRUE(shows(&view, QStringLiteral("Status: Running")));
    EXPECT_EQ(visibleText(&view, "serverAddress"), QStringLiteral("IP Address: ") + server.serverIP());
    // With digit grouping, port 51234 would read "51.234" in the German locale, and the dot would
    // fail this pattern.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Port: [0-9]+$"))
                    .match(visibleText(&view, "serverPort"))
                    .hasMatch());
    // Skips the six characters of "Port: ", so "Port: 51234" gives 51234.
    EXPECT_EQ(visibleText(&view, "serverPort").mid(6).toInt(), server.currentPort());
    EXPECT_TRUE(shows(&view, QStringLiteral("Enter this IP address in the mobile app to sync.")));
    EXPECT_TRUE(view.findChild<QPushButton*>(QStringLiteral("startPregeneration"))->isVisibleTo(&view));
    EXPECT_FALSE(shows(&view, QStringLiteral("Status: Stopped")));

    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("stopServer")), Qt::LeftButton);
    EXPECT_FALSE(server.isRunning());
    EXPECT_TRUE(shows(&view, QStringLiteral("Status: Stopped")));
    // The default locale is shared by the whole process, so it is put back for the tests that run
    // after this one.
    QLocale::setDefault(QLocale::c());
}

TEST_F(SyncServerStatusViewTest, APortInUseShowsItsReasonUntilAStartSucceeds) {
    // Stays listening through the first start attempt, which is what makes that attempt fail.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    const quint16 port = occupant.serverPort();
    LocalSyncServer server(port);
    // As the toolbar shows it: in a popover under its button.
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Sync"), &window);
    window.show();
    Popover popover(new SyncServerStatusView(server, context()), Qt::BottomEdge, &window);
    popover.popUp(button);
    QWidget* view = popover.content();
    EXPECT_EQ(visibleText(view, "startFailure"), QStringLiteral("<hidden>"));

    // Whatever the failing start prints is captured and dropped; the test checks only what the
    // user sees.
    testing::internal::CaptureStdout();
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("startServer")), Qt::LeftButton);
    testing::internal::GetCapturedStdout();
    spin();
    EXPECT_FALSE(server.isRunning());
    EXPECT_TRUE(shows(view, QStringLiteral("Status: Stopped")));
    EXPECT_EQ(visibleText(view, "startFailure"),
              QStringLiteral("Port %1 is in use by another program").arg(port));
    // The popover grew for the new line: no line of the stopped look is cut short.
    for (QLabel* label : view->findChildren<QLabel*>()) {
        // heightForWidth() is the height the wrapped text needs at the label's present width; a
        // label lower than that would lose its last line.
        if (label->isVisibleTo(view) && label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }

    // Frees the port, so the same server object can now start on it. Stopping it again afterwards
    // shows that the success cleared the reason, and that it was not just hidden by the running
    // look.
    occupant.close();
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("startServer")), Qt::LeftButton);
    ASSERT_TRUE(server.isRunning());
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("stopServer")), Qt::LeftButton);
    EXPECT_TRUE(shows(view, QStringLiteral("Status: Stopped")));
    EXPECT_EQ(visibleText(view, "startFailure"), QStringLiteral("<hidden>"));
}

TEST(ProxyPregenerationTest, ReportsMoveCountsStatusAndPercentageThenComplete) {
    ScriptedGenerator script;
    ProxyPregeneration pregeneration(script.generator());
    EXPECT_EQ(pregeneration.percentage(), 0);

    pregeneration.startPregeneration();
    EXPECT_TRUE(pregeneration.isPregenerating());
    EXPECT_EQ(pregeneration.pregenStatusText(), ProxyPregeneration::initializingText);
    ASSERT_EQ(script.runs.size(), 1u);
    // 20 files: reports at 1, 6, 11, 16 and 20, each applied in its own turn.
    const std::vector<std::tuple<int, int, int>> reports{
        {1, 20, 5}, {6, 20, 30}, {16, 20, 80}, {20, 20, 100}};
    // The count expected while a report is still queued: after 6 of 20 is sent, the progress reads
    // 1 until the spin, then 6, which is 30 percent.
    int previous = 0;
    for (const auto& [done, total, percent] : reports) {
        script.runs[0]->progress(done, total);
        EXPECT_EQ(pregeneration.pregenProgress(), previous) << "a report is applied in its own turn";
        previous = done;
        spin();
        EXPECT_EQ(pregeneration.pregenProgress(), done);
        EXPECT_EQ(pregeneration.pregenTotal(), total);
        EXPECT_EQ(pregeneration.percentage(), percent);
        EXPECT_EQ(pregeneration.pregenStatusText(), ProxyPregeneration::generatingText(done, total));
    }
    EXPECT_EQ(ProxyPregeneration::generatingText(3, 7), QStringLiteral("Generating proxy 3 of 7..."));
    // Releasing only finishes the promise; the coroutine resumes, and the run counts as complete,
    // during the spin.
    script.runs[0]->release();
    spin();
    EXPECT_FALSE(pregeneration.isPregenerating());
    EXPECT_EQ(pregeneration.pregenStatusText(), QStringLiteral("✅ Pre-generation complete!"));

    // A later run starts with the previous total until its first report.
    pregeneration.startPregeneration();
    EXPECT_EQ(pregeneration.pregenProgress(), 0);
    EXPECT_EQ(pregeneration.pregenTotal(), 20);
    script.runs[1]->release();
    spin();
}

TEST(ProxyPregenerationTest, AnEmptyFolderGoesStraightToComplete) {
    ProxyPregeneration pregeneration(
        [](std::function<void(int, int)>, CancellationToken) -> QCoro::Task<void> { co_return; });
    // Collects each status change in order, so the comparison below also fails on a repeated or an
    // extra text. The connection comes before the start because the first text is set during
    // startPregeneration().
    std::vector<QString> statuses;
    QObject::connect(&pregeneration, &ProxyPregeneration::pregenStatusTextChanged,
                     [&](const QString& text) { statuses.push_back(text); });
    pregeneration.startPregeneration();
    spin();
    EXPECT_EQ(statuses,
              (std::vector<QString>{ProxyPregeneration::initializingText, ProxyPregeneration::completeText}));
    EXPECT_EQ(pregeneration.pregenTotal(), 0);
}

TEST(ProxyPregenerationTest, ACancelledRunNeverWritesIntoTheNextRun) {
    ScriptedGenerator script;
    ProxyPregeneration pregeneration(script.generator());
    pregeneration.startPregeneration();
    script.runs[0]->progress(1, 10);
    spin();
    script.runs[0]->progress(6, 10); // queued when the cancel comes
    pregeneration.cancelPregeneration();
    // The cancel takes effect at once for the token, the flag and the text, although the run
    // itself is still suspended.
    EXPECT_TRUE(script.runs[0]->cancellation.isCancelled());
    EXPECT_FALSE(pregeneration.isPregenerating());
    EXPECT_EQ(pregeneration.pregenStatusText(), QStringLiteral("Canceled"));
    spin();
    EXPECT_EQ(pregeneration.pregenProgress(), 1) << "a report queued before the cancel is dropped";
    EXPECT_EQ(pregeneration.pregenStatusText(), QStringLiteral("Canceled"));

    // A new run starts while the cancelled one is still finishing its file.
    pregeneration.startPregeneration();
    script.runs[1]->progress(1, 4);
    script.runs[0]->progress(11, 10); // the old run's late report
    script.runs[0]->release();        // and its final step
    spin();
    // Proves that the old run did finish during this spin, so the checks that follow are not
    // passing merely because nothing happened.
    EXPECT_TRUE(script.runs[0]->ended);
    EXPECT_TRUE(pregeneration.isPregenerating());
    // The numbers show whose report was applied: the old run would have left 11 of 10, the new one
    // leaves 1 of 4.
    EXPECT_EQ(pregeneration.pregenProgress(), 1);
    EXPECT_EQ(pregeneration.pregenTotal(), 4);
    EXPECT_EQ(pregeneration.pregenStatusText(), ProxyPregeneration::generatingText(1, 4));

    script.runs[1]->release();
    spin();
    EXPECT_EQ(pregeneration.pregenStatusText(), ProxyPregeneration::completeText);
}

TEST_F(SyncServerStatusViewTest, ProxySectionShowsProgressAndCancelBringsTheButtonBack) {
    LocalSyncServer server(freePort());
    ScriptedGenerator script;
    auto* pregeneration = new ProxyPregeneration(script.generator());
    SyncServerStatusView view(server, context(), pregeneration);
    // The view now owns the object and deletes it. Both go before `script` and `server`, which
    // were declared earlier.
    pregeneration->setParent(&view);
    view.show();
    // Started directly and not through the button: the view has to follow the server's own state.
    server.start(context());
    ASSERT_TRUE(server.isRunning());

    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("startPregeneration")), Qt::LeftButton);
    EXPECT_EQ(visibleText(&view, "pregenerationStatus"), ProxyPregeneration::initializingText);
    EXPECT_EQ(visibleText(&view, "pregenerationCounts"), QStringLiteral("0 / 0 files"));
    EXPECT_EQ(visibleText(&view, "pregenerationPercentage"), QStringLiteral("0%"));
    EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("startPregeneration"))->isVisibleTo(&view));
    script.runs[0]->progress(3, 7);
    spin();
    EXPECT_EQ(visibleText(&view, "pregenerationCounts"), QStringLiteral("3 / 7 files"));
    // 3 * 100 / 7 is 42.86, and the percentage is cut to 42, not rounded up to 43.
    EXPECT_EQ(visibleText(&view, "pregenerationPercentage"), QStringLiteral("42%"));

    // Stopping the server hides the section; it comes back as it was.
    server.stop();
    EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("pregenerationPanel"))->isVisibleTo(&view));
    server.start(context());
    EXPECT_EQ(visibleText(&view, "pregenerationCounts"), QStringLiteral("3 / 7 files"));

    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("cancelPregeneration")), Qt::LeftButton);
    EXPECT_TRUE(view.findChild<QPushButton*>(QStringLiteral("startPregeneration"))->isVisibleTo(&view));
    EXPECT_EQ(visibleText(&view, "pregenerationOutcome"), QStringLiteral("Canceled"));
    // Lets the cancelled run end while everything it uses is still alive.
    script.runs[0]->release();
    spin();
    server.stop();
}
