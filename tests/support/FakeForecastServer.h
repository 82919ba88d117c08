#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A stand-in for the public forecast service on the loopback address, served from the test's
// own event loop. It answers every request with the status and body it was given, or not at
// all (to let a client's time-out run), and records each request's path and query.
class FakeForecastServer : public QObject {
    Q_OBJECT
public:
    explicit FakeForecastServer(QObject* parent = nullptr);

    // http://127.0.0.1:<port>
    QUrl baseURL() const;

    void setAnswer(int status, const QByteArray& body);
    void setSilent(bool silent) { m_silent = silent; }
    // A body the way the real service sends it.
    static QByteArray answerBody(double temperature, double weatherCode);

    // "/v1/forecast?latitude=...", one per request, in order.
    QList<QByteArray> requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    bool m_silent = false;
    QList<QByteArray> m_requests;
};
