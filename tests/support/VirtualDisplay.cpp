/*
 * Starts a private Xvfb server, with a window manager on it when asked, and runs this test program
 * a second time there as a child. The server prints its display number, which goes into the
 * environment of the window manager and the child; the child is then judged by its exit code and
 * its printed summary. Both helpers are ended by their destructors through one routine, the window
 * manager before the server it depends on. Whether the screen is managed is read from a property
 * of the root window, over a separate connection in the parent and over Qt's own in the child.
 */
#include "support/VirtualDisplay.h"

#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

VirtualDisplay::VirtualDisplay() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return;
    // -displayfd 1: the server takes the first free display and writes its number on standard
    // output once it listens. -noreset: it stays up when its last client leaves, or the next
    // client would find it gone for a moment. -r: no auto-repeat, so a key that xdotool presses
    // is one key however long a busy machine keeps it from sending the release (a repeated
    // Ctrl+N made a second entry).
    m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-r"),
                          QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1600x1000x24")});
    // A started process is not yet a listening server, so its number is awaited separately;
    // leaving here keeps the name empty.
    if (!m_server.waitForStarted(10000))
        return;
    QByteArray number;
    // Output may arrive in pieces, so it is gathered until the newline shows that the number is
    // whole: "1" and then "2\n" make 12, not 1. A server that exits early ends the wait too.
    EventLoopWait::until([&] {
        number += m_server.readAllStandardOutput();
        return number.contains('\n') || m_server.state() == QProcess::NotRunning;
    });
    // The wait also ends when the server dies, so both conditions are tested again. Trimming drops
    // the newline: "99\n" becomes ":99".
    if (m_server.state() == QProcess::Running && number.contains('\n'))
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

namespace {

// Asks a helper process to end, and ends it when it does not.
void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    // Waits for the end after a kill as well, so the QProcess is not destroyed while its process
    // runs; it returns at once when the process has already ended.
    process.waitForFinished();
}

} // namespace

VirtualDisplay::~VirtualDisplay() {
    stopProcess(m_server);
}

// GTEST_SKIP and ASSERT_* return from this function only, so statements a caller puts after the
// call still run.
void runChildHalfOnDisplay(const char* marker, const QString& filter, const QString& passed,
                           WindowManager windowManager) {
    // Tested before anything is started: a child whose filter matches the calling test would
    // otherwise start a server and a child of its own.
    if (qEnvironmentVariableIsSet(marker))
        GTEST_SKIP() << "the child runs the other half";
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "needs Xvfb";
    if (windowManager != WindowManager::none && !RunningWindowManager::isInstalled(windowManager))
        GTEST_SKIP() << RunningWindowManager::missingMessage(windowManager).toStdString();
    // Declared before the window manager and the child, so it is destroyed after them and they do
    // not lose their display while running.
    VirtualDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    std::unique_ptr<RunningWindowManager> managing;
    if (windowManager != WindowManager::none)
        managing = std::make_unique<RunningWindowManager>(display.name(), windowManager);
    QProcess child;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    // After two minutes the test fails with whatever was printed so far, and the destructor of
    // `child` kills the process.
    const bool finished = child.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is also 0 when the filter matches nothing or the tests skip themselves, so the
    // count in the summary is needed to show that they ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] ") + passed)) << output.toStdString();
}

namespace {

QString windowManagerProgram(WindowManager kind) {
    return kind == WindowManager::openbox ? QStringLiteral("openbox")
                                          : QStringLiteral("matchbox-window-manager");
}

// Whether a window manager that follows the desktop conventions manages the screen of
// `connection`: it names its check window on the root once it does.
bool isManaged(xcb_connection_t* connection) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const QByteArray name("_NET_SUPPORTING_WM_CHECK");
    // The 0 lets the server create the atom when nobody has named it yet, so a missing reply means
    // an error, not an unmanaged screen.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t check = atom->atom;
    free(atom);
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // An absent property still gets a reply, with a length of 0; one window id is enough to ask
    // for.
    const bool present = property && xcb_get_property_value_length(property) > 0;
    free(property);
    return present;
}

} // namespace

RunningWindowManager::RunningWindowManager(const QString& display, WindowManager kind) : m_display(display) {
    // Nothing is started then, and isManaging() answers false because the process is not running.
    if (!isInstalled(kind))
        return;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(windowManagerProgram(kind),
                    kind == WindowManager::openbox
                        ? QStringList()
                        : QStringList{QStringLiteral("-use_titlebar"), QStringLiteral("no")});
    m_process.waitForStarted(10000);
}

RunningWindowManager::~RunningWindowManager() {
    stopProcess(m_process);
}

bool RunningWindowManager::isInstalled(WindowManager kind) {
    return !QStandardPaths::findExecutable(windowManagerProgram(kind)).isEmpty();
}

QString RunningWindowManager::missingMessage(WindowManager kind) {
    return QStringLiteral("needs %1 (scripts/install-deps.sh)").arg(windowManagerProgram(kind));
}

bool RunningWindowManager::isManaging(int timeoutMs) {
    if (m_process.state() != QProcess::Running)
        return false;
    xcb_connection_t* connection = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
    // A failed xcb_connect() still hands back an object that has to be released.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    // The wait stops early when the window manager exits, so its state is checked once more before
    // the answer counts as yes.
    const bool managing = EventLoopWait::until(
        [&] { return isManaged(connection) || m_process.state() != QProcess::Running; }, timeoutMs);
    const bool managed = managing && m_process.state() == QProcess::Running;
    xcb_disconnect(connection);
    return managed;
}

bool waitForWindowManager(int timeoutMs) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return false;
    // This connection belongs to Qt, so it is used but not closed here.
    xcb_connection_t* connection = x11->connection();
    return EventLoopWait::until([&] { return isManaged(connection); }, timeoutMs);
}
