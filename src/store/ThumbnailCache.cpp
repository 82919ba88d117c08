#include "store/ThumbnailCache.h"

#include "platform/DelayTimer.h"
#include "platform/MemoryRelease.h"

#include <QCoreApplication>
#include <QThread>

#include <limits>

namespace {

// A picture made without a bound serves squares of every side.
int coveredSide(int side) {
    return side == ThumbnailCache::anySide ? std::numeric_limits<int>::max() : side;
}

} // namespace

ThumbnailCache& ThumbnailCache::shared() {
    static ThumbnailCache cache;
    return cache;
}

std::optional<QImage> ThumbnailCache::object(const QUuid& attachmentID, int side) {
    noteUse();
    QMutexLocker lock(&m_mutex);
    const Entry* entry = m_cache.object(attachmentID);
    if (entry && coveredSide(entry->side) >= side)
        return entry->image;
    return std::nullopt;
}

void ThumbnailCache::setObject(const QUuid& attachmentID, const QImage& image, int side) {
    if (image.isNull())
        return;
    noteUse();
    QMutexLocker lock(&m_mutex);
    // A picture larger than the whole cache is not kept (QCache would drop it at once).
    m_cache.insert(attachmentID, new Entry{image, side}, std::max<qsizetype>(1, image.sizeInBytes()));
}

bool ThumbnailCache::setObject(const QUuid& attachmentID, const QImage& image, const FileStamp& madeFrom,
                               int side) {
    if (image.isNull() || !madeFrom.exists || !madeFrom.isCurrent())
        return false;
    setObject(attachmentID, image, side);
    return true;
}

void ThumbnailCache::removeObject(const QUuid& attachmentID) {
    QMutexLocker lock(&m_mutex);
    m_cache.remove(attachmentID);
}

void ThumbnailCache::removeAllObjects() {
    QMutexLocker lock(&m_mutex);
    m_cache.clear();
}

int ThumbnailCache::count() const {
    QMutexLocker lock(&m_mutex);
    return int(m_cache.count());
}

qint64 ThumbnailCache::totalBytes() const {
    QMutexLocker lock(&m_mutex);
    return m_cache.totalCost();
}

void ThumbnailCache::releaseUnused() {
    {
        QMutexLocker lock(&m_mutex);
        if (m_cache.totalCost() <= idleByteLimit)
            return;
        // Shrinking the limit drops the least recently used pictures down to it.
        m_cache.setMaxCost(idleByteLimit);
        m_cache.setMaxCost(byteLimit);
    }
    MemoryRelease::returnFreedMemory();
}

void ThumbnailCache::noteUse() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    if (!m_idle) {
        m_idle = new DelayTimer(app);
        m_idle->setSingleShot(true);
        m_idle->setInterval(idleReleaseMs);
        QObject::connect(m_idle, &DelayTimer::timeout, app, [this] { releaseUnused(); });
    }
    m_idle->start();
}
