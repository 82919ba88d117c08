// The sync server as the companion app meets it: `qn-harness serve-sync` in a child process,
// spoken to over HTTP on a loopback port.
#include "support/EventLoopWait.h"
#include "support/HttpTestClient.h"

#include "platform/AppPaths.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/TestEnvironment.h"
#include "sync/LocalSyncServer.h"
#include "sync/SyncManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

namespace {

// Small numbers give moments just after the start of 1970 in UTC: at(10) is 00:00:10. The entry of
// the fixture is dated at(10) and posted ones at(50), so "since=0" takes them in, while
// "since=+20" lies after the fixture's entry.
QDateTime at(qint64 seconds) {
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

// The first `trashed` of the entries carry a trashed date, the rest are live: payloadWith(3)
// trashes none, payloadWith(10, 10) trashes all ten. With 0 entries the result is still a valid
// payload, which the date test uses as its envelope.
SyncPayload payloadWith(int entries, int trashed = 0) {
    SyncPayload payload;
    payload.serverTimestamp = at(100);
    for (int i = 0; i < entries; ++i) {
        SyncEntryDTO entry;
        // A new id for each entry, so that two payloads never update one another's entries and the
        // counts simply add up in the store.
        entry.id = QUuid::createUuid();
        entry.title = QStringLiteral("phone %1").arg(i);
        entry.creationDate = at(50);
        if (i < trashed)
            entry.trashedDate = at(60);
        // The same tag name throughout: however many entries are posted, the store should end with
        // one such tag, which the concurrent test counts.
        entry.tagNames = {QStringLiteral("phone")};
        payload.entries.append(entry);
    }
    return payload;
}

// Fixture for the tests that need a running server. The test process and the child share one data
// folder: the test reads tombstones and media files there directly, but reaches entries and
// journals over HTTP while the server has the store open.
class SyncServerBlackBox : public ::testing::Test {
protected:
    // The order matters: the store is filled and closed, then the child is started, then the test
    // waits until it listens, so that no request is sent too early. A failed ASSERT here skips the
    // test body, but TearDown still runs.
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
            // The id is kept because the journal object goes out of use with its container; later
            // tests compare it with what the server sends or name it as deleted.
            journalID = journal->id();
        }
        port = HttpTestClient::freePort();
        // A short header deadline, so silent and trickling sockets are cut within the test.
        server = std::make_unique<HarnessServer>(
            folder.path(), port,
            QStringList{QStringLiteral("--header-deadline-ms"), QString::number(headerDeadlineMs)});
        ASSERT_TRUE(server->waitUntilListening()) << server->output().toStdString();
    }
    // The server may be null, when SetUp gave up early or a test stopped and reset it. Otherwise
    // its exit code must be 0, so a server that crashed during a test fails that test here even if
    // the replies looked right.
    void TearDown() override {
        if (server) {
            EXPECT_EQ(server->terminate(), 0);
        }
    }

    HttpReply get(const QByteArray& target) { return HttpTestClient::request(port, "GET", target); }
    HttpReply post(const QByteArray& target, const QByteArray& body, const QList<QByteArray>& headers = {}) {
        return HttpTestClient::request(port, "POST", target, body, headers);
    }
    // The path as this process sees it, for looking at what an upload left on disk without asking
    // the server.
    QString mediaPath(const QString& name) const { return QDir(AppPaths::mediaDirectory()).filePath(name); }

    // Long beside any request's own time, however busy the machine.
    static constexpr int headerDeadlineMs = 5000;
    // Declared before the server, so destroyed after it: members go in reverse order, and the
    // folder must outlast the process handle that works in it.
    TempDataFolder folder;
    QUuid journalID;
    quint16 port = 0;
    std::unique_ptr<HarnessServer> server;
};

} // namespace

