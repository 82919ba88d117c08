/*
 * Turns several D-Bus signals into the one screenLocked signal. The screen saver signals are
 * subscribed to directly, while the logind one first needs an asynchronous call to learn the
 * session's object path. The two buses are independent, so one may be absent while the other still
 * reports. One lock may be announced by more than one source, so receivers must cope with repeated
 * signals.
 */
#include "platform/ScreenLockMonitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

ScreenLockMonitor::ScreenLockMonitor(QObject* parent) : QObject(parent) {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // The empty service name accepts the signal from whichever program sends it on this path
        // and interface. SLOT finds the handler by its text, so a renamed slot or changed
        // parameter would break the connection at run time, not at compile time.
        session.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                        SLOT(screenSaverActiveChanged(bool)));
        session.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"),
                        QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                        SLOT(screenSaverActiveChanged(bool)));
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected())
        return;
    // logind sends "Lock" on the session's own object path, which the "auto" alias does not match.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
    call << quint32(getpid());
    // The call does not block the constructor; a "Lock" sent before the answer has come and the
    // subscription is made goes unnoticed.
    auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *done;
        // Without a valid answer, logind's signal is simply not listened for.
        if (reply.isValid())
            sessionFound(reply.value());
    });
}

void ScreenLockMonitor::sessionFound(const QDBusObjectPath& path) {
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), path.path(),
                                         QStringLiteral("org.freedesktop.login1.Session"),
                                         QStringLiteral("Lock"), this, SLOT(sessionLocked()));
}

void ScreenLockMonitor::screenSaverActiveChanged(bool active) {
    // False means the screen saver has ended, which is not reported.
    if (active)
        emit screenLocked();
}

void ScreenLockMonitor::sessionLocked() {
    emit screenLocked();
}
