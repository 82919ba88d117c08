#include "sync/LocalSyncServer.h"

#include "platform/MainThread.h"
#include "store/ModelContext.h"
#include "sync/SyncLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QUrlQuery>

#include <httplib.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The library's server, able to close its listening socket at any time: its own stop() does
// nothing until the listening loop has begun, which would leave the port taken by a server that
// is stopped right after its start.
class SyncHttpServer : public httplib::Server {
public:
    void closeListeningSocket() {
        const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
        if (sock != INVALID_SOCKET) {
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
        }
    }
    // After the loop ended on its own: the library has closed the socket but kept its number,
    // which a later close would otherwise close a second time (by then perhaps another file).
    void forgetListeningSocket() { svr_sock_.store(INVALID_SOCKET); }
};

} // namespace

// One start of the server: the library's server object and the thread that runs it. Shared by
// the owner, that thread and whoever stops it, so it outlives whichever lets go first.
struct LocalSyncServer::Run {
    SyncHttpServer server;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false; // the listening loop has returned (or never ran)
    std::atomic<bool> stopRequested{false};
};

namespace {

std::mutex g_runsMutex;
std::vector<std::weak_ptr<LocalSyncServer::Run>> g_runs;

void registerRun(const std::shared_ptr<LocalSyncServer::Run>& run) {
    std::lock_guard lock(g_runsMutex);
    std::erase_if(g_runs, [](const auto& weak) { return weak.expired(); });
    g_runs.push_back(run);
}

void markDone(LocalSyncServer::Run& run) {
    {
        std::lock_guard lock(run.mutex);
        run.done = true;
    }
    run.finished.notify_all();
}

// Stops the server without waiting for it: the listening socket closes at once (so the port is
// free for the next start) and the requests still open end on the server's own threads.
void requestStop(const std::shared_ptr<LocalSyncServer::Run>& run) {
    if (!run->stopRequested.exchange(true))
        run->server.closeListeningSocket();
}

// Requests refused before any route runs (and before a body is read).
std::optional<SyncHttpResponse> screen(const httplib::Request& request) {
    if (!LocalSyncServer::isAllowedPeer(QString::fromStdString(request.remote_addr)))
        return SyncHttpResponse::empty(403);
    // HEAD would reach the GET routes, and GET /sync clears tombstones; other methods would have
    // their bodies read whole by the library before being turned away.
    if (request.method != "GET" && request.method != "POST") {
        SyncHttpResponse refused = SyncHttpResponse::empty(405);
        refused.headers.append({QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, POST")});
        return refused;
    }
    qint64 limit = 0;
    if (request.path == "/sync")
        limit = LocalSyncServer::maxSyncBodySize;
    else if (request.path.rfind("/media/", 0) == 0)
        limit = LocalSyncServer::maxMediaBodySize;
    else
        return SyncHttpResponse::empty(404);
    // A declared length is refused up front; chunked bodies are counted as they are read.
    if (request.method == "POST" && request.has_header("Content-Length")) {
        const std::string text = request.get_header_value("Content-Length");
        char* end = nullptr;
        errno = 0;
        const unsigned long long length = std::strtoull(text.c_str(), &end, 10);
        if (errno == ERANGE || length > static_cast<unsigned long long>(limit))
            return SyncHttpResponse::empty(413);
    }
    return std::nullopt;
}

void send(httplib::Response& out, SyncHttpResponse response) {
    out.status = response.status;
    // Files, and large typed bodies (a payload of many megabytes), go out through a content
    // provider straight from where they are, rather than copied into the library's buffer.
    const QByteArray type = response.header("Content-Type");
    const bool largeBody = response.body.size() > 64 * 1024 && !type.isEmpty();
    for (const auto& [name, value] : response.headers) {
        // The provider sets the type itself.
        if ((response.file || largeBody) && name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            continue;
        out.set_header(name.toStdString(), value.toStdString());
    }
    if (response.file) {
        const std::shared_ptr<QFile> file = std::move(response.file);
        const qint64 start = file->pos();
        const size_t length = static_cast<size_t>(std::max<qint64>(0, file->size() - start));
        const std::string fileType =
            type.isEmpty() ? std::string("application/octet-stream") : type.toStdString();
        out.set_content_provider(
            length, fileType, [file, start](size_t offset, size_t wanted, httplib::DataSink& sink) {
                constexpr size_t chunk = 256 * 1024;
                char buffer[16 * 1024];
                const qint64 position = start + qint64(offset);
                if (file->pos() != position && !file->seek(position))
                    return false;
                size_t left = std::min(wanted, chunk);
                while (left > 0) {
                    const qint64 got = file->read(buffer, qint64(std::min(left, sizeof buffer)));
                    if (got <= 0)
                        return false;
                    if (!sink.write(buffer, size_t(got)))
                        return false;
                    left -= size_t(got);
                }
                return true;
            });
        return;
    }
    if (largeBody) {
        const QByteArray body = std::move(response.body);
        out.set_content_provider(static_cast<size_t>(body.size()), type.toStdString(),
                                 [body](size_t offset, size_t wanted, httplib::DataSink& sink) {
                                     const size_t left = static_cast<size_t>(body.size()) - offset;
                                     return sink.write(body.constData() + offset, std::min(wanted, left));
                                 });
        return;
    }
    out.body.assign(response.body.constData(), static_cast<size_t>(response.body.size()));
}

SyncHttpRequest toRequest(const httplib::Request& request, const httplib::ContentReader* reader) {
    SyncHttpRequest converted;
    converted.path = QString::fromUtf8(request.path);
    // The raw target, not the library's parameters: those turn "+" into a space.
    const size_t question = request.target.find('?');
    if (question != std::string::npos) {
        const QUrlQuery query(QString::fromUtf8(request.target.substr(question + 1)));
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
            converted.queryItems.append({name, value});
    }
    if (reader) {
        converted.readBody = [reader](const std::function<bool(const char*, size_t)>& receive) {
            return (*reader)([&receive](const char* data, size_t size) { return receive(data, size); });
        };
    }
    return converted;
}

void configure(httplib::Server& server, const QPointer<ModelContext>& context) {
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, with which a second server
    // would silently share the port instead of failing to start.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_read_timeout(LocalSyncServer::connectionTimeoutSeconds);
    server.set_write_timeout(LocalSyncServer::connectionTimeoutSeconds);
    server.set_payload_max_length(static_cast<size_t>(LocalSyncServer::maxMediaBodySize));
    // One request per connection. A refused or failed request leaves its body unread, and the
    // library would then read that body as the next request on the connection; closing after
    // every answer is the one way to never do that.
    server.set_keep_alive_max_count(1);

    server.set_expect_100_continue_handler([](const httplib::Request& request, httplib::Response& response) {
        if (auto refused = screen(request)) {
            send(response, std::move(*refused));
            return response.status;
        }
        return 100;
    });
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (auto refused = screen(request)) {
            send(response, std::move(*refused));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The library gives every untyped body "text/plain"; our answers are untyped unless a route
    // names a type (the companion app sees no Content-Type on them).
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.get_header_value("Content-Type") == "text/plain")
            response.headers.erase("Content-Type");
    });
    // Without this the library answers an escaped exception with its text in a header.
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            response.status = 500;
            response.body.clear();
        });

