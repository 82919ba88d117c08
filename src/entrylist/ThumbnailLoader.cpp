#include "entrylist/ThumbnailLoader.h"

#include "entrylist/ThumbnailPainter.h"
#include "platform/DelayTimer.h"
#include "platform/FileStamp.h"
#include "platform/ThreadHandOff.h"
#include "store/AppEvents.h"
#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/ThumbnailCache.h"
#include "store/Thumbnails.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>

#include <cmath>

namespace {

bool isVideoName(const QString& filename) {
    const QString extension = LocalMediaManager::pathExtension(filename).toLower();
    return extension == QLatin1String("mov") || extension == QLatin1String("mp4") ||
           extension == QLatin1String("m4v");
}

} // namespace

ThumbnailLoader::ThumbnailLoader(VisibilityProbe isShown, QObject* parent)
    : QObject(parent), m_isShown(std::move(isShown)) {
    // A file written anew: its attachments are shown again as it is now (the cache has let
    // them go), those that had no picture too.
    connect(&AppEvents::instance(), &AppEvents::mediaFileReplaced, this,
            [this](const QString&, const QList<QUuid>& attachmentIDs) {
                for (const QUuid& id : attachmentIDs) {
                    m_failed.remove(id);
                    emit thumbnailReady(id);
                }
            });
}

QString ThumbnailLoader::thumbnailProxyName(const QString& filename) {
    QString base = filename;
    const QString extension = LocalMediaManager::pathExtension(filename);
    if (!extension.isEmpty())
        base.chop(extension.size() + 1);
    base.remove(QStringLiteral("_proxy"));
    return base + QStringLiteral("_proxy.jpeg");
}

void ThumbnailLoader::prepareRoundedThumbnails(qreal side, qreal radius, std::function<qreal()> ratio) {
    m_roundedSide = side;
    m_roundedRadius = radius;
    m_roundedRatio = std::move(ratio);
}

int ThumbnailLoader::drawnSide() const {
    if (m_drawnSide)
        return m_drawnSide();
    if (m_roundedSide > 0)
        return int(std::ceil(m_roundedSide * (m_roundedRatio ? m_roundedRatio() : 1.0)));
    return ThumbnailCache::anySide;
}

std::optional<QImage> ThumbnailLoader::thumbnail(const std::optional<QUuid>& attachmentID,
                                                 const std::optional<QString>& filename) {
    if (!attachmentID || !filename)
        return std::nullopt;
    const int side = drawnSide();
    if (auto cached = ThumbnailCache::shared().object(*attachmentID, side))
        return cached;
    if (m_pending.contains(*attachmentID) || m_failed.contains(*attachmentID))
        return std::nullopt;
    m_pending.insert(*attachmentID, Pending{*filename, side});
    const QUuid id = *attachmentID;
    DelayTimer::singleShot(waitMs, this, [this, id] { afterWait(id); });
    return std::nullopt;
}

void ThumbnailLoader::afterWait(const QUuid& attachmentID) {
    const auto pending = m_pending.constFind(attachmentID);
    if (pending == m_pending.cend())
        return;
    if (m_isShown && !m_isShown(attachmentID)) {
        m_pending.remove(attachmentID); // scrolled away: no file is touched
        return;
    }
    const QString filename = pending->filename;
    ++m_proxyRequests;
    // The media store makes a missing proxy on its own workers; only the look-up runs here.
    // A still image whose proxy does not exist and whose name the look-up by proxy name cannot
    // find (a HEIC photo, say) is made from its own file.
    whenProxyReady(LocalMediaManager::shared().requestProxy(thumbnailProxyName(filename)), attachmentID,
                   !isVideoName(filename) && thumbnailProxyName(filename) != filename);
}

