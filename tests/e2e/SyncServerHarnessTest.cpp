// The sync server as the companion app meets it: `qn-harness serve-sync` in a child process,
// spoken to over HTTP on a loopback port.
#include "HttpTestClient.h"

#include "platform/AppPaths.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/TestEnvironment.h"
#include "sync/LocalSyncServer.h"
#include "sync/SyncManager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace {

QDateTime at(qint64 seconds) {
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

SyncPayload payloadWith(int entries, int trashed = 0) {
    SyncPayload payload;
    payload.serverTimestamp = at(100);
    for (int i = 0; i < entries; ++i) {
        SyncEntryDTO entry;
        entry.id = QUuid::createUuid();
        entry.title = QStringLiteral("phone %1").arg(i);
        entry.creationDate = at(50);
        if (i < trashed)
            entry.trashedDate = at(60);
        entry.tagNames = {QStringLiteral("phone")};
        payload.entries.append(entry);
    }
    return payload;
}

class SyncServerBlackBox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(harnessPath()).isExecutable()) << harnessPath().toStdString();
        // Some data in the folder before the server opens it; the store is closed again, since a
        // store is open in one process at a time.
        {
            auto container = ModelContainer::open(AppPaths::storeFilePath());
            auto journal = Journal::make(QStringLiteral("Desk"), QStringLiteral("#112233"), std::nullopt, 0);
            container->mainContext().insert(journal);
            container->mainContext().insert(JournalEntry::make(
                QStringLiteral("written here"), QStringLiteral("text"), at(10), std::nullopt, journal));
            container->mainContext().save();
            journalID = journal->id();
        }
        port = HttpTestClient::freePort();
        server = std::make_unique<HarnessServer>(folder.path(), port);
        ASSERT_TRUE(server->waitUntilListening()) << server->output().toStdString();
    }
    void TearDown() override {
        if (server) {
            EXPECT_EQ(server->terminate(), 0);
        }
    }

    HttpReply get(const QByteArray& target) { return HttpTestClient::request(port, "GET", target); }
    HttpReply post(const QByteArray& target, const QByteArray& body, const QList<QByteArray>& headers = {}) {
        return HttpTestClient::request(port, "POST", target, body, headers);
    }
    QString mediaPath(const QString& name) const { return QDir(AppPaths::mediaDirectory()).filePath(name); }

    TempDataFolder folder;
    QUuid journalID;
    quint16 port = 0;
    std::unique_ptr<HarnessServer> server;
};

} // namespace

TEST_F(SyncServerBlackBox, SyncRoutesAnswerAsTheCompanionExpects) {
    SyncManager::recordDeletedAttachmentID(QUuid::createUuid());

    // HEAD would build a payload and clear the tombstones; it is refused.
    HttpReply reply = HttpTestClient::request(port, "HEAD", "/sync?since=0");
    EXPECT_EQ(reply.status, 405);
    EXPECT_EQ(reply.header("Allow"), QByteArray("GET, POST"));
    EXPECT_EQ(SyncManager::deletedAttachmentIDs().size(), 1);

    reply = get("/sync?since=0");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), QByteArray("application/json"));
    SyncPayload answer = SyncPayload::decoded(reply.body);
    ASSERT_EQ(answer.entries.size(), 1);
    EXPECT_EQ(answer.entries[0].title, QStringLiteral("written here"));
    EXPECT_EQ(answer.entries[0].journalID, journalID);
    EXPECT_EQ(answer.deletedAttachmentIDs.value_or(QList<QUuid>{}).size(), 1);
    EXPECT_TRUE(SyncManager::deletedAttachmentIDs().isEmpty());
    EXPECT_FALSE(SyncPayload::decoded(get("/sync").body).deletedAttachmentIDs.has_value());
    // A moment after every change; "+" is a sign, not a space.
    EXPECT_TRUE(SyncPayload::decoded(get("/sync?since=+20").body).entries.isEmpty());

    reply = post("/sync", payloadWith(3).encoded());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray(R"({"status":"success"})"));
    EXPECT_FALSE(reply.hasHeader("Content-Type"));
    EXPECT_EQ(SyncPayload::decoded(get("/sync?since=0").body).entries.size(), 4);

    reply = post("/sync", "{\"serverTimestamp\": 5}");
    EXPECT_EQ(reply.status, 400);
    EXPECT_TRUE(reply.body.startsWith("Invalid payload: Type mismatch at serverTimestamp"))
        << reply.body.constData();
    EXPECT_FALSE(reply.hasHeader("Content-Type"));

    reply = post("/sync", payloadWith(10, 10).encoded());
    EXPECT_EQ(reply.status, 406);
    EXPECT_EQ(reply.body, QByteArray("Mass deletion detected"));

    EXPECT_EQ(get("/elsewhere").status, 404);
    EXPECT_EQ(HttpTestClient::request(port, "PUT", "/sync", "{}").status, 405);
    EXPECT_EQ(HttpTestClient::request(port, "DELETE", "/media/x.jpg").status, 405);

    const QString printed = server->output();
    EXPECT_TRUE(printed.contains(QStringLiteral("❌ POST /sync Failed: Type mismatch at serverTimestamp")));
    EXPECT_TRUE(printed.contains(QStringLiteral("Sync Blocked: Mass deletion of 10 entries detected.")));
    EXPECT_FALSE(printed.contains(QStringLiteral("❌ POST /sync Failed: massDeletionDetected")));
}