    server.Get("/sync", [context](const httplib::Request& request, httplib::Response& response) {
        send(response, LocalSyncServer::handleGetSync(toRequest(request, nullptr), context));
    });
    server.Post("/sync", [context](const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& reader) {
        send(response, LocalSyncServer::handlePostSync(toRequest(request, &reader), context));
    });
    // [\s\S] rather than ".": a decoded path may hold a line break, which "." does not match.
    server.Get(R"(/media/[\s\S]*)", [](const httplib::Request& request, httplib::Response& response) {
        send(response, LocalSyncServer::handleGetMedia(toRequest(request, nullptr)));
    });
    server.Post(R"(/media/[\s\S]*)", [](const httplib::Request& request, httplib::Response& response,
                                        const httplib::ContentReader& reader) {
        send(response, LocalSyncServer::handlePostMedia(toRequest(request, &reader)));
    });
}

bool inSubnet(const QHostAddress& address, const char* subnet) {
    return address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet)));
}

} // namespace

LocalSyncServer& LocalSyncServer::shared() {
    static LocalSyncServer* server = [] {
        auto* made = new LocalSyncServer(defaultPort); // lives until the process ends
        if (auto* app = QCoreApplication::instance()) {
            // Quitting never waits long on the server: pending main-thread hops fail at once and
            // open requests get a short while to end.
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
                MainThread::shutdown();
                stopAllAndWait(std::chrono::milliseconds(1500));
            });
        }
        return made;
    }();
    return *server;
}

LocalSyncServer::LocalSyncServer(quint16 port, QObject* parent)
    : QObject(parent), m_port(port), m_serverIP(QStringLiteral("Not Connected")) {}

LocalSyncServer::~LocalSyncServer() {
    if (m_run)
        requestStop(m_run);
}

void LocalSyncServer::setRunning(bool running) {
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    emit isRunningChanged(m_isRunning);
}

void LocalSyncServer::setServerIP(const QString& address) {
    if (m_serverIP == address)
        return;
    m_serverIP = address;
    emit serverIPChanged(m_serverIP);
}

