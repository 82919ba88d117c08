#pragma once

#include <QColor>
#include <QPointF>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

// The pictures and painted pieces of the topic picker's scene: every picture is one of the
// application's own drawn SVGs (the character and the four category cards), rendered at the
// size it is shown; the light rays and glows are painted here.
namespace FortunixScenery {

// The named picture ("Fortunix", "WouldYouRather", "Morning", "Creative", "Reflective") fitted
// into `size` (device pixels), keeping its shape; null for an unknown name.
QImage picture(const QString& name, const QSize& size);
// The picture's own proportions (width / height); 1 for an unknown name.
qreal aspectRatio(const QString& name);
// A soft glow of `color` in the shape of `shape`'s opaque parts, `radius` wide on every side.
QImage glow(const QImage& shape, const QColor& color, int radius);
// A soft glow around a rounded rectangle of the given size.
QImage roundedGlow(const QSizeF& size, qreal cornerRadius, const QColor& color, int radius, qreal scale);
// The turning band of light rays around a centre, faded out from 200 to 1000 points. The rays
// are drawn at a quarter of the area's resolution into a layer kept between frames and laid
// over the scene enlarged, which also softens their edges: a frame at 1440×900 stays cheap.
class LightRays {
public:
    void paint(QPainter& painter, const QRectF& area, const QPointF& centre, qreal rotationDegrees,
               qreal opacity);

private:
    QImage m_layer;
    QImage m_fade;
    QPointF m_centre;
};

// Springs of the given response (seconds) and damping fraction, sampled at `t` seconds: 0 at
// the start, settling on 1 with an overshoot when damped below 1.
qreal spring(qreal t, qreal response, qreal dampingFraction);

} // namespace FortunixScenery
