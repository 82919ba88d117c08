// The connection layer under careless and hostile peers, with short limits so each wait is brief:
// every wait a peer can cause ends, and silent or slow peers never keep a fresh request waiting.
#include "sync/SyncHttpServer.h"
#include "support/EventLoopWait.h"
#include "support/HttpTestClient.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

SyncHttpLimits shortLimits() {
    SyncHttpLimits limits;
    limits.headerDeadline = 400ms;
    limits.idleTimeout = 600ms;
    limits.rateGrace = 300ms;
    limits.minBytesPerSecond = 256 * 1024;
    limits.workerCount = 2;
    limits.maxQueuedRequests = 2;
    limits.maxConnections = 16;
    limits.lingerTime = 200ms;
    return limits;
}

// A server on a free loopback port with `handler` as its one route.
class Served {
public:
    explicit Served(
        SyncHttpServer::Handler handler, SyncHttpLimits limits = shortLimits(),
        SyncHttpServer::Screen screen =
            [](const SyncHttpRequest&) { return std::optional<SyncHttpResponse>(); })
        : m_server(std::move(screen), std::move(handler), limits) {
        const auto error = m_server.listen(0);
        EXPECT_FALSE(error.has_value()) << error.value_or(SyncListenError()).description.toStdString();
        port = m_server.port();
        m_server.start();
    }
    ~Served() {
        m_server.abort();
        EXPECT_TRUE(m_server.waitFinished(std::chrono::milliseconds(EventLoopWait::patienceMs)));
    }
    quint16 port = 0;

private:
    SyncHttpServer m_server;
};

SyncHttpResponse hello(const SyncHttpRequest&) {
    return SyncHttpResponse::text(200, QStringLiteral("hello"));
}

} // namespace

TEST(SyncHttpServer, SilentAndTricklingPeersAreCutAtTheHeaderDeadline) {
    Served served(hello);
    std::vector<int> silent;
    for (int i = 0; i < 10; ++i)
        silent.push_back(HttpTestClient::openSocket(served.port));
    const int trickler = HttpTestClient::openSocket(served.port);
    ASSERT_GE(trickler, 0);

    // One header byte at a time keeps a socket busy but never completes a request.
    const QByteArray head = "GET /sync HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    std::atomic<bool> cut{false};
    std::thread slowly([&] {
        for (int i = 0; !cut; ++i) {
            const char byte = head.at(i % head.size());
            if (::send(trickler, &byte, 1, MSG_NOSIGNAL) != 1)
                cut = true;
            std::this_thread::sleep_for(50ms);
        }
    });
    // Meanwhile a fresh request is answered at once.
    const HttpReply reply = HttpTestClient::request(served.port, "GET", "/sync");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray("hello"));

    for (const int fd : silent) {
        EXPECT_TRUE(HttpTestClient::closedByPeer(fd, EventLoopWait::patienceMs));
        ::close(fd);
    }
    EXPECT_TRUE(HttpTestClient::closedByPeer(trickler, EventLoopWait::patienceMs));
    cut = true;
    slowly.join();
    ::close(trickler);
}

TEST(SyncHttpServer, AFloodOfSilentSocketsMakesRoomForAFreshRequest) {
    Served served(hello); // room for 16 connections
    std::vector<int> flood;
    for (int i = 0; i < 40; ++i)
        flood.push_back(HttpTestClient::openSocket(served.port));
    const HttpReply reply = HttpTestClient::request(served.port, "GET", "/sync");
    EXPECT_EQ(reply.status, 200);
    // The oldest made room as the later ones came: at least 24 of them are cut (the others
    // too, later, at their header deadline).
    std::vector<bool> closed(flood.size(), false);
    QElapsedTimer waited;
    waited.start();
    int cut = 0;
    while (cut < 24 && waited.elapsed() < EventLoopWait::patienceMs) {
        for (size_t i = 0; i < flood.size(); ++i) {
            if (!closed[i] && HttpTestClient::closedByPeer(flood[i], 0)) {
                closed[i] = true;
                ++cut;
            }
        }
    }
    EXPECT_GE(cut, 24);
    for (const int fd : flood)
        ::close(fd);
}