TEST_F(SyncServerBlackBox, MediaRoutesStayInsideTheMediaFolder) {
    const QByteArray photo = QByteArray("\xFF\xD8\xFF photo bytes \x00\x01", 18);
    HttpReply reply = post("/media/photo.jpg", photo);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_FALSE(reply.hasHeader("Content-Type"));

    reply = get("/media/photo.jpg");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), QByteArray("image/jpeg"));
    EXPECT_EQ(reply.body, photo);

    // Names that are not plain file names, however they are spelt.
    for (const QByteArray& target :
         {QByteArray("/media/"), QByteArray("/media/%2E%2E"), QByteArray("/media/a%00b"),
          QByteArray("/media/..%2Fdefault.sqlite"), QByteArray("/media/..%2F..%2Fsettings.ini"),
          QByteArray("/media/a%0Ab"), QByteArray("/media/") + QByteArray(7000, 'a')}) {
        reply = get(target);
        EXPECT_EQ(reply.status, 404) << target.left(60).constData();
        EXPECT_TRUE(reply.body.isEmpty());
    }
    for (const QByteArray& target :
         {QByteArray("/media/%2E%2E"), QByteArray("/media/a%00b"), QByteArray("/media/")}) {
        reply = post(target, "evil");
        EXPECT_EQ(reply.status, 500) << target.constData();
        EXPECT_EQ(reply.body, QByteArray("Media save error: invalid file name"));
    }
    // Only the last piece of the path counts: this lands in the media folder as "evil.txt".
    EXPECT_EQ(post("/media/..%2F..%2Fevil.txt", "evil").status, 200);
    EXPECT_TRUE(QFileInfo::exists(mediaPath(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("evil.txt"))));

    // A video is never sent for an image name.
    EXPECT_EQ(post("/media/clip.mov", "movie").status, 200);
    EXPECT_EQ(get("/media/clip_proxy.jpeg").status, 404);
    reply = get("/media/clip.mov");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), QByteArray("video/quicktime"));
}