void LocalSyncServer::start(ModelContext& context) {
    if (m_isRunning)
        return;
    // A peer that goes away mid-answer must not end the process with SIGPIPE.
    static const bool ignoringSigpipe = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    Q_UNUSED(ignoringSigpipe);

    setServerIP(getWiFiIPAddress().value_or(QStringLiteral("localhost")));
    if (m_run)
        requestStop(m_run); // the server of an earlier, failed start
    auto run = std::make_shared<Run>();
    m_run = run;
    configure(run->server, QPointer<ModelContext>(&context));

    // Bound here, so a busy port is known before anyone is told the server runs.
    errno = 0;
    if (!run->server.bind_to_port("0.0.0.0", m_port)) {
        const int code = errno;
        markDone(*run);
        SyncLog::print(QStringLiteral("Server failed to start: ") +
                       (code ? QString::fromLocal8Bit(std::strerror(code))
                             : QStringLiteral("Cannot listen on port %1").arg(m_port)));
        setRunning(false);
        return;
    }
    registerRun(run);
    setRunning(true);

    QPointer<LocalSyncServer> self(this);
    std::thread([run, self] {
        const bool clean = run->server.listen_after_bind();
        if (!clean)
            run->server.forgetListeningSocket();
        markDone(*run);
        if (clean || run->stopRequested)
            return;
        auto* app = QCoreApplication::instance();
        if (!app || MainThread::isShuttingDown())
            return;
        QMetaObject::invokeMethod(
            app,
            [run, self] {
                if (self)
                    self->runEnded(run, QStringLiteral("The server stopped accepting connections"));
            },
            Qt::QueuedConnection);
    }).detach();
}

void LocalSyncServer::runEnded(const std::shared_ptr<Run>& run, const QString& error) {
    if (run != m_run || !m_isRunning)
        return;
    SyncLog::print(QStringLiteral("Server failed to start: ") + error);
    setRunning(false);
}

void LocalSyncServer::stop() {
    if (!m_isRunning)
        return;
    setRunning(false);
    setServerIP(QStringLiteral("Not Connected"));
    const std::shared_ptr<Run> run = std::move(m_run);
    m_run.reset();
    if (run)
        requestStop(run);
}

bool LocalSyncServer::stopAllAndWait(std::chrono::milliseconds budget) {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard lock(g_runsMutex);
        for (const auto& weak : g_runs) {
            if (auto run = weak.lock())
                runs.push_back(std::move(run));
        }
    }
    for (const auto& run : runs)
        requestStop(run);
    const auto deadline = std::chrono::steady_clock::now() + budget;
    bool all = true;
    for (const auto& run : runs) {
        std::unique_lock lock(run->mutex);
        all = run->finished.wait_until(lock, deadline, [&] { return run->done; }) && all;
    }
    return all;
}

std::optional<QString> LocalSyncServer::getWiFiIPAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<QString> wireless;
    std::optional<QString> other;
    for (ifaddrs* item = list; item; item = item->ifa_next) {
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(item->ifa_flags & IFF_UP) || (item->ifa_flags & IFF_LOOPBACK))
            continue;
        char host[1025] = {};
        ::getnameinfo(item->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST);
        // "wlan0:1" is an alias of "wlan0"; sysfs knows the device by its own name.
        const QString device = QString::fromLocal8Bit(item->ifa_name).section(QLatin1Char(':'), 0, 0);
        if (QFileInfo::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(device)))
            wireless = QString::fromLatin1(host); // the last one wins, as among several Wi-Fi entries
        else if (!other)
            other = QString::fromLatin1(host);
    }
    ::freeifaddrs(list);
    return wireless ? wireless : other;
}

QString LocalSyncServer::mimeType(const QString& extension) {
    const QString lower = extension.toLower();
    if (lower == QLatin1String("jpeg") || lower == QLatin1String("jpg"))
        return QStringLiteral("image/jpeg");
    if (lower == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (lower == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (lower == QLatin1String("mp4"))
        return QStringLiteral("video/mp4");
    if (lower == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    return QStringLiteral("application/octet-stream");
}

bool LocalSyncServer::isAllowedPeer(const QString& text) {
    QHostAddress address;
    if (!address.setAddress(text))
        return false;
    bool isV4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    if (!isV4) {
        // An IPv4 peer of a dual-stack socket shows as "::ffff:a.b.c.d".
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped) {
            address = QHostAddress(v4);
            isV4 = true;
        }
    }
    if (isV4) {
        return inSubnet(address, "127.0.0.0/8") || inSubnet(address, "10.0.0.0/8") ||
               inSubnet(address, "172.16.0.0/12") || inSubnet(address, "192.168.0.0/16") ||
               inSubnet(address, "169.254.0.0/16");
    }
    return address == QHostAddress(QHostAddress::LocalHostIPv6) || inSubnet(address, "fc00::/7") ||
           inSubnet(address, "fe80::/10");
}
