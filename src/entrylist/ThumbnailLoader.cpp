#include "entrylist/ThumbnailLoader.h"

#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/ThumbnailCache.h"
#include "store/Thumbnails.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QTimer>

namespace {

bool isVideoName(const QString& filename) {
    const QString extension = LocalMediaManager::pathExtension(filename).toLower();
    return extension == QLatin1String("mov") || extension == QLatin1String("mp4") ||
           extension == QLatin1String("m4v");
}

} // namespace

ThumbnailLoader::ThumbnailLoader(VisibilityProbe isShown, QObject* parent)
    : QObject(parent), m_isShown(std::move(isShown)) {}

QString ThumbnailLoader::thumbnailProxyName(const QString& filename) {
    QString base = filename;
    const QString extension = LocalMediaManager::pathExtension(filename);
    if (!extension.isEmpty())
        base.chop(extension.size() + 1);
    base.remove(QStringLiteral("_proxy"));
    return base + QStringLiteral("_proxy.jpeg");
}

std::optional<QImage> ThumbnailLoader::thumbnail(const std::optional<QUuid>& attachmentID,
                                                 const std::optional<QString>& filename) {
    if (!attachmentID || !filename)
        return std::nullopt;
    if (auto cached = ThumbnailCache::shared().object(*attachmentID))
        return cached;
    if (m_pending.contains(*attachmentID) || m_failed.contains(*attachmentID))
        return std::nullopt;
    m_pending.insert(*attachmentID, *filename);
    const QUuid id = *attachmentID;
    QTimer::singleShot(waitMs, this, [this, id] { afterWait(id); });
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
    const QString filename = pending.value();
    ++m_proxyRequests;
    // The media store makes a missing proxy on its own workers; only the look-up runs here.
    LocalMediaManager::shared()
        .requestProxy(thumbnailProxyName(filename))
        .then(this, [this, attachmentID, filename](const QString& path) {
            // A still image whose proxy does not exist and whose name the look-up by proxy name
            // cannot find (a HEIC photo, say) is made from its own file.
            afterProxy(attachmentID, path,
                       !isVideoName(filename) && thumbnailProxyName(filename) != filename);
        });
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
        const QString filename = pending.value();
        LocalMediaManager::shared().requestProxy(filename).then(
            this, [this, attachmentID](const QString& made) { afterProxy(attachmentID, made, false); });
        return;
    }
    ++m_decodes;
    const QPointer<ThumbnailLoader> loader(this);
    ImageDecodeQueue::shared().addOperation([loader, attachmentID, path] {
        std::optional<QImage> image;
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            if (!data.isEmpty())
                makeImageThumbnail(data,
                                   [&image](std::optional<QImage> decoded) { image = std::move(decoded); });
        }
        // Back on the main thread: the picture is cached under its own id whether or not the
        // view still wants it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [loader, attachmentID, image = std::move(image)] {
                if (image)
                    ThumbnailCache::shared().setObject(attachmentID, *image);
                if (loader)
                    loader->finished(attachmentID, image.has_value());
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailLoader::finished(const QUuid& attachmentID, bool decoded) {
    m_pending.remove(attachmentID);
    if (decoded) {
        emit thumbnailReady(attachmentID);
    } else {
        m_failed.insert(attachmentID);
        emit thumbnailFailed(attachmentID);
    }
}
