#include "store/WriteAheadLog.h"

#include "platform/BackgroundWork.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"

#include <QtConcurrent>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace WriteAheadLog {

QFuture<void> syncToDisk(const QString& storePath) {
    const QByteArray logPath = (storePath + QStringLiteral("-wal")).toLocal8Bit();
    return BackgroundWork::start([logPath] {
        // Any descriptor of the file will do: the sync covers the file's data, whoever wrote it.
        const int fd = ::open(logPath.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fdatasync(fd);
        ::close(fd);
    });
}

QFuture<QString> syncCommitted(const QString& storePath) {
    const QByteArray logPath = (storePath + QStringLiteral("-wal")).toLocal8Bit();
    return BackgroundWork::start([logPath] {
        const int fd = ::open(logPath.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        QString failure;
        if (::fdatasync(fd) != 0)
            failure = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return failure;
    });
}

QFuture<void> startLog(const QString& storePath) {
    return BackgroundWork::start([storePath] {
        try {
            SqliteDatabase db(storePath, false);
            // This commit must not empty the log itself.
            db.exec(QStringLiteral("PRAGMA busy_timeout = 5000; PRAGMA wal_autocheckpoint = 0"));
            SqliteTransaction transaction(db);
            // Writing the value it has changes nothing, yet puts the page into the log.
            const qint64 version = db.scalar(QStringLiteral("PRAGMA user_version")).toLongLong();
            db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
            transaction.commit();
        } catch (const StoreError&) {
            // The calling thread's next commit starts the log then.
        }
    });
}

QFuture<void> checkpoint(const QString& storePath) {
    return BackgroundWork::start([storePath] {
        try {
            SqliteDatabase db(storePath, false);
            db.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        } catch (const StoreError&) {
            // Left to SQLite's own checkpoint on a later commit.
        }
    });
}

} // namespace WriteAheadLog
