#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <QStringList>

#include <functional>
#include <utility>

// A bare HTTP/1.1 client over a plain socket, so tests see exactly what the server sends (every
// header, the body as bytes) and can send what a library would not (bad lengths, chunked bodies,
// HEAD, odd paths).
struct HttpReply {
    int status = 0; // 0: no answer could be read
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const;
    QByteArray header(const QByteArray& name) const;
};

namespace HttpTestClient {

// A TCP port on which nothing listens right now.
quint16 freePort();

// Sends `head` (request line and headers, ending in an empty line) and then the pieces `body`
// hands out until it returns an empty piece or the server stops reading, and reads the answer
// until the server closes the connection.
HttpReply exchange(quint16 port, const QByteArray& head, const std::function<QByteArray()>& body = nullptr);

// A socket connected to the loopback port, or -1. The caller closes it.
int openSocket(quint16 port);
// Whether the peer has closed this socket (it reads to its end) within `wait`; what it sends
// meanwhile is read and dropped.
bool closedByPeer(int fd, int waitMs);
// The answer the peer writes on this socket before it closes it (status 0: none within `waitMs`).
HttpReply replyOn(int fd, int waitMs);

// Whether a server on the loopback port has read everything its connections were sent so far:
// at least one connection is open, and no byte waits unread in one (from /proc/net/tcp).
bool serverHasReadAll(quint16 port);

// A request with a whole body (and its Content-Length when not empty or when `method` is POST).
HttpReply request(quint16 port, const QByteArray& method, const QByteArray& target,
                  const QByteArray& body = QByteArray(), const QList<QByteArray>& extraHeaders = {});

} // namespace HttpTestClient

// The qn-harness program: QN_HARNESS, or the one built beside the test program.
QString harnessPath();

// `qn-harness serve-sync` in a child process.
class HarnessServer {
public:
    // `options` follow the folder and the port on the command line.
    HarnessServer(const QString& dataFolder, quint16 port, const QStringList& options = {});
    ~HarnessServer();

    // True once the server says it listens; false when it exits or says nothing in time.
    bool waitUntilListening();
    // SIGTERM, then waits for the process to end; returns its exit code (-1 if it had to be killed).
    int terminate();
    // Everything the process printed on standard output so far.
    QString output();
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};
