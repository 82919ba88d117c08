/*
 * Takes sync servers through their life cycle: the untouched shared instance, then servers on
 * ports of their own that start, stop, meet a busy port and stop while a request is pending. The
 * fixture's tests hand the store's context() to start() and judge the outcome by the observable
 * fields and their change signals. A server must be stopped before its port can be used again, and
 * the last test also waits for what stop() leaves running.
 */
#include "sync/LocalSyncServer.h"
#include "platform/MainThread.h"
#include "support/EventLoopWait.h"
#include "support/HttpTestClient.h"
#include "support/StoreFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class LocalSyncServerObject : public StoreFixture {};

} // namespace

// Holds only while nothing else in this process has started the shared server; the other tests
// here build their own.
TEST(LocalSyncServerShared, IsMadeStoppedOnTheCompanionPort) {
    LocalSyncServer& server = LocalSyncServer::shared();
    EXPECT_EQ(&server, &LocalSyncServer::shared());
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.currentPort(), 8080);
    EXPECT_EQ(server.serverIP(), QStringLiteral("Not Connected"));
}

TEST_F(LocalSyncServerObject, StartAndStopChangeTheObservedFieldsOnce) {
    const quint16 port = HttpTestClient::freePort();
    LocalSyncServer server(port);
    QSignalSpy running(&server, &LocalSyncServer::isRunningChanged);
    QSignalSpy address(&server, &LocalSyncServer::serverIPChanged);

    server.start(context());
    EXPECT_TRUE(server.isRunning());
    // The fallback lets the test pass on a machine without a Wi-Fi address.
    EXPECT_EQ(server.serverIP(), LocalSyncServer::getWiFiIPAddress().value_or(QStringLiteral("localhost")));
    server.start(context()); // already running: nothing happens
    EXPECT_EQ(running.count(), 1);
    EXPECT_EQ(address.count(), 1);

    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.serverIP(), QStringLiteral("Not Connected"));
    server.stop();
    // One signal for the start and one for the stop make 2; a second stop() that signalled again
    // would make 3.
    EXPECT_EQ(running.count(), 2);
    EXPECT_EQ(address.count(), 2);

    // The port is free again at once for the next start.
    server.start(context());
    EXPECT_TRUE(server.isRunning());
    server.stop();
}

TEST_F(LocalSyncServerObject, BusyPortLeavesTheServerStoppedShowingTheAddress) {
    QTcpServer occupant;
    // Port 0 lets the system choose, and the occupant goes on listening there, so the server's own
    // attempt is sure to collide.
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    LocalSyncServer server(occupant.serverPort());
    QSignalSpy running(&server, &LocalSyncServer::isRunningChanged);

    testing::internal::CaptureStdout();
    server.start(context());
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(printed, QStringLiteral("Server failed to start: Address already in use\n"));
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(running.count(), 0);
    EXPECT_NE(server.serverIP(), QStringLiteral("Not Connected"));
    EXPECT_EQ(server.startFailure(),
              QStringLiteral("Port %1 is in use by another program").arg(occupant.serverPort()));

    // Once the port is free, the next start runs and the reason is gone.
    QSignalSpy failure(&server, &LocalSyncServer::startFailureChanged);
    occupant.close();
    server.start(context());
    EXPECT_TRUE(server.isRunning());
    EXPECT_TRUE(server.startFailure().isEmpty());
    // The spy was made after the failed start, so it counts only the clearing of the reason.
    EXPECT_EQ(failure.count(), 1);
    server.stop();
}

TEST_F(LocalSyncServerObject, StopDoesNotWaitForRequestsThatWaitOnTheMainThread) {
    const quint16 port = HttpTestClient::freePort();
    LocalSyncServer server(port);
    server.start(context());

    // 0 means no answer yet. A reply without a status is stored as -1, so the loop below still
    // ends and the check for 200 fails instead of hanging.
    std::atomic<int> status{0};
    std::thread client([&] {
        const HttpReply reply = HttpTestClient::request(port, "GET", "/sync?since=0");
        status = reply.status ? reply.status : -1;
    });
    // The request comes to wait for the main thread, which is busy here; stopping must not wait
    // for it in turn (that would never end).
    QElapsedTimer waited;
    waited.start();
    while (MainThread::waitingCalls() == 0 && waited.elapsed() < EventLoopWait::patienceMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(MainThread::waitingCalls(), 1);
    server.stop();
    EXPECT_FALSE(server.isRunning());
    // Processing events lets the waiting call run on this thread. Joining the client first would
    // deadlock, as its answer depends on that call.
    while (status == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    client.join();
    EXPECT_EQ(status, 200); // the request that was already in flight is still answered
    EXPECT_TRUE(LocalSyncServer::stopAllAndWait(std::chrono::seconds(10)));
}
