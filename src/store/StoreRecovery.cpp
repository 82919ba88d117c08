#include "store/StoreRecovery.h"

#include "store/StoreError.h"

#include <QDir>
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

Outcome open(const QString& storePath, const QDateTime& now, const Opener& opener, QString* movedAsideTo) {
    try {
        return {opener(storePath), QString()};
    } catch (const StoreError& error) {
        if (!error.isUnreadableFile())
            throw;
    }
    const QString moved = moveAside(storePath, now);
    if (movedAsideTo)
        *movedAsideTo = moved;
    return {opener(storePath), moved};
}

QStringList movedAsideStores(const QString& storePath) {
    const QFileInfo store(storePath);
    const QDir folder = store.absoluteDir();
    QStringList moved;
    const QFileInfoList items =
        folder.entryInfoList({store.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files, QDir::Name);
    for (const QFileInfo& item : items) {
        const QString name = item.fileName();
        if (!name.endsWith(QLatin1String("-wal")) && !name.endsWith(QLatin1String("-shm")))
            moved << item.absoluteFilePath();
    }
    return moved;
}

} // namespace StoreRecovery
