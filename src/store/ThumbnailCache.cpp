#include "store/ThumbnailCache.h"

ThumbnailCache& ThumbnailCache::shared() {
    static ThumbnailCache cache;
    return cache;
}

std::optional<QImage> ThumbnailCache::object(const QUuid& attachmentID) {
    QMutexLocker lock(&m_mutex);
    if (const QImage* image = m_cache.object(attachmentID))
        return *image;
    return std::nullopt;
}

void ThumbnailCache::setObject(const QUuid& attachmentID, const QImage& image) {
    if (image.isNull())
        return;
    QMutexLocker lock(&m_mutex);
    m_cache.insert(attachmentID, new QImage(image), 1);
}

bool ThumbnailCache::setObject(const QUuid& attachmentID, const QImage& image, const FileStamp& madeFrom) {
    if (image.isNull() || !madeFrom.exists || !madeFrom.isCurrent())
        return false;
    setObject(attachmentID, image);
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
