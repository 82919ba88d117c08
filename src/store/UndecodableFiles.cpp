/*
 * Keeps one failure per absolute path in a process-wide, mutex-guarded table, which remember()
 * fills and isKnown() checks against the file's present size and modification time.
 */
#include "store/UndecodableFiles.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <limits>

namespace UndecodableFiles {

namespace {

struct Failure {
    qint64 size = 0;
    qint64 modified = 0; // milliseconds since 1970
    int side = 0;        // the smallest side it failed at; int max for the full size
};

struct Known {
    QMutex mutex;
    QHash<QString, Failure> failures; // by absolute path
};

Known& known() {
    static Known instance;
    return instance;
}

// Zero or less becomes int max, so a plain comparison ranks full size above any smaller limit.
int sideValue(int maxSide) {
    return maxSide > 0 ? maxSide : std::numeric_limits<int>::max();
}

} // namespace

bool isKnown(const QString& path, int maxSide) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    Known& all = known();
    QMutexLocker lock(&all.mutex);
    const auto found = all.failures.constFind(info.absoluteFilePath());
    if (found == all.failures.cend())
        return false;
    // After a failure at 512, a request for 1024 or 0 is known, but 256 is not. A stale record
    // stays until remember() overwrites it.
    return found->size == info.size() && found->modified == info.lastModified().toMSecsSinceEpoch() &&
           found->side <= sideValue(maxSide);
}

void remember(const QString& path, int maxSide) {
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    const Failure failure{info.size(), info.lastModified().toMSecsSinceEpoch(), sideValue(maxSide)};
    Known& all = known();
    QMutexLocker lock(&all.mutex);
    Failure& kept = all.failures[info.absoluteFilePath()];
    // A side of 0 marks the entry operator[] just created, since sideValue() never returns 0. For
    // an unchanged file only a smaller side replaces the record: 512 then 2048 keeps 512.
    if (kept.size != failure.size || kept.modified != failure.modified || kept.side == 0 ||
        failure.side < kept.side)
        kept = failure;
}

void forgetAll() {
    Known& all = known();
    QMutexLocker lock(&all.mutex);
    all.failures.clear();
}

} // namespace UndecodableFiles
