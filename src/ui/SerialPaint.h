#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QPixmap;

// Painting that the raster engine does on the painting thread alone.
//
// The engine hands a fill of more than about ninety spans (scan-line pieces: a path or a
// gradient a few dozen lines tall, an image drawn through a clip that is not one rectangle) to
// Qt's global thread pool in pieces and waits for all of them. On a busy machine those threads
// are scheduled late and every such paint on the main thread waits with them. What a view paints
// often (rows, scroll bars) is drawn here from images made once, copied in bands short enough to
// stay on the painting thread.
namespace SerialPaint {

// Draws `pixmap` (at its own pixel ratio) with its top-left corner at `topLeft`.
void drawPixmap(QPainter* painter, const QPointF& topLeft, const QPixmap& pixmap);

// A rounded rectangle filled with `colour` on a transparent image of `pixels` device pixels,
// corners of `radius` pixels.
QImage roundedRect(QSize pixels, qreal radius, const QColor& colour);

// Fills a rounded rectangle over `rect` (logical coordinates of `painter`), corners of `radius`,
// as a copy of an image made once per size, radius, colour and pixel ratio (kept in the pixmap
// cache).
void fillRoundedRect(QPainter* painter, const QRectF& rect, qreal radius, const QColor& colour);

// Draws over `rect` what `paint` draws (in coordinates where `rect` starts at 0,0, on a transparent
// image at the painter's pixel ratio), made once and kept under `key` with the size and ratio: the
// key names everything else the drawing depends on.
void drawKept(QPainter* painter, const QRectF& rect, const QString& key,
              const std::function<void(QPainter&)>& paint);

// Makes sure Qt's global thread pool has all its threads, creating the missing ones from one of
// its own threads. The engine makes them on first need, on the painting thread: in the first
// paint of a window, which then waits for every thread's creation. Returns at once.
void startFillThreads();

} // namespace SerialPaint