TEST(SyncHttpServer, HeaderBlockIsCapped) {
    SyncHttpLimits limits = shortLimits();
    limits.maxHeaderBytes = 8 * 1024;
    Served served(hello, limits);
    const auto requestWithHeaders = [&](int lines) {
        QByteArray head = "GET /sync HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < lines; ++i)
            head += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(90, 'f') + "\r\n";
        return HttpTestClient::exchange(served.port, head + "\r\n");
    };
    EXPECT_EQ(requestWithHeaders(60).status, 200);
    const HttpReply refused = requestWithHeaders(100);
    EXPECT_EQ(refused.status, 431);
    EXPECT_EQ(refused.body, QByteArray("The request's header is too large"));
}

// A request the server cannot read is answered with why, as every other refusal is.
TEST(SyncHttpServer, AnUnreadableRequestIsToldWhy) {
    Served served(hello);
    const struct {
        const char* head;
        int status;
        const char* says;
    } cases[] = {
        {"POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400,
         "The Content-Length header is not a number"},
        {"POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400,
         "The Content-Length header is not a number"},
        {"POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab", 400,
         "The Content-Length header is not a number, or is given more than once"},
        {"GET /sync HTTP/9\r\n\r\n", 400, "The request could not be read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const HttpReply reply = HttpTestClient::exchange(served.port, c.head);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.body.startsWith(c.says)) << reply.body.constData();
    }
}

TEST(SyncHttpServer, BusyWorkersAndAFullQueueAnswer503) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int running = 0;
    int screened = 0;
    Served served(
        [&](const SyncHttpRequest&) {
            std::unique_lock lock(mutex);
            ++running;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            return SyncHttpResponse::text(200, QStringLiteral("done"));
        },
        shortLimits(),
        // Runs on the socket thread, which queues (or refuses) each request right after it, before
        // it reads another: a request screened here is in the queue before the next one is read.
        [&](const SyncHttpRequest&) {
            std::lock_guard lock(mutex);
            ++screened;
            changed.notify_all();
            return std::optional<SyncHttpResponse>();
        });
    // Two requests run, two wait in the queue; the next ones are turned away at once.
    std::vector<std::thread> clients;
    std::vector<HttpReply> replies(4);
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back(
            [&, i] { replies[size_t(i)] = HttpTestClient::request(served.port, "GET", "/sync"); });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return screened == i + 1 && running == std::min(i + 1, 2); });
    }
    const HttpReply refused = HttpTestClient::request(served.port, "GET", "/sync");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("Retry-After"), QByteArray("5"));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    for (auto& client : clients)
        client.join();
    for (const HttpReply& reply : replies)
        EXPECT_EQ(reply.status, 200);
}

