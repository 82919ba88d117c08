/*
 * Paints an entry's picture in two forms: a rounded square with a badge, and a media grid cell
 * with a shade, the date and a badge. Scaling and clipping are done on QImage, so a decode worker
 * can do them ahead of time; the results are kept as pixmaps in QPixmapCache. A paint looks there
 * first, under the key the prepared image was stored with, and makes the image itself on a miss.
 * Sizes are in points until multiplied by the device pixel ratio, which the pixmap then carries.
 */
#include "entrylist/ThumbnailPainter.h"

#include "entrylist/EntryRows.h"
#include "platform/DateStyle.h"
#include "platform/SymbolIcon.h"
#include "ui/SerialPaint.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

namespace {

QColor placeholderColor() {
    return QColor(142, 142, 147, int(0.15 * 255)); // the system grey at opacity 0.15
}

QFont pixelFont(int pixelSize, bool bold) {
    // Sized in pixels rather than typographic points, so the text does not vary with the screen's
    // font resolution and fits the fixed distances used below.
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A cache key for a rounded thumbnail: the picture (or none) and the square in device pixels.
QString roundedKey(const QUuid& attachmentID, const QImage* picture, QSize pixels, qreal radius, qreal dpr) {
    // Without a picture the id is left out, so attachments that have none share one placeholder
    // per size, radius and ratio. QImage::cacheKey() changes when the image's content does, so a
    // replaced picture is not painted from the old entry.
    return QStringLiteral("qn-rounded:%1:%2x%3:%4:%5:%6")
        .arg(picture ? attachmentID.toString(QUuid::WithoutBraces) : QStringLiteral("none"))
        .arg(pixels.width())
        .arg(pixels.height())
        .arg(radius)
        .arg(dpr)
        .arg(picture ? picture->cacheKey() : 0);
}

// Labels an image made in device pixels with its ratio: 120 pixels at ratio 2 are drawn 60 points
// wide.
QPixmap roundedPixmap(QImage rounded, qreal dpr) {
    QPixmap pixmap = QPixmap::fromImage(std::move(rounded));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// The picture scaled to cover `size` and cropped to it from the centre, clipped to rounded
// corners; scaled once per picture and size.
QPixmap filledPicture(const QUuid& attachmentID, const QImage& image, QSizeF size, qreal radius, qreal dpr) {
    const QSize pixels = (size * dpr).toSize();
    // A size that rounds to no pixels, or a null image, gives a null pixmap, and drawing that
    // paints nothing.
    if (pixels.isEmpty() || image.isNull())
        return QPixmap();
    const QString key = QStringLiteral("qn-thumb:%1:%2x%3:%4:%5")
                            .arg(attachmentID.toString(QUuid::WithoutBraces))
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(radius)
                            .arg(image.cacheKey());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = roundedPixmap(ThumbnailPainter::roundedPicture(image, pixels, radius * dpr), dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The badge's size for its content.
QSizeF badgeSize(const ThumbnailBadge& badge) {
    const QFontMetricsF numbers(pixelFont(9, true));
    if (badge.kind == ThumbnailBadge::Kind::gif)
        return QSizeF(numbers.horizontalAdvance(QStringLiteral("GIF")) + 8, numbers.height() + 4);
    // 8 for the symbol, then a gap of 2 and the number; the 8 added at the end are margins of 4 on
    // each side. A number 10 wide gives 8 + 2 + 10 + 8 = 28. paintBadge() lays out by the same
    // figures, so both must change together.
    qreal width = 8;
    if (badge.number)
        width += 2 + numbers.horizontalAdvance(QLocale().toString(*badge.number));
    return QSizeF(width + 8, std::max<qreal>(8, numbers.height()) + 4);
}

void paintBadge(QPainter* painter, const QRectF& frame, const ThumbnailBadge& badge, qreal dpr) {
    if (badge.kind == ThumbnailBadge::Kind::none)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const qreal opacity = badge.kind == ThumbnailBadge::Kind::gif ? 0.65 : 0.55;
    painter->setBrush(QColor(0, 0, 0, int(opacity * 255)));
    painter->drawRoundedRect(frame, 4, 4);
    painter->setPen(Qt::white);
    painter->setFont(pixelFont(9, true));
    // Takes off the margins that badgeSize() added, 4 at the sides and 2 above and below.
    const QRectF inner = frame.adjusted(4, 2, -4, -2);
    if (badge.kind == ThumbnailBadge::Kind::gif) {
        painter->drawText(inner, Qt::AlignCenter, QStringLiteral("GIF"));
    } else {
        const QPixmap symbol = SymbolIcon::pixmap(badge.symbolName, 8, Qt::white, dpr);
        // Starting 4 above the middle centres the symbol, which is 8 high. The number begins 10
        // further in, past the symbol and its gap.
        painter->drawPixmap(QPointF(inner.left(), inner.center().y() - 4), symbol);
        if (badge.number)
            painter->drawText(inner.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              QLocale().toString(*badge.number));
    }
    painter->restore();
}

qreal ratioOf(QPainter* painter) {
    // A painter that is not active has no device; it counts as ratio 1.
    return painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
}

} // namespace

namespace ThumbnailPainter {

QImage roundedPicture(const QImage& picture, QSize pixels, qreal radius) {
    if (pixels.isEmpty() || picture.isNull())
        return QImage();
    // Scaled to cover, then cropped evenly: a 400 by 200 picture for 100 by 100 pixels becomes 200
    // by 100, and the crop starts at x = (200 - 100) / 2 = 50.
    const QImage scaled = picture.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect crop((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2,
                     pixels.width(), pixels.height());
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    // What the clip keeps out stays transparent, so the corners show whatever the result is laid
    // over.
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), radius, radius);
    p.setClipPath(clip);
    p.drawImage(QPoint(0, 0), scaled, crop);
    // Ended before the canvas is handed out, as an image should not be copied while a painter is
    // active on it.
    p.end();
    return canvas;
}

// Runs on the decode worker as well as inside a paint, so it deals in QImage and leaves the
// QPixmap to the main thread. A null `picture` gives the plain placeholder.
QImage roundedThumbnail(const QImage* picture, QSize pixels, qreal radius) {
    QImage canvas = SerialPaint::roundedRect(pixels, radius, placeholderColor());
    // The picture is clipped on its own and then laid over the placeholder, as it would be over
    // a placeholder already on screen: its soft corners blend with the grey the same way.
    if (!canvas.isNull() && picture && !picture->isNull()) {
        QPainter p(&canvas);
        p.drawImage(QPoint(0, 0), roundedPicture(*picture, pixels, radius));
    }
    return canvas;
}

void keepRoundedThumbnail(const QUuid& attachmentID, const QImage& picture, qreal radius, qreal dpr,
                          QImage rounded) {
    // The image is null when the view asked for no rounded thumbnails; nothing is kept then.
    if (rounded.isNull())
        return;
    // Built before the image is moved away below. `radius` is in device pixels, as
    // paintThumbnail() computes it: 6 points at ratio 2 come in as 12. If size, radius or ratio
    // differ from the paint's, the paint misses this entry and draws its own.
    const QString key = roundedKey(attachmentID, &picture, rounded.size(), radius, dpr);
    QPixmapCache::insert(key, roundedPixmap(std::move(rounded), dpr));
}

void paintThumbnail(QPainter* painter, const QRectF& square, qreal cornerRadius, const QUuid& attachmentID,
                    const std::optional<QImage>& image, const ThumbnailBadge& badge) {
    const qreal dpr = ratioOf(painter);
    // One copy of an image made once per picture and size: no path is filled per row.
    const QSize pixels = (square.size() * dpr).toSize();
    // A null image counts as no picture, so it gets the shared placeholder instead of an entry of
    // its own.
    const QImage* picture = image && !image->isNull() ? &*image : nullptr;
    const QString key = roundedKey(attachmentID, picture, pixels, cornerRadius * dpr, dpr);
    QPixmap rounded;
    if (!QPixmapCache::find(key, &rounded)) {
        rounded = roundedPixmap(roundedThumbnail(picture, pixels, cornerRadius * dpr), dpr);
        QPixmapCache::insert(key, rounded);
    }
    SerialPaint::drawPixmap(painter, square.topLeft(), rounded);
    const QSizeF size = badgeSize(badge);
    // The badge sits 4 in from the left and bottom edges: in a square from 0 to 60, a badge 16
    // high has its top at 60 - 4 - 16 = 40. A badge of kind none is measured too, but paintBadge()
    // returns before drawing it.
    paintBadge(painter, QRectF(QPointF(square.left() + 4, square.bottom() - 4 - size.height()), size), badge,
               dpr);
}

QString dayCaption(const QDateTime& date) {
    // The day in local time, which near midnight may differ from the UTC day, padded to two
    // digits: the 5th reads "05".
    return QLocale().toString(date.toLocalTime().date(), QStringLiteral("dd"));
}

QString monthYearCaption(const QDateTime& date) {
    return DateStyle::abbreviatedMonthAndYear(date.toLocalTime().date()).toUpper();
}

void paintMediaCell(QPainter* painter, const QRectF& cell, const EntryListDTO& row,
                    const std::optional<QImage>& image) {
    const qreal dpr = ratioOf(painter);
    // The cell's width serves for both sides; its height is not used.
    const QRectF square(cell.topLeft(), QSizeF(cell.width(), cell.width()));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(square, 3, 3);
    painter->setClipPath(clip);
    painter->fillRect(square, placeholderColor());
    // Radius 0, because the clip set above already rounds the corners. Unless both the picture and
    // its id are there, the grey stays.
    if (image && row.attachmentID)
        painter->drawPixmap(square.topLeft(),
                            filledPicture(*row.attachmentID, *image, square.size(), 0, dpr));

    const QRectF shade(square.left(), square.bottom() - 52, square.width(), 52);
    // Runs from the bottom up: alpha 165 at the edge, 51 halfway (26 points up) and none at 52, so
    // the shade is darkest under the caption and ends without a visible line.
    QLinearGradient gradient(shade.bottomLeft(), shade.topLeft());
    gradient.setColorAt(0, QColor(0, 0, 0, int(0.65 * 255)));
    gradient.setColorAt(0.5, QColor(0, 0, 0, int(0.2 * 255)));
    gradient.setColorAt(1, Qt::transparent);
    painter->fillRect(shade, gradient);

    // The date caption, with a soft shadow under it so it reads on any picture.
    const QRectF content = square.adjusted(6, 6, -6, -6);
    const QFont dayFont = pixelFont(22, true);
    const QFont monthFont = pixelFont(9, true);
    const qreal monthHeight = QFontMetricsF(monthFont).height();
    const qreal dayHeight = QFontMetricsF(dayFont).height();
    const QRectF monthRect(content.left(), content.bottom() - monthHeight, content.width(), monthHeight);
    // Laid out upwards from the month line; the 2 points of overlap bring the day closer to it.
    const QRectF dayRect(content.left(), monthRect.top() - dayHeight + 2, content.width(), dayHeight);
    const auto caption = [&](const QPointF& offset, const QColor& day, const QColor& month) {
        painter->setFont(dayFont);
        painter->setPen(day);
        painter->drawText(dayRect.translated(offset), Qt::AlignLeft | Qt::AlignVCenter,
                          dayCaption(row.creationDate));
        painter->setFont(monthFont);
        painter->setPen(month);
        painter->drawText(monthRect.translated(offset), Qt::AlignLeft | Qt::AlignVCenter,
                          monthYearCaption(row.creationDate));
    };
    // The shadow goes first, one point lower, so the white caption drawn next lies on top of it.
    caption(QPointF(0, 1), QColor(0, 0, 0, 150), QColor(0, 0, 0, 150));
    caption(QPointF(0, 0), Qt::white, QColor(255, 255, 255, int(0.9 * 255)));
    // Also drops the rounded clip, so the badge is painted without it.
    painter->restore();

    const ThumbnailBadge badge = ThumbnailBadge::forThumbnail(EntryRows::isGIFAttachment(row),
                                                              row.attachmentCount, row.attachmentTypeRaw);
    const QSizeF size = badgeSize(badge);
    paintBadge(painter,
               QRectF(QPointF(content.right() - size.width(), content.bottom() - size.height()), size), badge,
               dpr);
}

} // namespace ThumbnailPainter
