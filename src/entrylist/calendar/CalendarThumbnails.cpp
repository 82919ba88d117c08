/*
 * Gives a calendar cell its picture in steps: image() answers from the shared cache or schedules
 * load(), which requests the proxy file, reads and decodes it on the decode queue and posts the
 * result back to the application's thread. m_loading and m_failed keep repeated paints from
 * starting the same load twice. A failed id stays blocked until forgetFailures() is called.
 */
#include "entrylist/calendar/CalendarThumbnails.h"

#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/ThumbnailCache.h"
#include "store/Thumbnails.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>

CalendarThumbnails::CalendarThumbnails(QObject* parent) : QObject(parent) {}

QString CalendarThumbnails::proxyName(const QString& filename) {
    QString base = filename;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    base.remove(QStringLiteral("_proxy"));
    return base + QStringLiteral("_proxy.jpeg");
}

std::optional<QImage> CalendarThumbnails::image(const EntryListDTO& row) {
    if (!row.attachmentID || !row.attachmentFilename)
        return std::nullopt;
    if (auto cached = ThumbnailCache::shared().object(*row.attachmentID))
        return cached;
    if (!m_loading.contains(*row.attachmentID) && !m_failed.contains(*row.attachmentID)) {
        // Marked before the pause, not in load(), so paints during those 150 ms schedule no second
        // timer.
        m_loading.insert(*row.attachmentID);
        const QUuid id = *row.attachmentID;
        const QString filename = *row.attachmentFilename;
        QTimer::singleShot(loadDelayMs, this, [this, id, filename] { load(id, filename); });
    }
    return std::nullopt;
}

void CalendarThumbnails::load(const QUuid& attachmentID, const QString& filename) {
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, attachmentID] {
        watcher->deleteLater();
        const QString path = watcher->result();
        QPointer<CalendarThumbnails> self(this);
        ImageDecodeQueue::shared().addOperation([self, path, attachmentID] {
            QFile file(path);
            QByteArray data;
            if (file.open(QIODevice::ReadOnly))
                data = file.readAll();
            std::optional<QImage> image;
            if (!data.isEmpty())
                makeImageThumbnail(data,
                                   [&image](std::optional<QImage> decoded) { image = std::move(decoded); });
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, attachmentID, image] {
                    // The cache is filled before the check on self, so a decoded picture is kept
                    // even when this object has gone meanwhile. self is dereferenced only here, on
                    // the application's thread, not on the decode queue.
                    if (image)
                        ThumbnailCache::shared().setObject(attachmentID, *image);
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
    });
    // Set after the connection above, so a future that is already finished still reaches the
    // handler.
    watcher->setFuture(LocalMediaManager::shared().requestProxy(proxyName(filename)));
}
