// The sync server while the journals are locked, spoken to over HTTP as the companion app does,
// with the lock wired in by the application object.
#include "LockTestSupport.h"
#include "support/HttpTestClient.h"

#include "app/QuillnestApp.h"
#include "platform/AppPaths.h"
#include "store/BulkJobQueue.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "sync/LocalSyncServer.h"
#include "sync/SyncManager.h"
#include "sync/SyncPayload.h"

#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace LockTest;

namespace {

// One request from another thread while this one keeps the event loop turning (the routes hop
// to it for every store step).
HttpReply exchange(quint16 port, const QByteArray& method, const QByteArray& target,
                   const QByteArray& body = QByteArray()) {
    HttpReply reply;
    std::atomic<bool> done{false};
    std::thread client([&] {
        reply = HttpTestClient::request(port, method, target, body);
        done = true;
    });
    waitUntil([&] { return done.load(); });
    client.join();
    return reply;
}

} // namespace

// The program with a passcode set, and its sync server once started; the lock is the shared one
// the application object wires into the routes.
class LockedSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
        app.emplace();
    }

    void TearDown() override {
        if (server) {
            server->stop();
            EXPECT_TRUE(LocalSyncServer::stopAllAndWait(std::chrono::seconds(10)));
        }
        BackgroundWork::pool()->waitForDone();
    }

    ModelContext& context() { return app->sharedModelContainer()->mainContext(); }

    // Starts the sync server on a free port over the app's main context.
    quint16 startServer() {
        const quint16 port = HttpTestClient::freePort();
        server.emplace(port);
        server->start(context());
        return port;
    }

    // What the phone pushes: one journal of its own, new each time.
    static QByteArray phoneJournalPayload() {
        SyncPayload incoming;
        incoming.serverTimestamp = QDateTime::currentDateTimeUtc();
        SyncJournalDTO phoneJournal;
        phoneJournal.id = QUuid::createUuid();
        phoneJournal.name = QStringLiteral("From the phone");
        phoneJournal.colorHex = QStringLiteral("#445566");
        phoneJournal.creationDate = QDateTime::currentDateTimeUtc();
        incoming.journals.append(phoneJournal);
        return incoming.encoded();
    }

    TempDataFolder folder;
    FakeLock fake;
    std::unique_ptr<AppLockManager> lock = fake.make();
    SharedLock shared{*lock};
    std::optional<QuillnestApp> app;
    std::optional<LocalSyncServer> server;
};

TEST_F(LockedSyncTest, DataRoutesAnswer423AndChangeNothingWhileLocked) {
    auto journal = Journal::make(QStringLiteral("Desk"), QStringLiteral("#112233"), std::nullopt, 0);
    context().insert(journal);
    context().insert(JournalEntry::make(QStringLiteral("The orchard letter"), QStringLiteral("blue pot"),
                                        QDateTime::currentDateTimeUtc(), std::nullopt, journal));
    context().save();
    const QUuid gone = QUuid::createUuid();
    SyncManager::recordDeletedJournalID(gone);
    LocalMediaManager::shared().ensureDirectory();
    {
        QFile photo(QDir(AppPaths::mediaDirectory()).filePath(QStringLiteral("photo.png")));
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
        photo.write("not really a picture");
    }

    const quint16 port = startServer();
    ASSERT_TRUE(server->isRunning());

    const QByteArray pushed = phoneJournalPayload();

    lock->lock();
    const struct {
        QByteArray method;
        QByteArray target;
        QByteArray body;
    } requests[] = {
        {"GET", "/sync?since=0", {}},
        {"POST", "/sync", pushed},
        {"GET", "/media/photo.png", {}},
        {"POST", "/media/upload.png", "new bytes"},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.method.toStdString() + " " + request.target.toStdString());
        const HttpReply reply = exchange(port, request.method, request.target, request.body);
        EXPECT_EQ(reply.status, 423);
        EXPECT_EQ(reply.header("Content-Type"), QByteArray("application/json"));
        EXPECT_EQ(reply.body, QByteArray(R"({"error":"The journals are locked"})"));
        EXPECT_FALSE(reply.body.contains("orchard"));
    }
    // Nothing read away, nothing written.
    EXPECT_EQ(SyncManager::deletedJournalIDs(), QList<QUuid>{gone});
    EXPECT_EQ(context().fetch(FetchDescriptor<Journal>()).size(), 1u);
    EXPECT_FALSE(QFile::exists(QDir(AppPaths::mediaDirectory()).filePath(QStringLiteral("upload.png"))));

    ASSERT_EQ(verify(*lock, QStringLiteral("1234")).result, AppLockManager::VerifyResult::unlocked);
    const HttpReply pulled = exchange(port, "GET", "/sync?since=0");
    EXPECT_EQ(pulled.status, 200);
    EXPECT_TRUE(pulled.body.contains("The orchard letter"));
    EXPECT_EQ(exchange(port, "POST", "/sync", pushed).status, 200);
    EXPECT_EQ(context().fetch(FetchDescriptor<Journal>()).size(), 2u);
    EXPECT_EQ(exchange(port, "POST", "/media/upload.png", "new bytes").status, 200);
}