TEST_F(SyncServerBlackBox, OversizeBodiesAreRefusedChunkedOrNot) {
    const QByteArray oversizeSync = QByteArray::number(LocalSyncServer::maxSyncBodySize + 1);
    // Declared lengths are refused before a byte of the body is sent.
    HttpReply reply = HttpTestClient::exchange(
        port, "POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: " + oversizeSync + "\r\n\r\n");
    EXPECT_EQ(reply.status, 413);
    reply = HttpTestClient::exchange(
        port, "POST /sync HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " + oversizeSync +
                  "\r\n\r\n");
    EXPECT_EQ(reply.status, 413);
    reply = HttpTestClient::exchange(port, "POST /media/huge.mov HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                               QByteArray::number(LocalSyncServer::maxMediaBodySize + 1) +
                                               "\r\n\r\n");
    EXPECT_EQ(reply.status, 413);

    // A chunked body is counted as it arrives.
    const QByteArray head = "POST /sync HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray chunk = QByteArray(1 << 20, ' ');
    qint64 sent = 0;
    bool finished = false;
    reply = HttpTestClient::exchange(port, head, [&]() -> QByteArray {
        if (finished)
            return QByteArray();
        if (sent > LocalSyncServer::maxSyncBodySize) {
            finished = true;
            return QByteArray("0\r\n\r\n");
        }
        sent += chunk.size();
        return QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    });
    EXPECT_EQ(reply.status, 413);
    EXPECT_TRUE(
        server->output().contains(QStringLiteral("❌ POST /sync Failed: The request body is larger than")));

    // A small chunked body is fine.
    const QByteArray json = payloadWith(1).encoded();
    bool done = false;
    reply = HttpTestClient::exchange(port, head, [&]() -> QByteArray {
        if (done)
            return QByteArray();
        done = true;
        return QByteArray::number(json.size(), 16) + "\r\n" + json + "\r\n0\r\n\r\n";
    });
    EXPECT_EQ(reply.status, 200);

    // Nothing of a refused upload is left in the media folder.
    EXPECT_TRUE(QDir(AppPaths::mediaDirectory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SyncServerBlackBox, ConcurrentPostsAreMergedOneAfterTheOther) {
    const QByteArray first = payloadWith(1500).encoded();
    const QByteArray second = payloadWith(1500).encoded();
    HttpReply a;
    HttpReply b;
    std::thread one([&] { a = HttpTestClient::request(port, "POST", "/sync", first); });
    std::thread two([&] { b = HttpTestClient::request(port, "POST", "/sync", second); });
    one.join();
    two.join();
    EXPECT_EQ(a.status, 200) << a.body.constData();
    EXPECT_EQ(b.status, 200) << b.body.constData();
    const SyncPayload all = SyncPayload::decoded(get("/sync?since=0").body);
    EXPECT_EQ(all.entries.size(), 3001);
    EXPECT_EQ(all.tags.size(), 1);
}

TEST_F(SyncServerBlackBox, BusyPortFailsToStartAndStopIsClean) {
    TempDataFolder other;
    HarnessServer second(other.path(), port);
    EXPECT_FALSE(second.waitUntilListening());
    second.process().waitForFinished(20000);
    EXPECT_EQ(second.process().state(), QProcess::NotRunning);
    EXPECT_EQ(second.process().exitCode(), 1);
    EXPECT_TRUE(second.output().startsWith(QStringLiteral("Server failed to start: Address already in use")))
        << second.output().toStdString();
    // The first server still answers.
    EXPECT_EQ(get("/sync").status, 200);

    // An upload that stalls halfway does not hold up the stop for long.
    std::thread stalled([&] {
        HttpTestClient::exchange(
            port, "POST /media/slow.bin HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n",
            [sentOnce = false]() mutable -> QByteArray {
                if (sentOnce)
                    return QByteArray();
                sentOnce = true;
                return QByteArray(1000, 'x');
            });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server->terminate(), 0);
    EXPECT_TRUE(server->output().contains(QLatin1String("Stopped")));
    server.reset();
    stalled.join();
    EXPECT_FALSE(QFileInfo::exists(mediaPath(QStringLiteral("slow.bin"))));
}

TEST(SyncHarnessDump, PrintsTheWholeStoreAndLeavesTombstones) {
    TempDataFolder folder;
    {
        auto container = ModelContainer::open(AppPaths::storeFilePath());
        auto journal = Journal::make(QStringLiteral("Desk"), QStringLiteral("#112233"), std::nullopt, 0);
        container->mainContext().insert(journal);
        container->mainContext().insert(
            JournalEntry::make(QStringLiteral("one"), QString(), at(10), std::nullopt, journal));
        container->mainContext().save();
    }
    const QUuid gone = QUuid::createUuid();
    SyncManager::recordDeletedJournalID(gone);

    QProcess dump;
    dump.start(harnessPath(), {QStringLiteral("dump"), folder.path()});
    ASSERT_TRUE(dump.waitForFinished(20000));
    EXPECT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().constData();
    const SyncPayload payload = SyncPayload::decoded(dump.readAllStandardOutput().trimmed());
    EXPECT_EQ(payload.journals.size(), 1);
    EXPECT_EQ(payload.entries.size(), 1);
    EXPECT_EQ(payload.deletedJournalIDs, QList<QUuid>{gone});
    EXPECT_EQ(SyncManager::deletedJournalIDs(), QList<QUuid>{gone});
}

TEST(SyncServerBlackBoxStore, PayloadThatCannotBeWrittenAnswers500AndKeepsTombstones) {
    TempDataFolder folder;
    {
        auto container = ModelContainer::open(AppPaths::storeFilePath());
        auto entry = JournalEntry::make(QStringLiteral("nowhere"), QString(), at(10), std::nullopt, nullptr);
        entry->setLatitude(std::numeric_limits<double>::infinity());
        container->mainContext().insert(entry);
        container->mainContext().save();
    }
    const QUuid gone = QUuid::createUuid();
    SyncManager::recordDeletedJournalID(gone);
    const quint16 port = HttpTestClient::freePort();
    HarnessServer server(folder.path(), port);
    ASSERT_TRUE(server.waitUntilListening()) << server.output().toStdString();

    const HttpReply reply = HttpTestClient::request(port, "GET", "/sync?since=0");
    EXPECT_EQ(reply.status, 500);
    EXPECT_TRUE(reply.body.startsWith("Sync error: ")) << reply.body.constData();
    EXPECT_FALSE(reply.hasHeader("Content-Type"));
    EXPECT_TRUE(server.output().contains(QStringLiteral("❌ GET /sync Failed: ")));
    EXPECT_EQ(SyncManager::deletedJournalIDs(), QList<QUuid>{gone});
    EXPECT_EQ(server.terminate(), 0);
}
