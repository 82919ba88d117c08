// What the entry list draws from images made once (row thumbnails, the selected row's
// background, the scroll bar's groove) looks as it did when each was painted directly.
#include "entrylist/ThumbnailPainter.h"
#include "ui/ScrollBarStyle.h"
#include "ui/SerialPaint.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The largest difference in any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b) {
    EXPECT_EQ(a.size(), b.size());
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// A canvas like a row's: an opaque background, at a pixel ratio.
QImage canvas(QSize size, qreal dpr) {
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(246, 244, 240));
    return image;
}

QImage drawn(QSize size, qreal dpr, const std::function<void(QPainter&)>& paint) {
    QImage image = canvas(size, dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return image;
}

// A picture with a different colour in each quarter and a frame, so a wrong crop or scale shows.
QImage picture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height() / 2), QColor(220, 40, 40));
    painter.fillRect(QRect(size.width() / 2, size.height() / 2, size.width(), size.height()),
                     QColor(40, 60, 220));
    painter.setPen(QPen(Qt::yellow, 3));
    painter.drawRect(QRect(QPoint(1, 1), size - QSize(3, 3)));
    return image;
}

// A row thumbnail painted the direct way: the placeholder's rounded path filled, then the picture
// scaled to cover the square, cropped from its centre and clipped to the same corners.
void paintDirectly(QPainter& painter, const QRectF& square, qreal radius, const QImage* image) {
    const qreal dpr = painter.device()->devicePixelRatioF();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(142, 142, 147, int(0.15 * 255)));
    painter.drawRoundedRect(square, radius, radius);
    if (image) {
        const QSize pixels = (square.size() * dpr).toSize();
        const QImage scaled = image->scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QImage clipped(pixels, QImage::Format_ARGB32_Premultiplied);
        clipped.fill(Qt::transparent);
        QPainter p(&clipped);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), radius * dpr, radius * dpr);
        p.setClipPath(clip);
        p.drawImage(QPoint(0, 0), scaled,
                    QRect((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2,
                          pixels.width(), pixels.height()));
        p.end();
        clipped.setDevicePixelRatio(dpr);
        painter.drawImage(square.topLeft(), clipped);
    }
    painter.restore();
}

QImage scrollBarImage(QScrollBar& bar) {
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    bar.render(&image);
    return image;
}

} // namespace

// Every way a row thumbnail looks (no picture yet, a wide or a tall picture, at 1× and 2×) is the
// direct painting, to within rounding.
TEST(EntryListPainting, ARowThumbnailLooksAsWhenPaintedDirectly) {
    struct Case {
        const char* name;
        QSize pictureSize; // empty: no picture
        qreal dpr;
    };
    const Case cases[] = {
        {"placeholder", QSize(), 1},
        {"wide picture", QSize(320, 180), 1},
        {"tall picture", QSize(90, 400), 1},
        {"placeholder at 2x", QSize(), 2},
        {"wide picture at 2x", QSize(320, 180), 2},
    };
    const QRectF square(20, 4, 56, 56);
    const QUuid attachment = QUuid::createUuid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPixmapCache::clear();
        std::optional<QImage> image;
        if (!c.pictureSize.isEmpty())
            image = picture(c.pictureSize);
        const QImage direct = drawn(QSize(100, 64), c.dpr, [&](QPainter& p) {
            paintDirectly(p, square, ThumbnailPainter::fixedSideRadius, image ? &*image : nullptr);
        });
        const auto paintRow = [&] {
            return drawn(QSize(100, 64), c.dpr, [&](QPainter& p) {
                ThumbnailPainter::paintThumbnail(&p, square, ThumbnailPainter::fixedSideRadius, attachment,
                                                 image, ThumbnailBadge());
            });
        };
        const QImage first = paintRow();
        EXPECT_LE(largestDifference(first, direct), 1);
        // Painted again from the kept image: the same pixels.
        EXPECT_EQ(largestDifference(paintRow(), first), 0);
    }
}

