/*
 * Answers HTTP on a loopback port from its thread's event loop. serve() runs as bytes arrive on a
 * connection, gathers them until the blank line that ends the headers, records the target and,
 * unless silenced, writes the configured status and body and closes. Those settings are read at
 * that moment, so a change applies to requests that complete later.
 */
#include "support/FakeForecastServer.h"

#include <QHostAddress>
#include <QTcpSocket>

FakeForecastServer::FakeForecastServer(QObject* parent) : QObject(parent) {
    // Port 0 lets the system pick a free port, which baseURL() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QUrl FakeForecastServer::baseURL() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void FakeForecastServer::setAnswer(int status, const QByteArray& body) {
    m_status = status;
    m_body = body;
}

QByteArray FakeForecastServer::answerBody(double temperature, double weatherCode) {
    return QStringLiteral(
               R"({"latitude":52.52,"longitude":13.42,"current_weather":{"temperature":%1,)"
               R"("windspeed":9.4,"winddirection":270,"weathercode":%2,"time":"2024-05-03T14:00"}})")
        .arg(temperature)
        .arg(weatherCode)
        .toUtf8();
}

void FakeForecastServer::serve(QTcpSocket* socket) {
    // A request may come in several pieces, so what has arrived is kept on the socket between
    // calls.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> firstLine = request.left(request.indexOf("\r\n")).split(' ');
    m_requests << (firstLine.size() > 1 ? firstLine.at(1) : QByteArray());
    if (m_silent)
        return;
    const QByteArray reason = m_status == 200 ? "OK" : "Error";
    socket->write("HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reason +
                  "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
    // Closes once the bytes still waiting have been written.
    socket->disconnectFromHost();
}