TEST_F(LockedSyncTest, APostWaitsForTheRunningBulkJobAndIsRefusedWhenLockedMeanwhile) {
    context().insert(Journal::make(QStringLiteral("Desk"), QStringLiteral("#112233"), std::nullopt, 0));
    context().save();
    const quint16 port = startServer();
    ASSERT_TRUE(server->isRunning());

    for (const bool lockedMeanwhile : {false, true}) {
        SCOPED_TRACE(lockedMeanwhile ? "locked while it waits" : "left unlocked");
        const QByteArray pushed = phoneJournalPayload();
        const auto journalsBefore = context().fetch(FetchDescriptor<Journal>()).size();

        // Another bulk job (Empty Trash, say) holds the turn.
        BulkJobQueue::Turn running = context().bulkJobs().tryTake(QStringLiteral("Empty Trash"));
        ASSERT_TRUE(running.isHeld());
        HttpReply reply;
        std::atomic<bool> answered{false};
        std::thread client([&] {
            reply = HttpTestClient::request(port, "POST", "/sync", pushed);
            answered = true;
        });
        ASSERT_TRUE(
            waitUntil([&] { return context().bulkJobs().waitingJobs().contains(SyncManager::jobName()); }));
        EXPECT_FALSE(answered.load()) << "answered before its merge ran";
        if (lockedMeanwhile)
            lock->lock();
        running.release();
        waitUntil([&] { return answered.load(); });
        client.join();

        EXPECT_EQ(reply.status, lockedMeanwhile ? 423 : 200);
        EXPECT_EQ(context().fetch(FetchDescriptor<Journal>()).size(),
                  journalsBefore + (lockedMeanwhile ? 0 : 1));
        EXPECT_FALSE(context().hasChanges());
        EXPECT_FALSE(context().bulkJobs().isBusy());
    }
}

// A large download under way when the journals lock stops there: the companion app gets a cut
// transfer, not the rest of the file.
TEST_F(LockedSyncTest, ADownloadUnderWayWhenTheJournalsLockEndsShort) {
    constexpr qint64 fileSize = qint64(48) << 20; // far more than the sockets' buffers hold
    LocalMediaManager::shared().ensureDirectory();
    {
        QFile proxy(QDir(AppPaths::proxiesDirectory()).filePath(QStringLiteral("trip_proxy.mp4")));
        ASSERT_TRUE(proxy.open(QIODevice::WriteOnly));
        ASSERT_TRUE(proxy.resize(fileSize));
    }
    const quint16 port = startServer();

    // The phone's side: reads the head and a first piece, then waits (as a slow network does)
    // until the test has locked, then reads on to the end.
    std::atomic<bool> started{false};
    std::atomic<bool> goOn{false};
    std::atomic<bool> done{false};
    qint64 declared = -1;
    qint64 received = 0;
    std::thread phone([&] {
        const int fd = HttpTestClient::openSocket(port);
        const QByteArray request = "GET /media/trip.mp4 HTTP/1.1\r\nHost: x\r\n\r\n";
        if (fd < 0 ||
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
            done = true;
            return;
        }
        QByteArray head;
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                break;
            if (declared < 0) {
                head.append(buffer.data(), got);
                const qsizetype end = head.indexOf("\r\n\r\n");
                if (end < 0)
                    continue;
                const qsizetype at = head.indexOf("Content-Length: ");
                declared = at < 0 ? 0 : head.mid(at + 16, head.indexOf("\r\n", at) - at - 16).toLongLong();
                received = head.size() - end - 4;
            } else {
                received += got;
            }
            if (!started && received > 0) {
                started = true;
                while (!goOn)
                    std::this_thread::yield();
            }
        }
        ::close(fd);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return started.load() || done.load(); }));
    ASSERT_TRUE(started.load()) << "the download did not start";
    lock->lock();
    goOn = true;
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    phone.join();

    EXPECT_EQ(declared, fileSize);
    EXPECT_LT(received, fileSize) << "the whole file went out after the lock";
    // Nothing more is served.
    EXPECT_EQ(exchange(port, "GET", "/media/trip.mp4").status, 423);
}