// A thumbnail made ahead (as a decode worker does) is the one a row then paints.
TEST(EntryListPainting, ARoundedThumbnailMadeAheadIsTheOnePainted) {
    QPixmapCache::clear();
    const QUuid attachment = QUuid::createUuid();
    const QImage image = picture(QSize(200, 150));
    const qreal radius = ThumbnailPainter::fixedSideRadius;
    // Made ahead with a mark no painting would make: the row shows the mark.
    QImage ahead = ThumbnailPainter::roundedThumbnail(&image, QSize(56, 56), radius);
    ahead.setPixel(28, 28, qRgb(255, 0, 255));
    ThumbnailPainter::keepRoundedThumbnail(attachment, image, radius, 1.0, ahead);
    const QImage row = drawn(QSize(56, 56), 1, [&](QPainter& p) {
        ThumbnailPainter::paintThumbnail(&p, QRectF(0, 0, 56, 56), radius, attachment, image,
                                         ThumbnailBadge());
    });
    EXPECT_EQ(row.pixel(28, 28), qRgb(255, 0, 255));
}

// The selected row's rounded background, at 1× and 2×, in the colours it takes.
TEST(EntryListPainting, ARoundedFillLooksAsWhenPaintedDirectly) {
    for (const qreal dpr : {1.0, 2.0}) {
        for (const QColor& colour : {QColor(48, 140, 198), QColor(20, 20, 20, 31)}) {
            SCOPED_TRACE(colour.name(QColor::HexArgb).toStdString() + " at " + std::to_string(dpr));
            const QRectF rect(4, 1, 300, 94);
            const QImage direct = drawn(QSize(320, 96), dpr, [&](QPainter& p) {
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                p.drawRoundedRect(rect, 6, 6);
            });
            const QImage copied = drawn(
                QSize(320, 96), dpr, [&](QPainter& p) { SerialPaint::fillRoundedRect(&p, rect, 6, colour); });
            EXPECT_LE(largestDifference(copied, direct), 1);
        }
    }
}

// A scroll bar with the groove copied from its kept image looks like one drawn by the style alone,
// wherever its handle is, enabled or not, either way round; moving the handle reuses the groove.
TEST(EntryListPainting, AScrollBarWithAKeptGrooveLooksAsTheStyleDrawsIt) {
    QPixmapCache::clear();
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        QScrollBar plain(orientation);
        QScrollBar kept(orientation);
        kept.setStyle(ScrollBarStyle::shared());
        for (QScrollBar* bar : {&plain, &kept}) {
            bar->resize(orientation == Qt::Vertical ? QSize(15, 600) : QSize(600, 15));
            bar->setRange(0, 20000);
            bar->setPageStep(900);
        }
        for (const bool enabled : {true, false}) {
            for (const int value : {0, 7000, 20000}) {
                SCOPED_TRACE(std::to_string(int(orientation)) + (enabled ? " enabled " : " disabled ") +
                             std::to_string(value));
                plain.setEnabled(enabled);
                kept.setEnabled(enabled);
                plain.setValue(value);
                kept.setValue(value);
                EXPECT_EQ(largestDifference(scrollBarImage(kept), scrollBarImage(plain)), 0);
            }
        }
    }
}

// A kept drawing (a statistics card, the lit statistics page) looks as when painted directly, is
// made once for its key and size, and again for another size.
TEST(EntryListPainting, AKeptDrawingLooksAsWhenPaintedDirectlyAndIsMadeOncePerSize) {
    QPixmapCache::clear();
    int made = 0;
    const auto card = [](QPainter& p, QSizeF size) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(outline.translated(0, 2), QColor(0, 122, 255, 20));
        p.fillPath(outline, QColor(0x12, 0x12, 0x15));
        p.setPen(QPen(QColor(0, 122, 255, 76), 1));
        p.drawPath(outline);
    };
    for (const qreal dpr : {1.0, 2.0}) {
        for (const QSizeF size : {QSizeF(130, 80), QSizeF(130, 80), QSizeF(200, 120)}) {
            SCOPED_TRACE(std::to_string(size.width()) + " at " + std::to_string(dpr));
            const QRectF rect(QPointF(10, 6), size);
            // Directly, as in a widget of that size: nothing outside it is drawn.
            const QImage direct = drawn(QSize(240, 140), dpr, [&](QPainter& p) {
                p.setClipRect(rect);
                p.translate(rect.topLeft());
                card(p, size);
            });
            const QImage kept = drawn(QSize(240, 140), dpr, [&](QPainter& p) {
                SerialPaint::drawKept(&p, rect, QStringLiteral("test-card"), [&](QPainter& c) {
                    ++made;
                    card(c, size);
                });
            });
            EXPECT_LE(largestDifference(kept, direct), 2);
        }
    }
    EXPECT_EQ(made, 4); // two sizes at two ratios
}
