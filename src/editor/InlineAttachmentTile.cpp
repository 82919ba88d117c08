/*
 * Shows an attachment's picture from the thumbnail cache or, failing that, from a decode on the
 * shared queue. The constructor starts the load; the result returns to the main thread, goes into
 * the cache and ends in finishLoading, which swaps the placeholder for the picture. Sizes and
 * painting both go through imageSizeFor, so the height asked for matches what is drawn.
 */
#include "editor/InlineAttachmentTile.h"

#include "platform/FileStamp.h"
#include "platform/ThreadHandOff.h"
#include "store/Attachment.h"
#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/ThumbnailCache.h"
#include "store/Thumbnails.h"
#include "ui/EditorStyle.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

PlainImageTile::PlainImageTile(const std::shared_ptr<Attachment>& attachment, std::function<void()> onSelect,
                               QWidget* parent)
    : QWidget(parent), m_onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("InlineAttachmentView"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    const QUuid id = attachment->id();
    // A cached picture is there before the first layout, so neither the placeholder nor a later
    // change of height is seen.
    if (const auto cached = ThumbnailCache::shared().object(id, thumbnailMaxSide)) {
        m_isLoading = false;
        m_image = *cached;
        return;
    }
    const bool isVideo = attachment->type() == AttachmentType::video;
    // Id, type and path are read here, on the constructing thread; the queued work uses these
    // copies and not the attachment.
    const QString path = LocalMediaManager::shared().resolveMediaURL(attachment->filename());
    QPointer<PlainImageTile> tile(this);
    ImageDecodeQueue::shared().addOperation([tile, id, isVideo, path] {
        // The stamp is taken before the file is read, so that a change during the decode can be
        // told from it.
        const FileStamp madeFrom = FileStamp::of(path);
        const auto deliver = [tile, id, madeFrom](std::optional<QImage> image) {
            // The tile may be gone by then; the cache keeps the picture for the next one, while
            // the file is still the one it was read from.
            ThreadHandOff::toMainThread([tile, id, madeFrom, image = std::move(image)] {
                if (image)
                    ThumbnailCache::shared().setObject(id, *image, madeFrom);
                if (tile)
                    tile->finishLoading(image);
            });
        };
        if (isVideo) {
            makeVideoThumbnail(path, deliver);
            return;
        }
        if (path.isEmpty()) {
            // Without a path there is nothing to decode, but the tile must still leave its loading
            // state.
            deliver(std::nullopt);
            return;
        }
        makeImageFileThumbnail(path, deliver);
    });
}

InlineAttachmentTileFactory PlainImageTile::factory() {
    return [](const std::shared_ptr<Attachment>& attachment, std::function<void()> onSelect,
              std::function<void()>, QWidget* parent) -> QWidget* {
        return new PlainImageTile(attachment, std::move(onSelect), parent);
    };
}

// No picture becomes a null image: the tile stops loading and paints nothing. updateGeometry makes
// the preview replace the placeholder's height.
void PlainImageTile::finishLoading(std::optional<QImage> image) {
    m_isLoading = false;
    m_image = image.value_or(QImage());
    updateGeometry();
    update();
}

QSize PlainImageTile::imageSizeFor(int width) const {
    if (m_image.isNull())
        return {};
    const QSizeF natural = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    // Small pictures are enlarged to this bound: 100 x 50 at a width of 600 gives 488 x 244. One
    // taller than wide is held by the height: 500 x 1000 gives 300 x 600.
    QSizeF bound(std::min(width, maximumWidth), maximumHeight);
    return natural.scaled(bound, Qt::KeepAspectRatio).toSize();
}

int PlainImageTile::heightForWidth(int width) const {
    if (m_isLoading)
        return placeholderHeight;
    return imageSizeFor(width).height();
}

QSize PlainImageTile::sizeHint() const {
    return {maximumWidth, heightForWidth(maximumWidth)};
}

void PlainImageTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_isLoading) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(EditorStyle::withAlpha(EditorStyle::secondary(palette()), 0.08));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        return;
    }
    if (m_image.isNull())
        return;
    const QSize size = imageSizeFor(width());
    const QRectF target(QPointF((width() - size.width()) / 2.0, 0), QSizeF(size));
    QPainterPath clip;
    clip.addRoundedRect(target, 12, 12);
    painter.setClipPath(clip);
    painter.drawImage(target, m_image);
}

void PlainImageTile::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the tile does not count, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onSelect)
        m_onSelect();
    QWidget::mouseReleaseEvent(event);
}
