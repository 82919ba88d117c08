#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <vector>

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
// The turning band of light rays around a centre, laid over the scene's background with a screen
// blend and faded out from 200 to 1000 points. The rays are worked out at a quarter of the
// resolution (which also softens their edges) from each pixel's place around the centre, kept
// between frames, and enlarged into the frame in one pass of the main thread: at 1440×900 a frame
// costs a few milliseconds and waits on no other thread.
class LightRays {
public:
    // Paints `background` at the painter's origin with the rays, turned by `rotationDegrees`, at
    // `opacity` (0 paints the background alone). `centre` is in points of the background.
    void paint(QPainter& painter, const QImage& background, const QPointF& centre, qreal rotationDegrees,
               qreal opacity);

private:
    void prepare(const QSize& pixels, qreal dpr);
    void paintLayer(qreal rotationDegrees, qreal strength);
    void composeFrame(const QImage& background);

    QSize m_pixels;
    QPointF m_centre;
    QSize m_layerSize;
    // Per layer pixel: its angle around the centre in ray spacings, its distance from the centre
    // in layer pixels, and the fade.
    std::vector<float> m_spacing;
    std::vector<float> m_radius;
    std::vector<float> m_fade;
    // The rays' strength per layer pixel (0 to 4096).
    std::vector<quint16> m_layer;
    // Per frame column and row: the layer pixel before it and the share (of 256) of the one after.
    std::vector<int> m_column;
    std::vector<int> m_columnShare;
    std::vector<int> m_row;
    std::vector<int> m_rowShare;
    QImage m_frame;
};

} // namespace FortunixScenery
