// qn-harness serve-sync <data folder> <port> [--header-deadline-ms N]: serves the sync routes
// over the store in that folder until SIGTERM or SIGINT, then stops cleanly. The option shortens
// how long a connection may take to send its header (and so how long a silent one stays open).
#include "HarnessCommand.h"

#include "platform/MainThread.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "sync/LocalSyncServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalSocket[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the byte and quits.
    [[maybe_unused]] const auto written = ::write(g_signalSocket[0], &byte, 1);
}

int runServeSync(const QStringList& given) {
    QStringList arguments = given;
    SyncHttpLimits limits;
    const qsizetype option = arguments.indexOf(QStringLiteral("--header-deadline-ms"));
    if (option >= 0) {
        bool valid = false;
        const int ms = arguments.value(option + 1).toInt(&valid);
        if (!valid || ms <= 0) {
            Harness::err(QStringLiteral("Not a number of milliseconds: ") + arguments.value(option + 1));
            return 2;
        }
        limits.headerDeadline = std::chrono::milliseconds(ms);
        arguments.remove(option, 2);
    }
    if (arguments.size() != 2) {
        Harness::err(
            QStringLiteral("usage: qn-harness serve-sync <data folder> <port> [--header-deadline-ms N]"));
        return 2;
    }
    bool ok = false;
    const uint port = arguments.at(1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        Harness::err(QStringLiteral("Not a port number: ") + arguments.at(1));
        return 2;
    }
    auto container = Harness::openStore(arguments.at(0));
    if (!container)
        return 1;

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalSocket) != 0) {
        Harness::err(QStringLiteral("Cannot watch for signals"));
        return 1;
    }
    QSocketNotifier notifier(g_signalSocket[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    LocalSyncServer server(static_cast<quint16>(port));
    server.setLimits(limits);
    server.start(container->mainContext());
    if (!server.isRunning())
        return 1;
    Harness::out(QStringLiteral("Listening on port %1").arg(port));

    QCoreApplication::exec();
    // aboutToQuit has shut the main-thread hops down: open requests end without waiting on us.
    MainThread::shutdown();
    server.stop();
    const bool stopped = LocalSyncServer::stopAllAndWait(std::chrono::seconds(2));
    Harness::out(stopped ? QStringLiteral("Stopped") : QStringLiteral("Stopped; some requests were cut off"));
    return 0;
}

} // namespace

QN_HARNESS_COMMAND("serve-sync", "<data folder> <port> [--header-deadline-ms N]", runServeSync)
