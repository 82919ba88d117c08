#pragma once

#include "sync/SyncHttpMessage.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What the connection layer allows a peer. A peer on the local network is not necessarily a
// friendly one: every wait has an end, and nothing a peer sends makes the server hold more than
// a bounded amount of memory or threads.
struct SyncHttpLimits {
    // From the connection's accept to the end of its header block. A connection that sends
    // nothing (idle) or trickles its header is closed when this passes.
    std::chrono::milliseconds headerDeadline{5000};
    // The whole header block, request line included; larger is refused with 431.
    size_t maxHeaderBytes = 64 * 1024;
    // The longest wait for any one read of a body or write of an answer.
    std::chrono::milliseconds idleTimeout{15000};
    // After this grace, bodies and answers must move at least at minBytesPerSecond on average.
    std::chrono::milliseconds rateGrace{10000};
    qint64 minBytesPerSecond = 32 * 1024;
    // Threads that run the routes (which wait on the main thread and on the disk); requests
    // beyond them wait in a queue of at most maxQueuedRequests, and beyond that get 503.
    int workerCount = 4;
    int maxQueuedRequests = 32;
    // Open connections. Past this, the connection that has waited longest for its header is
    // closed to make room, so a flood of silent sockets cannot lock a fresh request out.
    int maxConnections = 512;
    // A refused request may still be sending: its bytes are read and dropped for at most this
    // long (and this much) before the socket closes, so the peer gets to read the refusal.
    std::chrono::milliseconds lingerTime{1000};
    qint64 lingerBytes = qint64(4) << 20;
};

// Why listen() could not take its port.
struct SyncListenError {
    enum class Reason { portInUse, permissionDenied, other };
    Reason reason = Reason::other;
    QString description; // the system's text ("Address already in use")
};

// A plain HTTP/1.1 server for the sync routes: one request per connection, answered and closed.
//
// One thread does all socket work (asynchronous, with a deadline on every wait); a small pool of
// worker threads runs the routes, which are plain request → answer functions that may block. A
// route pulls its request's body piece by piece (SyncHttpRequest::readBody) and the answer is
// written in pieces, a file answer straight from the file.
class SyncHttpServer {
public:
    // Decides, from the request line and headers alone, whether a request is refused before its
    // body is read; the refusal is the answer. Runs on the socket thread, in the order the
    // headers come in, so what it takes for a request (SyncHttpRequest::admission) goes to the
    // first that asks: it must be quick.
    using Screen = std::function<std::optional<SyncHttpResponse>(SyncHttpRequest& head)>;
    // Answers a request; runs on a worker thread and may block.
    using Handler = std::function<SyncHttpResponse(const SyncHttpRequest& request)>;
    // Told, once, when the server stops accepting connections on its own (not after stop()).
    using FailureHandler = std::function<void(const QString& description)>;
    // Asked on the worker right before an answer's first byte is written, once its route has
    // run: the answer to send instead, when the route's own may no longer go out. Must be quick.
    using AnswerGuard = std::function<std::optional<SyncHttpResponse>(const SyncHttpRequest& request)>;

    SyncHttpServer(Screen screen, Handler handler, SyncHttpLimits limits = {});
    // Stops without waiting; requests in hand finish on the server's own threads.
    ~SyncHttpServer();
    SyncHttpServer(const SyncHttpServer&) = delete;
    SyncHttpServer& operator=(const SyncHttpServer&) = delete;

    // Binds 0.0.0.0:port and listens. Returns the reason on failure.
    std::optional<SyncListenError> listen(quint16 port);
    // The port bound by listen (useful with port 0).
    quint16 port() const;
    // Set before start(); none: every route's answer goes out.
    void setAnswerGuard(AnswerGuard guard);
    // Starts the threads and serves. Call once, after a successful listen.
    void start(FailureHandler onFailure = nullptr);
    // Closes the listening socket at once (the port is free when this returns) and the
    // connections still waiting for their header; requests in hand finish.
    void stop();
    // stop(), and cuts every open connection, so requests in hand end quickly.
    void abort();
    // Cuts every answer being written now, mid-body, with a reset: what the system still holds
    // to send is dropped, and the peer sees a failed transfer. Answers that begin afterwards go
    // through the answer guard first. Returns at once (the main thread may call it).
    void cutAnswers();
    // Waits until every thread of the server has ended; false when `budget` ran out first.
    bool waitFinished(std::chrono::milliseconds budget);

    struct State;

private:
    std::shared_ptr<State> m_state;
};
