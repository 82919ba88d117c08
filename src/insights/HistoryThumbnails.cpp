#include "insights/HistoryThumbnails.h"

#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/ThumbnailCache.h"
#include "store/Thumbnails.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace {

// Whether the ready-made thumbnail is there to be read.
bool isReadableFile(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

} // namespace

HistoryThumbnails::HistoryThumbnails(QObject* parent) : QObject(parent) {
    m_pause.setSingleShot(true);
    m_pause.setInterval(loadDelayMs);
    connect(&m_pause, &DelayTimer::timeout, this, &HistoryThumbnails::startDueLoads);
}

int HistoryThumbnails::drawnSide() const {
    return m_drawnSide ? m_drawnSide() : ThumbnailCache::anySide;
}

std::optional<QImage> HistoryThumbnails::image(const HistoryDTO& record) {
    if (!record.attachmentID || !record.attachmentFilename)
        return std::nullopt;
    const QUuid id = *record.attachmentID;
    if (auto cached = ThumbnailCache::shared().object(id, drawnSide()))
        return cached;
    if (!m_loading.contains(id) && !m_waiting.contains(id) && !m_failed.contains(id)) {
        m_waiting.insert(id,
                         {*record.attachmentFilename, record.attachmentTypeRaw == QStringLiteral("video")});
        if (!m_pause.isActive())
            m_pause.start();
    }
    return std::nullopt;
}

void HistoryThumbnails::startDueLoads() {
    const auto due = std::exchange(m_waiting, {});
    for (auto it = due.cbegin(); it != due.cend(); ++it) {
        if (m_isWanted && !m_isWanted(it.key()))
            continue; // scrolled away during the pause: nothing is read
        load(it.key(), it.value());
    }
}

void HistoryThumbnails::load(const QUuid& attachmentID, const Pending& pending) {
    m_loading.insert(attachmentID);
    const LocalMediaManager& media = LocalMediaManager::shared();
    // Both names are resolved inside the media folder; an unsafe name resolves to nothing.
    const QString readyMade = media.resolveMediaURL(readyMadeName(pending.filename));
    const QString original = media.resolveMediaURL(pending.filename);
    const bool isVideo = pending.isVideo;
    const int side = drawnSide();
    QPointer<HistoryThumbnails> self(this);
    ImageDecodeQueue::shared().addOperation([self, attachmentID, readyMade, original, isVideo, side] {
        std::optional<QImage> image;
        const auto keep = [&image](std::optional<QImage> decoded) { image = std::move(decoded); };
        // Read only as far as the decoder asks, never whole into memory.
        if (isReadableFile(readyMade)) {
            makeImageFileThumbnail(readyMade, keep, side);
        } else if (isVideo) {
            if (!original.isEmpty())
                makeVideoThumbnail(original, keep, side);
        } else if (isReadableFile(original)) {
            makeImageFileThumbnail(original, keep, side);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, attachmentID, image, side] {
                // Cached whoever asked: a card that shows another attachment by now just
                // finds it there next time.
                if (image)
                    ThumbnailCache::shared().setObject(attachmentID, *image, side);
                if (!self)
                    return;
                self->m_loading.remove(attachmentID);
                if (image)
                    emit self->thumbnailLoaded(attachmentID);
                else
                    self->m_failed.insert(attachmentID);
            },
            Qt::QueuedConnection);
    });
}
