#pragma once

#include <QByteArray>
#include <QFile>

// How many bytes this process has read through read(2) and its kin so far, by every thread
// ("rchar" of /proc/self/io); -1 when the system does not say. For tests that check a file is
// not read whole.
inline qint64 processBytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}
