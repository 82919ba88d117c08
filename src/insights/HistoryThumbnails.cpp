#include "insights/HistoryThumbnails.h"

#include "platform/FileStamp.h"
#include "platform/ThreadHandOff.h"
#include "store/AppEvents.h"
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

// Whether the ready-made thumbnail was made from the media file as it is now: written after the
// file last changed (one written anew since, by a sync upload say, has another picture).
bool isMadeFromCurrent(const QString& readyMade, const QString& original) {
    const FileStamp from = FileStamp::of(original);
    return !from.exists || FileStamp::of(readyMade).modifiedNs >= from.changedNs;
}

} // namespace

HistoryThumbnails::HistoryThumbnails(QObject* parent) : QObject(parent) {
    m_pause.setSingleShot(true);
    m_pause.setInterval(loadDelayMs);
    connect(&m_pause, &DelayTimer::timeout, this, &HistoryThumbnails::startDueLoads);
    // A media file written anew: the cards of its attachments show it again (the cache has let
    // their pictures go), those that had none too.
    connect(&AppEvents::instance(), &AppEvents::mediaFileReplaced, this,
            [this](const QString&, const QList<QUuid>& attachmentIDs) {
                for (const QUuid& id : attachmentIDs) {
                    m_failed.remove(id);
                    if (m_loading.contains(id))
                        m_outdated.insert(id);
                    emit thumbnailLoaded(id);
                }
            });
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
        // Read only as far as the decoder asks, never whole into memory; the file as it is before
        // it is read, since the picture is kept only while the file is still so.
        FileStamp madeFrom;
        if (isReadableFile(readyMade) && isMadeFromCurrent(readyMade, original)) {
            madeFrom = FileStamp::of(readyMade);
            makeImageFileThumbnail(readyMade, keep, side);
        } else if (isVideo) {
            madeFrom = FileStamp::of(original);
            if (!original.isEmpty())
                makeVideoThumbnail(original, keep, side);
        } else if (isReadableFile(original)) {
            madeFrom = FileStamp::of(original);
            makeImageFileThumbnail(original, keep, side);
        }
        ThreadHandOff::toMainThread([self, attachmentID, image, madeFrom, side] {
            // Cached whoever asked: a card that shows another attachment by now just
            // finds it there next time.
            const bool kept =
                image && ThumbnailCache::shared().setObject(attachmentID, *image, madeFrom, side);
            if (!self)
                return;
            self->m_loading.remove(attachmentID);
            // A file that changed while it was read, or was written anew since: its card
            // asks again.
            if ((image && !kept) || self->m_outdated.remove(attachmentID)) {
                if (++self->m_restarts[attachmentID] <= 3) {
                    emit self->thumbnailLoaded(attachmentID);
                    return;
                }
            }
            self->m_restarts.remove(attachmentID);
            if (kept)
                emit self->thumbnailLoaded(attachmentID);
            else
                self->m_failed.insert(attachmentID);
        });
    });
}
