#include "support/VirtualDisplay.h"

#include "support/EventLoopWait.h"

#include <QStandardPaths>

VirtualDisplay::VirtualDisplay() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return;
    // -displayfd 1: the server takes the first free display and writes its number on standard
    // output once it listens. -noreset: it stays up when its last client leaves, or the next
    // client would find it gone for a moment.
    m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("1600x1000x24")});
    if (!m_server.waitForStarted(10000))
        return;
    QByteArray number;
    EventLoopWait::until(
        [&] {
            number += m_server.readAllStandardOutput();
            return number.contains('\n') || m_server.state() == QProcess::NotRunning;
        },
        15000);
    if (m_server.state() == QProcess::Running && number.contains('\n'))
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

VirtualDisplay::~VirtualDisplay() {
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000))
        m_server.kill();
    m_server.waitForFinished();
}
