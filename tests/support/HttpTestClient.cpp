/*
 * Talks to a server under test over plain blocking sockets, and starts and stops that server as a
 * child process. request() builds a head and passes it to exchange(), which connects, sends,
 * gathers the answer until the peer closes or falls silent, and has parse() turn it into an
 * HttpReply. Other functions work on a socket the test opened itself, for connections that are
 * left idle or half sent. HarnessServer must be seen listening before a client connects.
 */
#include "support/HttpTestClient.h"

#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Tells a header that is absent from one that is empty, as header() returns an empty value for
// both.
bool HttpReply::hasHeader(const QByteArray& name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The first match wins when a name is repeated.
QByteArray HttpReply::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

namespace {

bool sendAll(int fd, const QByteArray& data) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        // send() may take just a part, so the loop goes on from what was sent. MSG_NOSIGNAL turns
        // a connection closed by the peer into an error here instead of a SIGPIPE that would end
        // the test process.
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

HttpReply parse(QByteArray raw) {
    HttpReply reply;
    // Interim answers ("100 Continue") come before the real one.
    while (raw.startsWith("HTTP/1.1 1") && raw.indexOf("\r\n\r\n") >= 0)
        raw.remove(0, raw.indexOf("\r\n\r\n") + 4);
    // Without a complete header block the reply stays as constructed, even if some bytes came.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    // "HTTP/1.1 404 Not Found" gives 404. value() returns an empty item where at() would assert,
    // so a malformed line gives status 0.
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    reply.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            reply.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    reply.body = raw.mid(end + 4);
    // Drops bytes beyond the stated length; a body that came up short stays short.
    if (reply.hasHeader("Content-Length"))
        reply.body.truncate(reply.header("Content-Length").toLongLong());
    return reply;
}

} // namespace

namespace HttpTestClient {

// The probe stops listening when it goes out of scope, which leaves the port for the server about
// to start.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// The caller owns the descriptor and closes it; -1 means that the connection failed.
int openSocket(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the socket until the peer closes it (true) or `waitMs` passes; what it reads goes to `kept`
// when given.
static bool readUntilClosed(int fd, int waitMs, QByteArray* kept) {
    QElapsedTimer timer;
    timer.start();
    char buffer[4096];
    do {
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of at most 50 ms and never beyond the time left: 20 ms when 100 of 120
        // have gone. The loop tests at its end, so a `waitMs` of 0 still looks once.
        if (::poll(&p, 1, int(std::clamp<qint64>(waitMs - timer.elapsed(), 0, 50))) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // An orderly close (0) and an error such as a reset (-1) both count as closed.
            if (n <= 0)
                return true;
            if (kept)
                kept->append(buffer, n);
        }
    } while (timer.elapsed() < waitMs);
    return false;
}

bool closedByPeer(int fd, int waitMs) {
    return readUntilClosed(fd, waitMs, nullptr);
}

// An answer counts once the peer has closed; when time runs out, what was read is dropped.
HttpReply replyOn(int fd, int waitMs) {
    QByteArray raw;
    return readUntilClosed(fd, waitMs, &raw) ? parse(raw) : HttpReply();
}

// Asks the kernel how much it holds unread for each established connection whose local port is
// `port`, the server's end. IPv4 connections to a server listening on IPv6 appear in the second
// table, so both are read. Without any connection the answer is false.
bool serverHasReadAll(quint16 port) {
    int connections = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // "sl local_address rem_address st tx_queue:rx_queue ...", addresses as HEX:PORT.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 5 || fields[3] != "01") // established only
                continue;
            bool ok = false;
            // Ports are in hexadecimal: 8080 appears as 1F90.
            if (fields[1].split(':').value(1).toUInt(&ok, 16) != port || !ok)
                continue;
            ++connections;
            if (fields[4].split(':').value(1).toULongLong(&ok, 16) != 0 || !ok)
                return false;
        }
    }
    return connections > 0;
}

HttpReply exchange(quint16 port, const QByteArray& head, const std::function<QByteArray()>& body) {
    const int fd = openSocket(port);
    if (fd < 0)
        return {};
    QByteArray raw;
    // Reads until the peer closes (true) or nothing comes for `timeoutMs` (false). The wait starts
    // anew after every piece, so it bounds the silence and not the whole answer.
    const auto drain = [&](int timeoutMs) {
        char buffer[65536];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true; // closed
            raw.append(buffer, n);
        }
        return false;
    };
    bool open = sendAll(fd, head);
    while (open && body) {
        const QByteArray piece = body();
        if (piece.isEmpty())
            break;
        // A failed send ends the loop but not the exchange: the server may have answered before it
        // closed, and the last drain() picks that up.
        open = sendAll(fd, piece);
        // An early answer (a refusal) is read as it comes.
        if (open && drain(0))
            break;
    }
    // The answer comes when the server's work is done, however busy the machine: one generous
    // bound on the silence before it.
    drain(EventLoopWait::patienceMs);
    ::close(fd);
    return parse(raw);
}

HttpReply request(quint16 port, const QByteArray& method, const QByteArray& target, const QByteArray& body,
                  const QList<QByteArray>& extraHeaders) {
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray& header : extraHeaders)
        head += header + "\r\n";
    // An empty POST still states a length of 0; other methods without a body leave the header out.
    if (!body.isEmpty() || method == "POST")
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "\r\n";
    return exchange(port, head + body);
}

} // namespace HttpTestClient

// The environment variable, when set, wins over the program beside the test's own.
QString harnessPath() {
    const QString configured = qEnvironmentVariable("QN_HARNESS");
    if (!configured.isEmpty())
        return configured;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/qn-harness");
}

HarnessServer::HarnessServer(const QString& dataFolder, quint16 port, const QStringList& options) {
    m_process.setProgram(harnessPath());
    m_process.setArguments(QStringList{QStringLiteral("serve-sync"), dataFolder, QString::number(port)} +
                           options);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Returns before the server is ready; waitUntilListening() tells when it is.
    m_process.start();
}

HarnessServer::~HarnessServer() {
    if (m_process.state() != QProcess::NotRunning)
        terminate();
}

QString HarnessServer::output() {
    // Lines the server printed before answering are in the pipe; let QProcess pick them up.
    if (m_process.state() != QProcess::NotRunning)
        m_process.waitForReadyRead(100);
    // Reading empties QProcess's buffer, so the text is added up here and each call returns all of
    // it so far.
    m_output += QString::fromUtf8(m_process.readAllStandardOutput());
    return m_output;
}

bool HarnessServer::waitUntilListening() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < EventLoopWait::patienceMs) {
        // Looks through all the output so far, so a message split between two reads is still
        // found. This comes before the state check, so what an ended process printed also counts.
        if (output().contains(QLatin1String("Listening on port")))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(100);
    }
    return false;
}

// Returns the exit code, or -1 if the process crashed or had to be killed because it outlasted the
// wait.
int HarnessServer::terminate() {
    m_process.terminate();
    if (!m_process.waitForFinished(EventLoopWait::patienceMs)) {
        m_process.kill();
        m_process.waitForFinished();
        return -1;
    }
    // Collects the last lines printed on the way out.
    output();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}
