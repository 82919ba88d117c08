/*
 * Checks the light rays pixel by pixel against a second, slower drawing of the same picture. The
 * first test renders a frame with LightRays, paints a reference from polygons and a gradient, and
 * measures how far the two differ per colour channel. The second compares frames with the bare
 * background, for rays of zero opacity and for pixels beyond the rays' reach. The helpers share no
 * state: images go in and come out by value, so any frame can be compared with any other of its
 * size.
 */
#include "insights/FortunixScenery.h"

#include <QPainter>
#include <QRadialGradient>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QImage background(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QRadialGradient gradient(QPointF(size.width() / 2.0, size.height() / 2.0), 400);
    gradient.setColorAt(0, QColor(0x2A, 0x1B, 0x38));
    gradient.setColorAt(1, QColor(0x0D, 0x08, 0x14));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// Renders the rays under test into a fresh frame. The magenta fill is the trap: paint() has to lay
// down the background as well as the rays, and a pixel it skipped would stay magenta and spoil
// every comparison.
QImage raysOver(const QImage& back, const QPointF& centre, qreal rotation, qreal opacity) {
    FortunixScenery::LightRays rays;
    QImage frame(back.size(), QImage::Format_RGB32);
    frame.fill(Qt::magenta);
    QPainter painter(&frame);
    rays.paint(painter, back, centre, rotation, opacity);
    return frame;
}

// The rays as the painter draws them: sixteen rays of three nested antialiased wedges in a
// quarter-size layer, faded out towards 1000 points, laid over the background enlarged with a
// screen blend at 40 % of the opacity.
QImage paintedReference(const QImage& back, const QPointF& centre, qreal rotation, qreal opacity) {
    // Rounded up so that a partial block at the right or bottom still gets a layer pixel: 640 x
    // 400 gives 160 x 100, and a width of 641 would give 161.
    const QSize size(int(std::ceil(back.width() / 4.0)), int(std::ceil(back.height() / 4.0)));
    const QPointF middle = centre / 4;
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(middle);
        painter.rotate(rotation);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 226, 160, 115));
        // The layer's diagonal, about 189 for 160 x 100, so the outer ends of the wedges fall
        // outside the layer whenever the centre lies within it.
        const qreal reach = std::hypot(size.width(), size.height());
        // The same brush goes down three times, narrower each time, so the middle of a ray ends up
        // denser than its edges: one coat covers 45 %, three about 83 %.
        for (const qreal share : {1.0, 0.6, 0.3}) {
            for (int i = 0; i < 16; ++i) {
                const qreal angle = i * 2 * M_PI / 16;
                // Half the wedge's angle in radians. Even rays open 13 degrees in all and odd ones
                // 6, so the pattern repeats every 45 degrees rather than every 22.5.
                const qreal half = share * (i % 2 == 0 ? 6.5 : 3.0) * M_PI / 180;
                painter.drawConvexPolygon(QPolygonF{
                    QPointF(0, 0), QPointF(reach * std::cos(angle - half), reach * std::sin(angle - half)),
                    QPointF(reach * std::cos(angle + half), reach * std::sin(angle + half))});
            }
        }
        // The fade is given in layer coordinates; with the ray rotation still in force, its centre
        // and the filled rectangle would be turned away from the layer.
        painter.resetTransform();
        QRadialGradient fade(middle, 1000 / 4.0);
        fade.setColorAt(0.0, Qt::black);
        fade.setColorAt(0.2, Qt::black);
        fade.setColorAt(0.6, QColor(0, 0, 0, 204));
        fade.setColorAt(1.0, Qt::transparent);
        // Keeps the rays and multiplies them by the gradient's alpha, so the black of the stops
        // never shows. Rays are whole up to 200 points, at 80 % at 600 and gone at 1000.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(layer.rect(), fade);
    }
    QImage frame = back.copy();
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.setOpacity(0.4 * opacity);
    painter.drawImage(QRectF(frame.rect()), layer);
    return frame;
}

struct Difference {
    double mean = 0;
    int largest = 0;
};

// Compares channel by channel over the size of `a`, so `b` must be at least as large. The mean
// tells of an overall shift in brightness, the largest value of a single pixel far off that a mean
// would hide.
Difference difference(const QImage& a, const QImage& b) {
    Difference result;
    qint64 total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                total += std::abs(d);
                result.largest = std::max(result.largest, std::abs(d));
            }
        }
    }
    result.mean = double(total) / (3.0 * a.width() * a.height());
    return result;
}

} // namespace

TEST(LightRaysTest, LookLikeThePaintedRaysAtEveryTurnAndStrength) {
    const QImage back = background(QSize(640, 400));
    const QPointF centre(320, 220);
    // Neither turn is a multiple of 45 degrees, so a rotation left out would show: 200 degrees
    // looks like a turn of 20.
    for (const auto& [rotation, opacity] : QList<std::pair<qreal, qreal>>{{0, 1}, {17.3, 1}, {200, 0.5}}) {
        const QImage ours = raysOver(back, centre, rotation, opacity);
        const Difference d = difference(ours, paintedReference(back, centre, rotation, opacity));
        // Lit clearly (about 20 levels on average at full strength), and alike but for the
        // antialiasing of the wedges' edges where they meet at the centre.
        EXPECT_GT(difference(ours, back).mean, 8 * opacity) << rotation;
        EXPECT_LT(d.mean, 0.6) << rotation;
        EXPECT_LE(d.largest, 32) << rotation;
    }
}

TEST(LightRaysTest, InvisibleRaysAndFarPixelsLeaveTheBackgroundAsItIs) {
    const QImage back = background(QSize(1400, 40));
    EXPECT_EQ(raysOver(back, QPointF(700, 20), 30, 0), back);
    // Lit near the centre, untouched beyond 1000 points.
    const QImage lit = raysOver(back, QPointF(100, 20), 0, 1);
    EXPECT_NE(lit.copy(0, 0, 200, 40), back.copy(0, 0, 200, 40));
    // The strip starts 1040 points from the centre, 40 past the end of the fade, which leaves room
    // for the smoothing of the enlarged layer.
    EXPECT_EQ(lit.copy(1140, 0, 260, 40), back.copy(1140, 0, 260, 40));
}
