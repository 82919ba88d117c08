#pragma once

#include <QDateTime>

// A moment given in seconds since the epoch, in UTC: the sync payloads' timestamps.
inline QDateTime at(qint64 seconds) {
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}
