#pragma once

#include <QProcess>
#include <QString>

// A private X server (Xvfb) for tests that need what only a real display has: the program's own
// window, typed into through the server, or the X11 selections. The server picks a free display
// itself, so runs side by side never meet. `name()` is empty when Xvfb is missing or did not
// start.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":<number>", ready for DISPLAY.
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// The parent half of a test with a half that needs a real display: starts a private X server
// and runs this test program again there, on the xcb platform, with `marker` set in its
// environment (so the child knows it is the child) and only the tests matching `filter`; fails
// unless the child passes `passed` ("1 test", "2 tests"). Skips the test in the child itself,
// and where Xvfb is missing.
//
// With a window manager (from scripts/install-deps.sh), the server's windows are managed as on a
// desktop: a window manager decides which window has the keyboard. The child waits for it with
// waitForWindowManager(). matchbox-window-manager sets the X focus itself when a program asks for
// it; openbox activates through _NET_ACTIVE_WINDOW, falls back to a window of its own when the
// active one is hidden, and copies titles into properties of its own (_OB_APP_TITLE).
enum class WindowManager { none, matchbox, openbox };

// A window manager on a display, for as long as it lives (matchbox without title bars, so
// windows keep the places and sizes programs give them). `isManaging()` tells once it has taken
// the screen, waiting up to `timeoutMs` for it; false when it is missing or did not start.
class RunningWindowManager {
public:
    explicit RunningWindowManager(const QString& display, WindowManager kind = WindowManager::matchbox);
    ~RunningWindowManager();
    RunningWindowManager(const RunningWindowManager&) = delete;
    RunningWindowManager& operator=(const RunningWindowManager&) = delete;

    static bool isInstalled(WindowManager kind = WindowManager::matchbox);
    // "needs <program> (scripts/install-deps.sh)", for a skipped test.
    static QString missingMessage(WindowManager kind);
    bool isManaging(int timeoutMs = 20000);

private:
    QString m_display;
    QProcess m_process;
};

void runChildHalfOnDisplay(const char* marker, const QString& filter, const QString& passed,
                           WindowManager windowManager = WindowManager::none);

// In a child run on the xcb platform: whether a window manager has taken the screen, waiting up
// to `timeoutMs` for it to start.
bool waitForWindowManager(int timeoutMs = 20000);
