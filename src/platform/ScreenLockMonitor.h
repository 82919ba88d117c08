#pragma once

#include <QDBusObjectPath>
#include <QObject>

// Tells when the desktop session's screen locks, from whichever of the usual signals the session
// sends: the freedesktop and GNOME screen savers' "ActiveChanged(true)" on the session bus, and
// logind's "Lock" for this process's session on the system bus. Where none of them exists
// nothing is ever reported. Any program on the bus may send these signals; the only thing a
// forged one can do is lock the application.
class ScreenLockMonitor : public QObject {
    Q_OBJECT
public:
    explicit ScreenLockMonitor(QObject* parent = nullptr);

signals:
    void screenLocked();

private slots:
    void screenSaverActiveChanged(bool active);
    void sessionLocked();
    void sessionFound(const QDBusObjectPath& path);
};
