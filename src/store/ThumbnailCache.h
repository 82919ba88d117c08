#pragma once

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QUuid>

#include <optional>

// The shared in-memory cache of decoded thumbnails, keyed by attachment id, holding at most 200
// images; the least recently used one goes first. It may drop any entry at any time, so a miss
// is normal: decode again.
//
// Safe from any thread (one lock around the cache). It holds QImage, which may cross threads;
// views turn it into a QPixmap on the main thread.
class ThumbnailCache {
public:
    static ThumbnailCache& shared();

    static constexpr int countLimit = 200;

    std::optional<QImage> object(const QUuid& attachmentID);
    void setObject(const QUuid& attachmentID, const QImage& image);
    void removeObject(const QUuid& attachmentID);
    void removeAllObjects();
    int count() const;

private:
    ThumbnailCache() = default;

    mutable QMutex m_mutex;
    QCache<QUuid, QImage> m_cache{countLimit};
};