TEST(SyncHttpServer, BodiesMustKeepTheMinimumRate) {
    std::atomic<int> readOutcome{-1}; // 1 read whole, 0 cut
    std::atomic<qint64> bytesRead{0};
    Served served([&](const SyncHttpRequest& request) {
        qint64 total = 0;
        const bool whole = request.readBody([&](const char*, size_t size) {
            total += qint64(size);
            return true;
        });
        bytesRead = total;
        readOutcome = whole ? 1 : 0;
        return SyncHttpResponse::empty(whole ? 200 : 400);
    });

    // Whole and quick, announced with "Expect: 100-continue": the interim answer comes first.
    HttpReply reply = HttpTestClient::exchange(
        served.port,
        "POST /sync HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 300000\r\n\r\n",
        [sent = false]() mutable {
            if (sent)
                return QByteArray();
            sent = true;
            return QByteArray(300000, 'b');
        });
    EXPECT_EQ(reply.status, 200) << reply.body.constData();
    EXPECT_EQ(readOutcome, 1);
    EXPECT_EQ(bytesRead, 300000);

    // A body that stalls after its first bytes, or whose sender ends its side before the declared
    // length, is given up on by the server, which says why before it closes the connection.
    struct Case {
        const char* name;
        bool endsItsSide;
        int status;
        const char* says;
    };
    for (const Case& c : {Case{"stalls", false, 408, "The request body came too slowly"},
                          Case{"ends early", true, 400, "The request body ended after 1000 bytes"}}) {
        SCOPED_TRACE(c.name);
        readOutcome = -1;
        const int peer = HttpTestClient::openSocket(served.port);
        ASSERT_GE(peer, 0);
        const QByteArray head = "POST /sync HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n";
        const QByteArray first = head + QByteArray(1000, 'b');
        ASSERT_EQ(::send(peer, first.constData(), size_t(first.size()), MSG_NOSIGNAL), first.size());
        if (c.endsItsSide)
            ::shutdown(peer, SHUT_WR);
        const HttpReply answer = HttpTestClient::replyOn(peer, EventLoopWait::patienceMs);
        ::close(peer);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(answer.body.startsWith(c.says)) << answer.body.constData();
        // The route learnt of it before the answer went out.
        EXPECT_EQ(readOutcome, 0);
        EXPECT_EQ(bytesRead, 1000);
    }
}

// An answer being written when its server is told to cut answers (the journals locked) stops
// there: the peer gets a short, failed transfer, and the next request is served as usual.
TEST(SyncHttpServer, AnAnswerUnderWayIsCutMidBody) {
    constexpr qsizetype bodySize = qsizetype(48) << 20; // far more than the sockets' buffers hold
    const QByteArray body(bodySize, 'p');
    SyncHttpServer server([](const SyncHttpRequest&) { return std::optional<SyncHttpResponse>(); },
                          [&](const SyncHttpRequest& request) {
                              SyncHttpResponse response;
                              response.body =
                                  request.path == QLatin1String("/big") ? body : QByteArray("small");
                              return response;
                          });
    ASSERT_FALSE(server.listen(0).has_value());
    server.start();

    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool goOn = false;
    qint64 received = 0;
    std::thread peer([&] {
        const int fd = HttpTestClient::openSocket(server.port());
        const QByteArray request = "GET /big HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                break;
            received += got;
            std::unique_lock lock(mutex);
            if (!started) {
                // The head and a first piece are in: the answer is under way. Read no more
                // until the cut.
                started = true;
                changed.notify_all();
                changed.wait(lock, [&] { return goOn; });
            }
        }
        ::close(fd);
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(EventLoopWait::patienceMs),
                                     [&] { return started; }));
    }
    server.cutAnswers();
    {
        std::lock_guard lock(mutex);
        goOn = true;
    }
    changed.notify_all();
    peer.join();
    EXPECT_GT(received, 0);
    EXPECT_LT(received, bodySize) << "the whole answer went out after the cut";

    const HttpReply next = HttpTestClient::request(server.port(), "GET", "/small");
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, QByteArray("small"));
    server.abort();
    EXPECT_TRUE(server.waitFinished(std::chrono::milliseconds(EventLoopWait::patienceMs)));
}

// A route that was running when the answers were closed (the journals locked) does not send what
// it made: the guard's answer goes out instead.
TEST(SyncHttpServer, TheAnswerGuardReplacesAnAnswerMadeBeforeItSaidNo) {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool released = false;
    std::atomic<bool> closed{false};
    SyncHttpServer server([](const SyncHttpRequest&) { return std::optional<SyncHttpResponse>(); },
                          [&](const SyncHttpRequest&) {
                              std::unique_lock lock(mutex);
                              running = true;
                              changed.notify_all();
                              changed.wait(lock, [&] { return released; });
                              return SyncHttpResponse::text(200, QStringLiteral("every journal"));
                          });
    server.setAnswerGuard([&](const SyncHttpRequest&) -> std::optional<SyncHttpResponse> {
        if (!closed)
            return std::nullopt;
        return SyncHttpResponse::text(423, QStringLiteral("locked"));
    });
    ASSERT_FALSE(server.listen(0).has_value());
    server.start();

    HttpReply reply;
    std::thread peer([&] { reply = HttpTestClient::request(server.port(), "GET", "/sync"); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(EventLoopWait::patienceMs),
                                     [&] { return running; }));
        closed = true;
        released = true;
    }
    changed.notify_all();
    peer.join();
    EXPECT_EQ(reply.status, 423);
    EXPECT_EQ(reply.body, QByteArray("locked"));

    closed = false;
    EXPECT_EQ(HttpTestClient::request(server.port(), "GET", "/sync").body, QByteArray("every journal"));
    server.abort();
    EXPECT_TRUE(server.waitFinished(std::chrono::milliseconds(EventLoopWait::patienceMs)));
}

