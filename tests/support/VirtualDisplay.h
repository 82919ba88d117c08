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
