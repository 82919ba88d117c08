#include "store/StoreRecovery.h"

#include "store/StoreError.h"

#include <QFile>
#include <QFileInfo>

namespace StoreRecovery {

QString moveAside(const QString& storePath, const QDateTime& now) {
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Never overwrite an earlier copy made in the same second.
    QString suffix = QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(storePath + suffix); ++n)
        suffix = QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);

    QString moved;
    for (const QString& companion : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString from = storePath + companion;
        if (!QFileInfo::exists(from))
            continue;
        const QString to = from + suffix;
        if (QFile::rename(from, to) && companion.isEmpty())
            moved = to;
    }
    return moved;
}

Outcome open(const QString& storePath, const QDateTime& now, const Opener& opener) {
    try {
        return {opener(storePath), QString()};
    } catch (const StoreError& error) {
        if (error.kind() == StoreError::Kind::Busy || error.kind() == StoreError::Kind::NewerVersion)
            throw;
    }
    const QString moved = moveAside(storePath, now);
    return {opener(storePath), moved};
}

} // namespace StoreRecovery