// The steps build on one another: the tombstone is recorded first, HEAD must leave it, the first
// GET delivers it, and the entry counts grow from one as payloads are posted. Moving a step
// changes what the later ones should find.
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
    // Gone once the answer has reached the client whole, which the server learns on its own time.
    EXPECT_TRUE(EventLoopWait::until([] { return SyncManager::deletedAttachmentIDs().isEmpty(); }));
    // The field is absent once there is nothing to report, which differs from an empty list. This
    // also shows that the tombstone was handed out once.
    EXPECT_FALSE(SyncPayload::decoded(get("/sync").body).deletedAttachmentIDs.has_value());
    // A moment after every change; "+" is a sign, not a space.
    EXPECT_TRUE(SyncPayload::decoded(get("/sync?since=+20").body).entries.isEmpty());

    reply = post("/sync", payloadWith(3).encoded());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray(R"({"status":"success"})"));
    EXPECT_FALSE(reply.hasHeader("Content-Type"));
    // One entry from SetUp and three from the post: 1 + 3 = 4. The two refused payloads that
    // follow come after this count.
    EXPECT_EQ(SyncPayload::decoded(get("/sync?since=0").body).entries.size(), 4);

    // A number stands where the payload needs a date, so decoding fails at a named field and the
    // reply passes that field's name on to the client.
    reply = post("/sync", "{\"serverTimestamp\": 5}");
    EXPECT_EQ(reply.status, 400);
    EXPECT_TRUE(reply.body.startsWith("Invalid payload: Type mismatch at serverTimestamp"))
        << reply.body.constData();
    EXPECT_FALSE(reply.hasHeader("Content-Type"));

    // Ten entries, all trashed. The refusal has a status of its own, 406, so that a client can
    // tell it from a malformed payload, which gets 400.
    reply = post("/sync", payloadWith(10, 10).encoded());
    EXPECT_EQ(reply.status, 406);
    EXPECT_EQ(reply.body, QByteArray("Mass deletion detected"));

    // An unknown path is a 404, while a known path with a method it does not take is a 405,
    // whether or not the media file exists.
    EXPECT_EQ(get("/elsewhere").status, 404);
    EXPECT_EQ(HttpTestClient::request(port, "PUT", "/sync", "{}").status, 405);
    EXPECT_EQ(HttpTestClient::request(port, "DELETE", "/media/x.jpg").status, 405);

    const QString printed = server->output();
    EXPECT_TRUE(printed.contains(QStringLiteral("❌ POST /sync Failed: Type mismatch at serverTimestamp")));
    EXPECT_TRUE(printed.contains(QStringLiteral("Sync Blocked: Mass deletion of 10 entries detected.")));
    // A blocked mass deletion is logged by its own line above and must not be reported a second
    // time as a general failure.
    EXPECT_FALSE(printed.contains(QStringLiteral("❌ POST /sync Failed: massDeletionDetected")));
}

TEST_F(SyncServerBlackBox, MediaRoutesStayInsideTheMediaFolder) {
    // The length is given because the data holds a zero byte, at which a plain C string would end:
    // 3 bytes, then 13 of text with its spaces, then 2 make 18. The round trip below would miss a
    // cut at the zero byte if the sample itself were cut.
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
        // The names are judged after percent-decoding: %2E%2E is "..", %2F a slash, %00 a zero
        // byte and %0A a line break. Reading answers a bare 404, the same as for a file that is
        // not there, so the reply gives nothing away about why.
        reply = get(target);
        EXPECT_EQ(reply.status, 404) << target.left(60).constData();
        EXPECT_TRUE(reply.body.isEmpty());
    }
    for (const QByteArray& target :
         {QByteArray("/media/%2E%2E"), QByteArray("/media/a%00b"), QByteArray("/media/")}) {
        // Writing the same kinds of name is answered with a reason, unlike reading, since the
        // client has to know that its upload was not kept.
        reply = post(target, "evil");
        EXPECT_EQ(reply.status, 500) << target.constData();
        EXPECT_EQ(reply.body, QByteArray("Media save error: invalid file name"));
    }
    // Only the last piece of the path counts: this lands in the media folder as "evil.txt".
    EXPECT_EQ(post("/media/..%2F..%2Fevil.txt", "evil").status, 200);
    EXPECT_TRUE(QFileInfo::exists(mediaPath(QStringLiteral("evil.txt"))));
    // The data folder itself is checked too, so that a name with "../" in it is shown to have lost
    // its folders rather than been followed.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("evil.txt"))));

    // A video is never sent for an image name.
    EXPECT_EQ(post("/media/clip.mov", "movie").status, 200);
    // Only clip.mov is stored. A lookup that fell back from the proxy name to the original would
    // send a film to a client that is about to decode a picture.
    EXPECT_EQ(get("/media/clip_proxy.jpeg").status, 404);
    reply = get("/media/clip.mov");
    EXPECT_EQ(reply.status, 200);
    // The body is just the word "movie", so the type can come only from the file name, not from
    // the content.
    EXPECT_EQ(reply.header("Content-Type"), QByteArray("video/quicktime"));
}