// The view that asked may be deleted (its page closed) while the media store still makes the
// proxy. A continuation bound to the loader as its context would then run against a deleted
// context (an assertion in Qt's own code, and a dead call in release builds): the answer comes
// back to the main thread through a watcher of the application's own, and is dropped there when
// the loader is gone.
void ThumbnailLoader::whenProxyReady(QFuture<QString> proxy, const QUuid& attachmentID,
                                     bool mayAskForSource) {
    const QPointer<ThumbnailLoader> loader(this);
    auto* watcher = new QFutureWatcher<QString>(QCoreApplication::instance());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, loader, attachmentID, mayAskForSource] {
                         watcher->deleteLater();
                         // A request dropped without an answer (the store closing) has no result.
                         if (loader && watcher->future().resultCount() > 0)
                             loader->afterProxy(attachmentID, watcher->result(), mayAskForSource);
                     });
    watcher->setFuture(proxy);
}

void ThumbnailLoader::afterProxy(const QUuid& attachmentID, const QString& path, bool mayAskForSource) {
    const auto pending = m_pending.constFind(attachmentID);
    if (pending == m_pending.cend())
        return;
    if (m_isShown && !m_isShown(attachmentID)) {
        m_pending.remove(attachmentID);
        return;
    }
    if (mayAskForSource && (path.isEmpty() || !QFileInfo::exists(path))) {
        whenProxyReady(LocalMediaManager::shared().requestProxy(pending->filename), attachmentID, false);
        return;
    }
    ++m_decodes;
    const int side = pending->side;
    const QPointer<ThumbnailLoader> loader(this);
    const qreal ratio = m_roundedRatio ? m_roundedRatio() : 1.0;
    const QSize roundedPixels = (QSizeF(m_roundedSide, m_roundedSide) * ratio).toSize();
    const qreal roundedRadius = m_roundedRadius * ratio;
    ImageDecodeQueue::shared().addOperation([loader, attachmentID, path, side, ratio, roundedPixels,
                                             roundedRadius] {
        // The file as it is before it is read: a picture is kept only while the file is still so.
        const FileStamp madeFrom = FileStamp::of(path);
        std::optional<QImage> image;
        if (!path.isEmpty())
            makeImageFileThumbnail(
                path, [&image](std::optional<QImage> decoded) { image = std::move(decoded); }, side);
        QImage rounded;
        if (image && !roundedPixels.isEmpty())
            rounded = ThumbnailPainter::roundedThumbnail(&*image, roundedPixels, roundedRadius);
        // Back on the main thread: the picture is cached under its own id whether or not the
        // view still wants it.
        ThreadHandOff::toMainThread([loader, attachmentID, side, image = std::move(image),
                                     rounded = std::move(rounded), roundedRadius, ratio, madeFrom]() mutable {
            if (image && !ThumbnailCache::shared().setObject(attachmentID, *image, madeFrom, side)) {
                // The file changed while it was read (put in place anew, a proxy made
                // again): the picture is of the old one, and the load starts over.
                if (loader)
                    loader->madeFromChangedFile(attachmentID);
                return;
            }
            if (image)
                ThumbnailPainter::keepRoundedThumbnail(attachmentID, *image, roundedRadius, ratio,
                                                       std::move(rounded));
            if (loader)
                loader->finished(attachmentID, image.has_value());
        });
    });
}

void ThumbnailLoader::madeFromChangedFile(const QUuid& attachmentID) {
    // A few times at most, for a file that keeps changing; then it counts as not decoded.
    if (!m_pending.contains(attachmentID) || ++m_restarts[attachmentID] > maxRestarts) {
        finished(attachmentID, false);
        return;
    }
    afterWait(attachmentID);
}

void ThumbnailLoader::finished(const QUuid& attachmentID, bool decoded) {
    m_pending.remove(attachmentID);
    m_restarts.remove(attachmentID);
    if (decoded) {
        emit thumbnailReady(attachmentID);
    } else {
        m_failed.insert(attachmentID);
        emit thumbnailFailed(attachmentID);
    }
}
