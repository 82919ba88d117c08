#include "ui/SerialPaint.h"

#include "platform/PaintMemory.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace SerialPaint {

namespace {

// Device lines per copied band: even where each line of a band becomes three spans, a band stays
// under the size the engine splits.
constexpr int bandLines = 30;

} // namespace

void drawPixmap(QPainter* painter, const QPointF& topLeft, const QPixmap& pixmap) {
    if (pixmap.isNull())
        return;
    const qreal dpr = pixmap.devicePixelRatio();
    const int width = pixmap.width();
    for (int y = 0; y < pixmap.height(); y += bandLines) {
        const int lines = std::min(bandLines, pixmap.height() - y);
        painter->drawPixmap(QRectF(topLeft.x(), topLeft.y() + y / dpr, width / dpr, lines / dpr), pixmap,
                            QRectF(0, y, width, lines));
    }
}

namespace {

// A transparent image of `pixels` device pixels at pixel ratio `dpr` with what `paint` draws on it.
QImage paintedImage(QSize pixels, qreal dpr, const std::function<void(QPainter&)>& paint) {
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(dpr);
    PaintMemory::mapIn(canvas);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    paint(p);
    p.end();
    return canvas;
}

} // namespace

QImage roundedRect(QSize pixels, qreal radius, const QColor& colour) {
    if (pixels.isEmpty())
        return QImage();
    return paintedImage(pixels, 1.0, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), radius, radius);
    });
}

namespace {

// Draws over `rect` the image `make` gives for its size in device pixels, made once per `key`,
// size and pixel ratio and kept in the pixmap cache.
void drawPixmapKept(QPainter* painter, const QRectF& rect, const QString& key,
                    const std::function<QImage(QSize pixels, qreal dpr)>& make) {
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (rect.size() * dpr).toSize();
    if (pixels.isEmpty())
        return;
    const QString fullKey =
        QStringLiteral("%1:%2x%3:%4").arg(key).arg(pixels.width()).arg(pixels.height()).arg(dpr);
    QPixmap pixmap;
    if (!QPixmapCache::find(fullKey, &pixmap)) {
        pixmap = QPixmap::fromImage(make(pixels, dpr));
        pixmap.setDevicePixelRatio(dpr);
        QPixmapCache::insert(fullKey, pixmap);
    }
    drawPixmap(painter, rect.topLeft(), pixmap);
}

} // namespace

void fillRoundedRect(QPainter* painter, const QRectF& rect, qreal radius, const QColor& colour) {
    const QString key = QStringLiteral("qn-rounded-rect:%1:%2").arg(radius).arg(colour.rgba(), 0, 16);
    drawPixmapKept(painter, rect, key,
                   [&](QSize pixels, qreal dpr) { return roundedRect(pixels, radius * dpr, colour); });
}

void drawKept(QPainter* painter, const QRectF& rect, const QString& key,
              const std::function<void(QPainter&)>& paint) {
    drawPixmapKept(painter, rect, key,
                   [&](QSize pixels, qreal dpr) { return paintedImage(pixels, dpr, paint); });
}

void startFillThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int count = pool->maxThreadCount();
    if (count < 2)
        return;
    // Each task holds its thread until all have one, so each gets a thread of its own; the wait is
    // bounded in case the pool is busy with other work and some never start.
    struct Gate {
        std::mutex mutex;
        std::condition_variable allIn;
        int arrived = 0;
    };
    auto gate = std::make_shared<Gate>();
    const auto hold = [gate, count] {
        std::unique_lock lock(gate->mutex);
        if (++gate->arrived >= count)
            gate->allIn.notify_all();
        else
            gate->allIn.wait_for(lock, std::chrono::milliseconds(200),
                                 [&] { return gate->arrived >= count; });
    };
    pool->start([pool, count, hold] {
        for (int i = 1; i < count; ++i)
            pool->start(hold);
        hold();
    });
}

} // namespace SerialPaint