// An answer that asks to be told of its delivery is told once the peer has it all: every byte
// acknowledged by the peer's system and the connection ended in order, as a client does once it
// has read the answer. Never for an answer the peer leaves half read, one cut under way (the
// journals locked), nor one the peer takes in but never ends.
TEST(SyncHttpServer, AnAnswerIsDeliveredOnlyOnceThePeerHasItAll) {
    enum class Peer { readsAllAndCloses, readsSomeAndCloses, isCutWhileItWaits, readsAllAndStays };
    const struct {
        const char* name;
        Peer peer;
        qsizetype bodySize;
        bool delivered;
    } cases[] = {
        {"reads the whole answer and closes", Peer::readsAllAndCloses, 256 * 1024, true},
        {"reads the head and closes", Peer::readsSomeAndCloses, qsizetype(8) << 20, false},
        {"is cut before it has ended", Peer::isCutWhileItWaits, 16 * 1024, false},
        {"reads the whole answer and never closes", Peer::readsAllAndStays, 16 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body(c.bodySize, 'd');
        std::atomic<int> delivered{0};
        SyncHttpServer server([](const SyncHttpRequest&) { return std::optional<SyncHttpResponse>(); },
                              [&](const SyncHttpRequest&) {
                                  SyncHttpResponse response;
                                  response.body = body;
                                  response.delivered = [&] { ++delivered; };
                                  return response;
                              },
                              shortLimits());
        ASSERT_FALSE(server.listen(0).has_value());
        server.start();

        const int fd = HttpTestClient::openSocket(server.port());
        ASSERT_GE(fd, 0);
        const QByteArray request = "GET /sync HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());
        std::vector<char> buffer(64 * 1024);
        qint64 received = 0;
        const auto readSome = [&] {
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            received += std::max<ssize_t>(0, got);
            return got;
        };
        switch (c.peer) {
        case Peer::readsAllAndCloses:
            while (readSome() > 0) {
            }
            EXPECT_GT(received, c.bodySize);
            ::close(fd);
            EXPECT_TRUE(EventLoopWait::until([&] { return delivered.load() == 1; }));
            break;
        case Peer::readsSomeAndCloses:
            ASSERT_GT(readSome(), 0);
            ::close(fd); // unread bytes: the system resets the connection
            break;
        case Peer::isCutWhileItWaits:
            ASSERT_GT(readSome(), 0);
            server.cutAnswers();
            while (readSome() > 0) {
            }
            ::close(fd);
            break;
        case Peer::readsAllAndStays:
            // Everything arrives, and the server's end with it; the peer never ends its side.
            while (readSome() > 0) {
            }
            EXPECT_GT(received, c.bodySize); // the head and the whole body
            break;
        }
        // Once every connection is over and every thread of the server has ended (the one that
        // waits for a peer's end gives up at its deadline), what was not told never is.
        server.stop();
        EXPECT_TRUE(server.waitFinished(std::chrono::milliseconds(EventLoopWait::patienceMs)));
        if (c.peer == Peer::readsAllAndStays)
            ::close(fd);
        EXPECT_EQ(delivered.load(), c.delivered ? 1 : 0);
    }
}
