#include "sync/LocalSyncServer.h"

#include "platform/MainThread.h"
#include "platform/ThreadHandOff.h"
#include "store/ModelContext.h"
#include "sync/SyncHttpServer.h"
#include "sync/SyncLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <csignal>
#include <mutex>
#include <vector>

// One start of the server. Shared by the owner and whoever stops it.
struct LocalSyncServer::Run {
    std::shared_ptr<SyncHttpServer> server;
};

namespace {

// Every server started in this process, until its threads have ended, so quitting can wait for
// them even after their owner has let go.
std::mutex g_serversMutex;
std::vector<std::shared_ptr<SyncHttpServer>> g_servers;

void registerServer(const std::shared_ptr<SyncHttpServer>& server) {
    std::lock_guard lock(g_serversMutex);
    std::erase_if(g_servers, [](const auto& old) { return old->waitFinished(std::chrono::milliseconds(0)); });
    g_servers.push_back(server);
}

// The largest body a route takes; 0 for a request that matches no route.
qint64 routeBodyLimit(const SyncHttpRequest& request) {
    if (request.path == QLatin1String("/sync"))
        return LocalSyncServer::maxSyncBodySize;
    if (request.path.startsWith(QLatin1String("/media/")))
        return LocalSyncServer::maxMediaBodySize;
    return 0;
}

// Requests refused before any route runs (and before a body is read).
std::optional<SyncHttpResponse> screen(SyncHttpRequest& request) {
    if (!LocalSyncServer::isAllowedPeer(request.peerAddress))
        return SyncHttpResponse::empty(403);
    // HEAD would reach the GET routes, and GET /sync clears tombstones; other methods are not
    // served at all.
    if (request.method != "GET" && request.method != "POST") {
        SyncHttpResponse refused = SyncHttpResponse::empty(405);
        refused.headers.append({QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, POST")});
        return refused;
    }
    const qint64 limit = routeBodyLimit(request);
    if (limit == 0)
        return SyncHttpResponse::empty(404);
    // A declared length is refused up front; chunked bodies are counted as they are read.
    if (request.method == "POST" && request.hasHeader("Content-Length")) {
        bool ok = false;
        const qulonglong length = request.header("Content-Length").trimmed().toULongLong(&ok);
        if (!ok)
            return SyncHttpResponse::text(400, QStringLiteral("The Content-Length header is not a number"));
        if (length > static_cast<qulonglong>(limit))
            return LocalSyncServer::tooLargeResponse(limit);
    }
    return LocalSyncServer::admitLargeBody(request);
}

SyncHttpResponse route(const SyncHttpRequest& request, const QPointer<ModelContext>& context) {
    const bool get = request.method == "GET";
    if (request.path == QLatin1String("/sync"))
        return get ? LocalSyncServer::handleGetSync(request, context)
                   : LocalSyncServer::handlePostSync(request, context);
    return get ? LocalSyncServer::handleGetMedia(request)
               : LocalSyncServer::handlePostMedia(request, context);
}

// The reason a start failed, in the user's terms.
QString describeListenFailure(quint16 port, const SyncListenError& error) {
    switch (error.reason) {
    case SyncListenError::Reason::portInUse:
        return QStringLiteral("Port %1 is in use by another program").arg(port);
    case SyncListenError::Reason::permissionDenied:
        return QStringLiteral("This program may not use port %1").arg(port);
    case SyncListenError::Reason::other:
        break;
    }
    return QStringLiteral("The server could not start: %1").arg(error.description);
}

bool inSubnet(const QHostAddress& address, const char* subnet) {
    return address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet)));
}

} // namespace

void LocalSyncServer::cutEveryAnswer() {
    std::lock_guard lock(g_serversMutex);
    for (const auto& server : g_servers)
        server->cutAnswers();
}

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
        m_run->server->stop();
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

void LocalSyncServer::setStartFailure(const QString& failure) {
    if (m_startFailure == failure)
        return;
    m_startFailure = failure;
    emit startFailureChanged(m_startFailure);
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
        m_run->server->stop(); // the server of an earlier, failed start
    const QPointer<ModelContext> guarded(&context);
    auto run = std::make_shared<Run>();
    run->server = std::make_shared<SyncHttpServer>(
        screen, [guarded](const SyncHttpRequest& request) { return route(request, guarded); }, m_limits);
    // A route that began before the lock answers after it: what it made does not go out.
    run->server->setAnswerGuard([](const SyncHttpRequest& request) -> std::optional<SyncHttpResponse> {
        if (!answersAreLocked())
            return std::nullopt;
        SyncLog::print(QStringLiteral("❌ %1 %2 Failed: The journals are locked")
                           .arg(QString::fromLatin1(request.method), request.path == QLatin1String("/sync")
                                                                         ? QStringLiteral("/sync")
                                                                         : QStringLiteral("/media")));
        return lockedResponse();
    });
    m_run = run;

    // Bound here, so a busy port is known before anyone is told the server runs.
    if (const auto error = run->server->listen(m_port)) {
        SyncLog::print(QStringLiteral("Server failed to start: ") + error->description);
        setRunning(false);
        setStartFailure(describeListenFailure(m_port, *error));
        return;
    }
    registerServer(run->server);
    setStartFailure(QString());
    setRunning(true);

    QPointer<LocalSyncServer> self(this);
    std::weak_ptr<Run> weakRun = run;
    run->server->start([self, weakRun](const QString& error) {
        auto* app = QCoreApplication::instance();
        if (!app || MainThread::isShuttingDown())
            return;
        ThreadHandOff::toMainThread([self, weakRun, error] {
            const auto ended = weakRun.lock();
            if (self && ended)
                self->runEnded(ended, error);
        });
    });
}

void LocalSyncServer::runEnded(const std::shared_ptr<Run>& run, const QString& error) {
    if (run != m_run || !m_isRunning)
        return;
    SyncLog::print(QStringLiteral("Server failed to start: ") + error);
    run->server->stop();
    setStartFailure(QStringLiteral("The server stopped: %1").arg(error));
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
        run->server->stop();
}

bool LocalSyncServer::stopAllAndWait(std::chrono::milliseconds budget) {
    std::vector<std::shared_ptr<SyncHttpServer>> servers;
    {
        std::lock_guard lock(g_serversMutex);
        servers = g_servers;
    }
    // Quitting: requests still open are cut, so they end at once rather than at their deadlines.
    for (const auto& server : servers)
        server->abort();
    const auto deadline = std::chrono::steady_clock::now() + budget;
    bool all = true;
    for (const auto& server : servers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        all = server->waitFinished(std::max(left, std::chrono::milliseconds(0))) && all;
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
