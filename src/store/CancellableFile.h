#pragma once

#include "platform/Cancellation.h"
#include "platform/RegularFile.h"

#include <QFile>

#include <variant>

// A file whose reads fail once its reader has been cancelled. Image decoders read through their
// device in small pieces and give up at the first failed read, so a long decode nobody waits for
// any more ends soon after it is cancelled. Remembers whether a read failed (cancelled or by the
// disk), so a decode that failed for that reason is not taken for a verdict on the file.
//
// Opened for reading, it opens only a regular file, and never waits in open() (RegularFile): a
// pipe or a device in a media file's place is refused like a missing file.
class CancellableFile : public QFile {
public:
    CancellableFile(const QString& path, CancellationToken cancellation)
        : QFile(path), m_cancellation(std::move(cancellation)) {}

    bool open(OpenMode mode) override {
        if (mode != QIODevice::ReadOnly)
            return QFile::open(mode);
        const auto opened = RegularFile::openForReading(fileName());
        if (const QString* problem = std::get_if<QString>(&opened)) {
            setErrorString(*problem);
            return false;
        }
        return QFile::open(std::get<int>(opened), mode, QFileDevice::AutoCloseHandle);
    }
    using QFile::open;

    bool failedToRead() const { return m_failed; }
    bool isCancelled() const { return m_cancellation.isCancelled(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_cancellation.isCancelled()) {
            m_failed = true;
            return -1;
        }
        const qint64 read = QFile::readData(data, maxSize);
        if (read < 0)
            m_failed = true;
        return read;
    }

private:
    CancellationToken m_cancellation;
    bool m_failed = false;
};
