/*
 * Serves one connection on a loopback port with an answer that has a beginning but no end. The
 * constructor opens the listener and starts a thread that accepts, reads the request head and then
 * sends body bytes until the peer closes or the destructor sets the stop flag. The test's thread
 * reads progress through atomics. Waits are cut into slices of at most 50 ms so that the flag is
 * noticed soon.
 */
#include "support/StreamingForecastServer.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits up to 50 ms for `events` on `fd`; true when they came.
bool waitFor(int fd, short events) {
    // Errors and hang-ups count as ready too, so that the next socket call reports them.
    pollfd item{fd, events, 0};
    return ::poll(&item, 1, 50) > 0 && (item.revents & (events | POLLERR | POLLHUP));
}

} // namespace

StreamingForecastServer::StreamingForecastServer(Pace pace, std::chrono::milliseconds interval)
    : m_pace(pace), m_interval(interval) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname reads it back below.
    address.sin_port = 0;
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 4);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, since the thread uses the members set above. The socket already listens, so a
    // client may connect as soon as the constructor returns.
    m_thread = std::thread([this] { serve(); });
}

StreamingForecastServer::~StreamingForecastServer() {
    m_stop = true;
    // The thread must have ended before the listener it polls is closed.
    m_thread.join();
    ::close(m_listener);
}

QUrl StreamingForecastServer::baseURL() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void StreamingForecastServer::serve() {
    int peer = -1;
    while (!m_stop && peer < 0) {
        if (waitFor(m_listener, POLLIN))
            peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (peer < 0)
        return;
    QByteArray request;
    while (!m_stop && !request.contains("\r\n\r\n")) {
        if (!waitFor(peer, POLLIN))
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, got);
    }
    // With no Content-Length, the body lasts until the connection closes. The JSON stops inside an
    // open string, which the x bytes then continue.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                            R"({"current_weather":{"temperature":21.4,"weathercode":2,"note":")";
    ::send(peer, head.constData(), head.size(), MSG_NOSIGNAL);
    const QByteArray piece(m_pace == Pace::flood ? 64 * 1024 : 1, 'x');
    auto nextByte = std::chrono::steady_clock::now();
    while (!m_stop) {
        if (m_pace == Pace::trickle) {
            if (std::chrono::steady_clock::now() < nextByte) {
                // Still read, so a close by the peer is seen between the bytes.
                if (waitFor(peer, POLLIN)) {
                    char ignored[256];
                    if (::recv(peer, ignored, sizeof ignored, MSG_DONTWAIT) == 0) {
                        m_peerClosed = true;
                        break;
                    }
                }
                continue;
            }
            // Counted from the last due time, not from now, so a late byte does not shift the
            // later ones.
            nextByte += m_interval;
        } else if (!waitFor(peer, POLLOUT)) {
            continue;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program.
        const ssize_t sent = ::send(peer, piece.constData(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (sent <= 0) {
            m_peerClosed = true;
            break;
        }
        // Counts what the system accepted, which may be less than a whole piece. The JSON opening
        // sent with the head is not included.
        m_sent += sent;
    }
    ::close(peer);
}