TEST_F(SyncServerBlackBox, OversizeBodiesAreRefusedChunkedOrNot) {
    // One byte over the limit, the smallest size that has to be refused.
    const QByteArray oversizeSync = QByteArray::number(LocalSyncServer::maxSyncBodySize + 1);
    // Declared lengths are refused before a byte of the body is sent.
    HttpReply reply = HttpTestClient::exchange(
        port, "POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: " + oversizeSync + "\r\n\r\n");
    EXPECT_EQ(reply.status, 413);
    // Each refusal says why, as the 400s do.
    EXPECT_EQ(reply.body, "The request body is larger than " +
                              QByteArray::number(LocalSyncServer::maxSyncBodySize) + " bytes");
    // A client that sends "Expect: 100-continue" holds its body back until told to go on. The
    // first answer must therefore be the final 413; a "100 Continue" would invite the whole
    // upload.
    reply = HttpTestClient::exchange(
        port, "POST /sync HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " + oversizeSync +
                  "\r\n\r\n");
    EXPECT_EQ(reply.status, 413);
    // Media has a limit of its own, so this length is taken from that constant and not from the
    // sync one.
    reply = HttpTestClient::exchange(port, "POST /media/huge.mov HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                               QByteArray::number(LocalSyncServer::maxMediaBodySize + 1) +
                                               "\r\n\r\n");
    EXPECT_EQ(reply.status, 413);

    // A chunked body is counted as it arrives.
    const QByteArray head = "POST /sync HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // One MiB of spaces, which JSON allows as white space. Its size line in the chunked form is
    // 100000, as chunk sizes are written in hexadecimal.
    const QByteArray chunk = QByteArray(1 << 20, ' ');
    qint64 sent = 0;
    bool finished = false;
    // The callback hands out the body piece by piece, and an empty array means there is no more.
    // Without a Content-Length the server can learn the size only by counting. Chunks go on until
    // their data has passed the limit, then the closing zero chunk is given once.
    reply = HttpTestClient::exchange(port, head, [&]() -> QByteArray {
        if (finished)
            return QByteArray();
        if (sent > LocalSyncServer::maxSyncBodySize) {
            finished = true;
            return QByteArray("0\r\n\r\n");
        }
        // Only the data is counted, not the size lines and line ends around it, so that the body
        // proper exceeds the limit and not merely the bytes on the wire.
        sent += chunk.size();
        return QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    });
    EXPECT_EQ(reply.status, 413);
    EXPECT_TRUE(reply.body.startsWith("The request body is larger than")) << reply.body.constData();
    EXPECT_TRUE(
        server->output().contains(QStringLiteral("❌ POST /sync Failed: The request body is larger than")));

    // A small chunked body is fine.
    const QByteArray json = payloadWith(1).encoded();
    bool done = false;
    reply = HttpTestClient::exchange(port, head, [&]() -> QByteArray {
        if (done)
            return QByteArray();
        done = true;
        // The one chunk and the closing zero chunk go out together. The size must be in base 16: a
        // body of 300 bytes is announced as 12c.
        return QByteArray::number(json.size(), 16) + "\r\n" + json + "\r\n0\r\n\r\n";
    });
    EXPECT_EQ(reply.status, 200);

    // Nothing of a refused upload is left in the media folder.
    EXPECT_TRUE(QDir(AppPaths::mediaDirectory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Both payloads are encoded before the threads start, so that the two requests overlap instead of
// waiting on their own preparation. The replies are read only after both joins, which is what
// makes the plain variables usable without a lock.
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
    // The fixture's entry and two lots of 1500: 1 + 1500 + 1500 = 3001. A merge that overwrote the
    // other would leave fewer.
    EXPECT_EQ(all.entries.size(), 3001);
    // Both payloads bring the tag "phone". Merges that ran into each other could both find it
    // missing and create it twice.
    EXPECT_EQ(all.tags.size(), 1);
}

TEST_F(SyncServerBlackBox, BusyPortFailsToStartAndStopIsClean) {
    // A folder of its own, so that the second server can fail only over the port and not over a
    // store that the first has open.
    TempDataFolder other;
    HarnessServer second(other.path(), port);
    EXPECT_FALSE(second.waitUntilListening());
    // The exit code means something only once the process has ended, so the test waits for that
    // before reading it.
    second.process().waitForFinished(20000);
    EXPECT_EQ(second.process().state(), QProcess::NotRunning);
    EXPECT_EQ(second.process().exitCode(), 1);
    EXPECT_TRUE(second.output().startsWith(QStringLiteral("Server failed to start: Address already in use")))
        << second.output().toStdString();
    // The first server still answers.
    EXPECT_EQ(get("/sync").status, 200);

    // An upload that stalls halfway does not hold up the stop for long.
    std::thread stalled([&] {
        // The header promises 1,000,000 bytes, but 1000 are sent and then nothing, which leaves
        // the server waiting in the middle of a body.
        HttpTestClient::exchange(
            port, "POST /media/slow.bin HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n",
            [sentOnce = false]() mutable -> QByteArray {
                if (sentOnce)
                    return QByteArray();
                sentOnce = true;
                return QByteArray(1000, 'x');
            });
    });
    // Time for the upload to reach the server, so that the stop finds it under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server->terminate(), 0);
    EXPECT_TRUE(server->output().contains(QLatin1String("Stopped")));
    // Reset so that TearDown does not stop the server a second time. The join comes after the stop
    // because the stalled exchange ends when the server drops its connection.
    server.reset();
    stalled.join();
    EXPECT_FALSE(QFileInfo::exists(mediaPath(QStringLiteral("slow.bin"))));
}

// No server runs here: the dump opens the store itself, so the container above must be closed
// first. Unlike a GET of /sync, which clears the tombstones once they are delivered, the dump
// prints them and leaves them in place.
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
        // JSON has no way to write an infinite number, so the store can hold this entry but the
        // payload cannot be encoded.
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
    // The answer that should have carried the tombstone was never sent. If it were cleared all the
    // same, the companion would not hear of the deletion.
    EXPECT_EQ(SyncManager::deletedJournalIDs(), QList<QUuid>{gone});
    EXPECT_EQ(server.terminate(), 0);
}

// Peers that are careless or hostile: the server answers everyone else meanwhile and holds its
// memory, and what it accepts it can send back.

namespace {

// A field of the server process's /proc status, in KiB.
qint64 processKiB(const QProcess& process, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

TEST_F(SyncServerBlackBox, AnEmptyMediaFileIsAnEmptyAnswer) {
    EXPECT_EQ(post("/media/empty.jpeg", QByteArray()).status, 200);
    for (int i = 0; i < 8; ++i) {
        const HttpReply reply = get("/media/empty.jpeg"); // returns once the server closes
        EXPECT_EQ(reply.status, 200);
        // The length must be stated even when it is 0, or the client could not tell an empty file
        // from a connection that broke off.
        EXPECT_EQ(reply.header("Content-Length"), QByteArray("0"));
        EXPECT_TRUE(reply.body.isEmpty());
    }
    EXPECT_EQ(get("/sync").status, 200);
}

TEST_F(SyncServerBlackBox, SlowAndSilentSocketsDoNotHoldUpAFreshRequest) {
    std::vector<int> silent;
    for (int i = 0; i < 200; ++i)
        silent.push_back(HttpTestClient::openSocket(port));
    std::vector<int> trickling;
    for (int i = 0; i < 16; ++i)
        trickling.push_back(HttpTestClient::openSocket(port));
    std::atomic<bool> done{false};
    // Each socket gets one byte about every half second. The 37 bytes of the head take over 18
    // seconds, well past the 5 second deadline, and starting again from its first byte still
    // yields no blank line, so the header is never complete. Use EXPECT, not ASSERT, until the
    // join: leaving the test with this thread running would end the whole process.
    std::thread trickle([&] {
        const QByteArray head = "GET /sync HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        for (int i = 0; !done; ++i) {
            for (const int fd : trickling) {
                // The server closes these sockets while the thread is still sending. MSG_NOSIGNAL
                // turns that into an ignored error instead of a SIGPIPE that would kill the test.
                const char byte = head.at(i % head.size());
                ::send(fd, &byte, 1, MSG_NOSIGNAL);
            }
            // The pause is cut into ten short sleeps so that the thread notices `done` within
            // about 50 ms.
            for (int wait = 0; wait < 10 && !done; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    QElapsedTimer timer;
    timer.start();
    const HttpReply reply = get("/sync?since=0");
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(SyncPayload::decoded(reply.body).entries.size(), 1);
    // Answered while the sockets opened before it still wait for their header: a server that
    // served its connections in turn would have answered only once they had all been cut.
    int stillOpen = 0;
    for (const int fd : silent)
        stillOpen += HttpTestClient::closedByPeer(fd, 0) ? 0 : 1;
    EXPECT_GT(stillOpen, 0) << "answered after " << elapsed << " ms";
    std::cout << "[ figure ] fresh GET /sync beside 200 silent and 16 trickling sockets: " << elapsed
              << " ms\n";

    // The silent and the trickling sockets are closed at the header deadline.
    int closed = 0;
    for (const int fd : silent)
        closed += HttpTestClient::closedByPeer(fd, EventLoopWait::patienceMs) ? 1 : 0;
    for (const int fd : trickling)
        closed += HttpTestClient::closedByPeer(fd, EventLoopWait::patienceMs) ? 1 : 0;
    // 200 silent and 16 trickling sockets. The trickling ones show that the deadline covers the
    // whole header and is not put off by each byte that arrives.
    EXPECT_EQ(closed, 216);
    std::cout << "[ figure ] silent and trickling sockets closed within " << timer.elapsed() << " ms\n";

    // The thread must have ended before the sockets are closed: it still sends on them, and a
    // closed descriptor's number can be given to something else.
    done = true;
    trickle.join();
    for (const int fd : silent)
        ::close(fd);
    for (const int fd : trickling)
        ::close(fd);
}

TEST_F(SyncServerBlackBox, AHeaderFloodIsRefusedBeforeItIsStored) {
    // VmHWM is the peak of resident memory and does not fall when memory is freed, so the
    // difference between two readings shows a rise even if it was brief.
    const qint64 before = processKiB(server->process(), "VmHWM:");
    // Up to 64 MiB of 4 KiB header lines; the server answers and closes long before.
    const QByteArray line = "X-Flood: " + QByteArray(4085, 'h') + "\r\n";
    // Each line is 9 + 4085 + 2 = 4096 bytes, and the blank line that would end the header never
    // comes. The count includes bytes still sitting in socket buffers, so the bound below, 16 MiB,
    // is a generous one beside the 64 on offer.
    qint64 sent = 0;
    const HttpReply reply =
        HttpTestClient::exchange(port, "GET /sync HTTP/1.1\r\nHost: x\r\n", [&]() -> QByteArray {
            if (sent >= (qint64(64) << 20))
                return QByteArray();
            sent += line.size();
            return line;
        });
    EXPECT_TRUE(reply.status == 431 || reply.status == 400) << reply.status;
    EXPECT_LT(sent, qint64(16) << 20);
    const qint64 after = processKiB(server->process(), "VmHWM:");
    EXPECT_LT(after - before, 16 * 1024) << "peak memory grew by " << (after - before) << " KiB";
    std::cout << "[ figure ] header flood: refused with " << reply.status << " after " << (sent >> 10)
              << " KiB sent; server peak memory +" << (after - before) << " KiB\n";
    EXPECT_EQ(get("/sync").status, 200);
}

TEST_F(SyncServerBlackBox, DatesThatCannotBeWrittenBackAreRefused) {
    const QByteArray journal = payloadWith(0).encoded();
    for (const QByteArray& date :
         {QByteArray("9999-12-31T23:59:59-23:59"), QByteArray("0001-01-01T00:00:00+23:59")}) {
        // Both dates have a year from 1 to 9999 as written but leave that range in UTC: the first
        // becomes 10000-01-01T23:58:59, the second falls on the last day of the year 0000. The
        // other fields are valid, so the date is the one reason to refuse.
        QJsonObject document = QJsonDocument::fromJson(journal).object();
        document.insert(QStringLiteral("journals"),
                        QJsonArray{QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                               {"name", "Far"},
                                               {"colorHex", "#000000"},
                                               {"sortOrder", 1},
                                               {"creationDate", QString::fromLatin1(date)}}});
        const HttpReply reply = post("/sync", QJsonDocument(document).toJson(QJsonDocument::Compact));
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, "Invalid payload: Invalid date: " + date);
    }
    // What the server holds it can still send, and what it sends reads back.
    const HttpReply reply = get("/sync?since=0");
    ASSERT_EQ(reply.status, 200);
    // Just the journal from SetUp: neither refused payload left its journal behind.
    EXPECT_EQ(SyncPayload::decoded(reply.body).journals.size(), 1);
}

TEST_F(SyncServerBlackBox, AMillionUnknownDeletedJournalIdsMergeInSeconds) {
    SyncPayload payload = payloadWith(1);
    QList<QUuid> ids;
    ids.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        ids.append(QUuid::createUuid());
    // The known id sits deep in the list, so the merge has to find it among ids that match
    // nothing.
    ids[777777] = journalID; // and one that is known
    payload.deletedJournalIDs = ids;
    const QByteArray body = payload.encoded();
    ids.clear();

    QElapsedTimer timer;
    timer.start();
    const HttpReply reply = post("/sync", body);
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(reply.status, 200) << reply.body.constData();
    std::cout << "[ figure ] POST /sync with 1,000,000 deleted journal ids (" << (body.size() >> 20)
              << " MiB): " << elapsed << " ms\n";
    const SyncPayload after = SyncPayload::decoded(get("/sync?since=0").body);
    EXPECT_TRUE(after.journals.isEmpty());
    // Deleting the journal took its entry "written here" along. The entry that came in the same
    // payload belongs to no journal and stays.
    ASSERT_EQ(after.entries.size(), 1);
    EXPECT_EQ(after.entries[0].title, QStringLiteral("phone 0"));
}

TEST_F(SyncServerBlackBox, OneLargeBodyIsReadAtATime) {
    // A valid payload padded to 20 MiB: a large body.
    const QByteArray json = payloadWith(1).encoded();
    // Spaces after the JSON keep it valid while bringing the body to exactly 20 MiB, so the first
    // request can still succeed.
    const QByteArray large = json + QByteArray((20 << 20) - json.size(), ' ');
    const QByteArray head =
        "POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(large.size()) + "\r\n\r\n";
    const qint64 before = processKiB(server->process(), "VmHWM:");

    // The first sends its body only once the other three have their answers.
    std::mutex mutex;
    // One condition variable serves two signals, the header being sent and the count of answered
    // requests. Hence notify_all, and a predicate with each wait.
    std::condition_variable answered;
    int others = 0;
    bool headSent = false;
    HttpReply first;
    std::thread holder([&] {
        bool sent = false;
        first = HttpTestClient::exchange(port, head, [&]() -> QByteArray {
            if (sent)
                return QByteArray();
            std::unique_lock lock(mutex);
            headSent = true;
            answered.notify_all();
            // The wait gives up the lock, so the other threads can raise the count. It is bounded:
            // if they are never answered, the body goes out anyway and the test fails instead of
            // hanging.
            answered.wait_for(lock, std::chrono::milliseconds(EventLoopWait::patienceMs),
                              [&] { return others == 3; });
            sent = true;
            return large;
        });
    });
    // Its header is in: sent, and read by the server, which gives it the one place for a large
    // body as it reads the header (on its socket thread, before any later header), not when a
    // worker gets round to its route.
    {
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return headSent; });
    }
    QElapsedTimer reading;
    reading.start();
    while (!HttpTestClient::serverHasReadAll(port) && reading.elapsed() < EventLoopWait::patienceMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Sized before the threads start, so that each writes its own element without a lock and
    // nothing is moved under them.
    std::vector<HttpReply> replies(3);
    std::vector<std::thread> rest;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value, since the loop changes it while the threads run.
        rest.emplace_back([&, i] {
            replies[size_t(i)] = HttpTestClient::exchange(port, head, [&]() -> QByteArray {
                return QByteArray(); // never sent: the answer comes first
            });
            std::lock_guard lock(mutex);
            ++others;
            answered.notify_all();
        });
    }
    for (auto& thread : rest)
        thread.join();
    holder.join();
    for (const HttpReply& reply : replies) {
        EXPECT_EQ(reply.status, 503);
        // The refusal is a passing one, and Retry-After tells the client when to come back with
        // the same body.
        EXPECT_FALSE(reply.header("Retry-After").isEmpty());
    }
    EXPECT_EQ(first.status, 200) << first.body.constData();
    const qint64 after = processKiB(server->process(), "VmHWM:");
    std::cout << "[ figure ] four concurrent 20 MiB bodies: one read, three refused; server peak memory +"
              << (after - before) / 1024 << " MiB\n";
    // Once it is done, the next large body is taken.
    EXPECT_EQ(post("/sync", large).status, 200);
}
