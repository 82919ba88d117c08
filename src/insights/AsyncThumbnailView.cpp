#include "insights/AsyncThumbnailView.h"

#include "platform/BackgroundWork.h"
#include "store/LocalMediaManager.h"
#include "store/MediaImageReader.h"
#include "ui/EditorStyle.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent>

AsyncThumbnailView::AsyncThumbnailView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("moodThumbnail"));
    setFixedSize(side, side);
}

void AsyncThumbnailView::setFilename(const QString& filename) {
    if (filename == m_filename && (!m_thumbnail.isNull() || filename.isEmpty()))
        return;
    m_filename = filename;
    const LatestOnly::Ticket ticket = m_latest.next();
    if (filename.isEmpty()) {
        showImage(QImage());
        return;
    }
    // The media store is a main-thread service; only its answer, a path, goes to the worker.
    const QString path = LocalMediaManager::shared().resolveMediaURL(filename);
    // Decoded at a few times the shown size: sharp on any screen, never a full-size photo.
    const int maxSide = int(side * std::max<qreal>(devicePixelRatioF(), 1.0) * 2);
    auto* watcher = new QFutureWatcher<std::optional<QImage>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QImage>>::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        if (!m_latest.isCurrent(ticket))
            return;
        // A file that is missing or no image gives the placeholder, never the picture of the
        // day shown before.
        const std::optional<QImage> image = watcher->result();
        showImage(image ? *image : QImage());
        emit loadFinished();
    });
    watcher->setFuture(
        BackgroundWork::start([path, maxSide] { return MediaImageReader::readFile(path, maxSide); }));
}

void AsyncThumbnailView::showImage(const QImage& image) {
    if (image.isNull() && m_thumbnail.isNull())
        return;
    m_thumbnail = image;
    update();
}

void AsyncThumbnailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(clip);
    if (m_thumbnail.isNull()) {
        painter.fillRect(rect(), EditorStyle::withAlpha(EditorStyle::secondary(palette()), 0.1));
        return;
    }
    // Scaled to fill, keeping its shape; the overflow is cut off.
    const QSizeF source = m_thumbnail.size();
    const qreal scale = std::max(width() / source.width(), height() / source.height());
    const QSizeF drawn = source * scale;
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    painter.drawImage(target, m_thumbnail);
}
