#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

// One request to the sync routes and one answer, independent of the HTTP library, so the route
// handlers are plain functions that tests call directly.

namespace SyncHttpHeaders {

using List = QList<std::pair<QByteArray, QByteArray>>;

// The first field of this name, in any letter case; null when there is none.
inline const QByteArray* find(const List& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return &value;
    }
    return nullptr;
}

inline QByteArray value(const List& headers, const QByteArray& name) {
    const QByteArray* found = find(headers, name);
    return found ? *found : QByteArray();
}

} // namespace SyncHttpHeaders

struct SyncHttpRequest {
    // Hands the body to `receive` piece by piece until it is read or `receive` returns false;
    // returns whether the whole body was read. A request without a body reads as empty.
    using BodyReader = std::function<bool(const std::function<bool(const char* data, size_t size)>& receive)>;

    QByteArray method; // "GET", "POST", … as sent
    QString path;      // percent-decoded, without the query
    // The query's items in their order, percent-decoded ("+" stays "+").
    QList<std::pair<QString, QString>> queryItems;
    // The header fields as sent, in their order.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The peer's address in numeric form ("192.168.1.20"); empty when unknown.
    QString peerAddress;
    BodyReader readBody;
    // The largest body the route accepts; negative: the route's own limit.
    qint64 maxBodySize = -1;
    // What the server's screen took for this request before its body is read (the routes' own
    // kind of thing), held until the route has answered.
    std::shared_ptr<void> admission;

    // The first header field of this name (any letter case); empty when there is none.
    QByteArray header(const QByteArray& name) const { return SyncHttpHeaders::value(headers, name); }
    bool hasHeader(const QByteArray& name) const { return SyncHttpHeaders::find(headers, name) != nullptr; }

    // A request with the whole body given at once.
    static SyncHttpRequest withBody(const QString& path, const QByteArray& body) {
        SyncHttpRequest request;
        request.path = path;
        request.readBody = [body](const std::function<bool(const char*, size_t)>& receive) {
            return body.isEmpty() || receive(body.constData(), static_cast<size_t>(body.size()));
        };
        return request;
    }
};

struct SyncHttpResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, the body is this open file's contents from its current position on, sent in
    // pieces; `body` is then empty.
    std::shared_ptr<QFile> file;
    // When set, called once, on a thread of the server, when the whole answer has reached the
    // peer: every byte written and acknowledged by the peer's system. Never for an answer that
    // was cut short (the journals locked, the connection closed, too slow or failing). Must be
    // quick; a route that calls the answer's routes directly (tests) calls it itself.
    std::function<void()> delivered;

    QByteArray header(const QByteArray& name) const { return SyncHttpHeaders::value(headers, name); }
    bool hasHeader(const QByteArray& name) const { return SyncHttpHeaders::find(headers, name) != nullptr; }

    static SyncHttpResponse text(int status, const QString& body) {
        SyncHttpResponse response;
        response.status = status;
        response.body = body.toUtf8();
        return response;
    }
    static SyncHttpResponse empty(int status) {
        SyncHttpResponse response;
        response.status = status;
        return response;
    }
};
