#pragma once

#include "platform/FileStamp.h"

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QUuid>

#include <optional>

class DelayTimer;

// The shared in-memory cache of decoded thumbnails, keyed by attachment id. It is bounded by the
// bytes its pictures take (byteLimit), the least recently used going first. Each picture is kept
// with the side of the squares it was made for (the views draw their thumbnails cropped to squares
// and ask for pictures of that size, not of 1200 pixels); a picture made for smaller squares than
// a view draws is no hit for that view. It may drop any entry at any time, so a miss is normal:
// decode again.
//
// Pictures nobody asks for are not kept for ever: once the cache has gone unused for
// idleReleaseMs it keeps only its most recently used pictures, up to idleByteLimit, and hands the
// memory of the others back to the system.
//
// Safe from any thread (one lock around the cache). It holds QImage, which may cross threads;
// views turn it into a QPixmap on the main thread.
class ThumbnailCache {
public:
    static ThumbnailCache& shared();

    static constexpr qint64 byteLimit = qint64(48) << 20;
    static constexpr qint64 idleByteLimit = qint64(4) << 20;
    static constexpr int idleReleaseMs = 30'000;
    // The side of a picture made without a bound of its own (at the thumbnail makers' full size):
    // it serves every view.
    static constexpr int anySide = 0;

    // The picture of an attachment made for squares of at least `side` pixels (anySide: any).
    std::optional<QImage> object(const QUuid& attachmentID, int side = anySide);
    // Keeps `image` as made for squares of `side` pixels (anySide: at full size, for any view).
    void setObject(const QUuid& attachmentID, const QImage& image, int side = anySide);
    // Stores a picture only while the file it was decoded from is as it was when the decode began
    // (`madeFrom`, taken before the file was read): a picture of a file replaced meanwhile would
    // stand for the new file. Returns whether it was stored; call it on the main thread, after
    // which a replacement's removeObject comes (MediaReplacement), so none is ever kept stale.
    bool setObject(const QUuid& attachmentID, const QImage& image, const FileStamp& madeFrom,
                   int side = anySide);
    void removeObject(const QUuid& attachmentID);
    void removeAllObjects();
    int count() const;
    // The bytes the kept pictures take.
    qint64 totalBytes() const;
    // Keeps only the most recently used pictures, up to idleByteLimit, and gives the memory of the
    // others back to the system: what a wait of idleReleaseMs without a use ends in.
    void releaseUnused();

private:
    ThumbnailCache() = default;
    // A use on the main thread starts the idle wait afresh.
    void noteUse();

    struct Entry {
        QImage image;
        int side = anySide;
    };

    mutable QMutex m_mutex;
    QCache<QUuid, Entry> m_cache{byteLimit};
    QPointer<DelayTimer> m_idle; // main thread only
};
