#pragma once

#include "sync/SyncHttpMessage.h"
#include "sync/SyncHttpServer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ModelContext;

// The local HTTP server through which the companion app syncs: plain HTTP on port 8080 with four
// routes, "GET /sync", "POST /sync", "GET /media/<name>" and "POST /media/<name>".
//
// The object lives on the main thread and is observed by the server's popover (isRunning,
// currentPort, serverIP; each signal fires only when the value really changes). The routes run on
// the server's own threads and hop to the main thread for every store and media-store step; the
// main thread never waits for the server, and stop() returns at once while the old server winds
// down in the background.
//
// The connection layer (SyncHttpServer) holds against careless or hostile peers: a request's
// header must arrive within a few seconds and fit in 64 KiB, bodies and answers must keep a
// minimum rate, silent connections are closed, and no connection holds a thread of its own.
// At most one large sync body is held in memory at a time; another gets 503 with Retry-After.
//
// Only peers on this machine or the local network are answered (loopback, RFC 1918 private,
// link-local, IPv6 unique-local); any other address gets 403, so the server is never open to
// the internet. There is no password: the companion app speaks none.
//
// While the journals are locked every route answers 423 with {"error":"The journals are locked"}
// and reads, writes and clears nothing; a request already under way when the lock comes is
// turned away at its next step on the main thread (a media upload before its file is put in
// place), an answer made before the lock is replaced by that refusal, and an answer being sent
// (a large photo or payload) is cut off mid-body. Whether they are locked is told from above
// (setLockedCheck, lockedCheckChanged): sync knows nothing of the lock.
class LocalSyncServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(quint16 currentPort READ currentPort CONSTANT)
    Q_PROPERTY(QString serverIP READ serverIP NOTIFY serverIPChanged)
    Q_PROPERTY(QString startFailure READ startFailure NOTIFY startFailureChanged)
public:
    static constexpr quint16 defaultPort = 8080;
    // Bodies beyond these are refused with 413, whether their length is declared or chunked.
    static constexpr qint64 maxSyncBodySize = qint64(256) << 20;
    static constexpr qint64 maxMediaBodySize = qint64(4) << 30;
    // Sync bodies above this size are large: one at a time is read, decoded and merged.
    static constexpr qint64 largeSyncBodySize = qint64(8) << 20;

    // The application's server, made stopped on first use.
    static LocalSyncServer& shared();

    explicit LocalSyncServer(quint16 port = defaultPort, QObject* parent = nullptr);
    ~LocalSyncServer() override; // stops a running server without waiting for it

    bool isRunning() const { return m_isRunning; }
    quint16 currentPort() const { return m_port; }
    // The address to type into the companion app, "localhost" when no network address is known,
    // "Not Connected" while stopped.
    QString serverIP() const { return m_serverIP; }
    // Why the last start failed or the server stopped on its own, for the user ("Port 8080 is in
    // use by another program"); empty after a start that succeeded and before any start.
    QString startFailure() const { return m_startFailure; }

    // Starts serving with this context (the main window's) for the sync routes. Does nothing while
    // running. When the port cannot be bound, prints "Server failed to start: " and the reason,
    // stays stopped (serverIP keeps the address) and tells the reason through startFailure.
    void start(ModelContext& context);
    // Stops serving at once; open requests finish in the background. Does nothing while stopped.
    void stop();
    // What the connection layer allows a peer, from the next start on (shorter waits for tests).
    void setLimits(const SyncHttpLimits& limits) { m_limits = limits; }

    // The IPv4 address to show: a wireless interface's, else the first up, non-loopback one.
    static std::optional<QString> getWiFiIPAddress();
    // The media type for a file extension (any letter case).
    static QString mimeType(const QString& extension);
    // Whether a peer address may use the server.
    static bool isAllowedPeer(const QString& address);

    // How to tell whether the journals are locked now; asked on the main thread only. Empty (the
    // start value): never locked.
    static void setLockedCheck(std::function<bool()> areJournalsLocked);
    // The check's answer may have changed (main thread). When it now says locked, every answer
    // being sent by any server of this process is cut off, and none made before goes out.
    static void lockedCheckChanged();
    // The answer of every route while locked.
    static SyncHttpResponse lockedResponse();

    // A "POST /sync" that says its body is large takes the one place for a large body as its
    // header is read, before the body and before any later request's header: it holds it (in
    // `request.admission`) until its route has answered. The refusal when another holds it.
    static std::optional<SyncHttpResponse> admitLargeBody(SyncHttpRequest& request);
    // 413, saying the limit: a body over it, whether its length was declared or counted.
    static SyncHttpResponse tooLargeResponse(qint64 limit);

    // The four routes. They run on any thread and never throw: every failure becomes an answer.
    static SyncHttpResponse handleGetSync(const SyncHttpRequest& request, QPointer<ModelContext> context);
    static SyncHttpResponse handlePostSync(const SyncHttpRequest& request, QPointer<ModelContext> context);
    static SyncHttpResponse handleGetMedia(const SyncHttpRequest& request);
    // A file put in place over one of the same name drops what was made from the old one (its
    // proxies, the thumbnails of the attachments of `context` it stands for: MediaReplacement).
    static SyncHttpResponse handlePostMedia(const SyncHttpRequest& request,
                                            QPointer<ModelContext> context = {});

    // Stops every server of this process and waits, at most `budget`, for them to finish. For
    // quitting: after MainThread::shutdown(), open requests end quickly.
    static bool stopAllAndWait(std::chrono::milliseconds budget);

    // One start of the server (opaque outside the server's own file).
    struct Run;

signals:
    void isRunningChanged(bool isRunning);
    void serverIPChanged(const QString& serverIP);
    void startFailureChanged(const QString& startFailure);

private:
    // The lock as the main thread last told it, readable from any thread.
    static bool answersAreLocked();
    // Every server of this process cuts the answers it is sending.
    static void cutEveryAnswer();
    void setRunning(bool running);
    void setServerIP(const QString& address);
    void setStartFailure(const QString& failure);
    void runEnded(const std::shared_ptr<Run>& run, const QString& error);

    const quint16 m_port;
    bool m_isRunning = false;
    QString m_serverIP;
    QString m_startFailure;
    std::shared_ptr<Run> m_run;
    SyncHttpLimits m_limits;
};
