#pragma once

#include "platform/FileStamp.h"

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
    // Stores a picture only while the file it was decoded from is as it was when the decode began
    // (`madeFrom`, taken before the file was read): a picture of a file replaced meanwhile would
    // stand for the new file. Returns whether it was stored; call it on the main thread, after
    // which a replacement's removeObject comes (MediaReplacement), so none is ever kept stale.
    bool setObject(const QUuid& attachmentID, const QImage& image, const FileStamp& madeFrom);
    void removeObject(const QUuid& attachmentID);
    void removeAllObjects();
    int count() const;

private:
    ThumbnailCache() = default;

    mutable QMutex m_mutex;
    QCache<QUuid, QImage> m_cache{countLimit};
};
