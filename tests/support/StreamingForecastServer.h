#pragma once

#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>

// A forecast stand-in that never finishes its answer, on a thread of its own so it sends as fast
// as the peer takes bytes (the way a real remote server would), whatever the test's event loop
// does: either an endless body at full speed, or one byte of body per interval. It serves one
// request and stops when the peer closes the connection or when it is destroyed.
class StreamingForecastServer {
public:
    enum class Pace { flood, trickle };

    explicit StreamingForecastServer(Pace pace,
                                     std::chrono::milliseconds interval = std::chrono::milliseconds(0));
    ~StreamingForecastServer();
    StreamingForecastServer(const StreamingForecastServer&) = delete;
    StreamingForecastServer& operator=(const StreamingForecastServer&) = delete;

    // http://127.0.0.1:<port>
    QUrl baseURL() const;
    // Body bytes the peer's side has taken so far.
    qint64 bodyBytesSent() const { return m_sent; }
    // Whether the peer has closed the connection (the server noticed it while sending).
    bool peerClosed() const { return m_peerClosed; }

private:
    void serve();

    Pace m_pace;
    std::chrono::milliseconds m_interval;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_peerClosed{false};
    std::thread m_thread;
};
