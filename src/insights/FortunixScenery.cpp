#include "insights/FortunixScenery.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

static void registerFortunixResources() {
    // The pictures live in a static library: its resources must be registered by hand.
    static const bool done = [] {
        Q_INIT_RESOURCE(fortunix);
        return true;
    }();
    (void)done;
}

namespace {

QSvgRenderer* renderer(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(name);
    if (found == renderers.end()) {
        registerFortunixResources();
        auto svg = std::make_shared<QSvgRenderer>(QStringLiteral(":/fortunix/") + name + QStringLiteral(".svg"));
        found = renderers.insert(name, svg->isValid() ? svg : nullptr);
    }
    return found->get();
}

// A cheap blur: the image shrunk and enlarged again with smooth scaling, twice.
QImage soften(const QImage& image, int radius) {
    const int factor = std::max(2, radius / 3);
    QImage small = image.scaled(std::max(1, image.width() / factor), std::max(1, image.height() / factor),
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    small = small.scaled(std::max(1, small.width() / 2), std::max(1, small.height() / 2), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation)
                .scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return small.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

namespace FortunixScenery {

QImage picture(const QString& name, const QSize& size) {
    QSvgRenderer* svg = renderer(name);
    if (!svg || size.isEmpty())
        return QImage();
    const QSize fitted = svg->defaultSize().scaled(size, Qt::KeepAspectRatio);
    QImage image(fitted, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg->render(&painter, QRectF(QPointF(0, 0), QSizeF(fitted)));
    return image;
}

qreal aspectRatio(const QString& name) {
    QSvgRenderer* svg = renderer(name);
    if (!svg || svg->defaultSize().isEmpty())
        return 1;
    return qreal(svg->defaultSize().width()) / qreal(svg->defaultSize().height());
}

QImage glow(const QImage& shape, const QColor& color, int radius) {
    if (shape.isNull())
        return QImage();
    QImage canvas(shape.size() + QSize(2 * radius, 2 * radius), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage(radius, radius, shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(canvas.rect(), color);
    painter.end();
    return soften(canvas, radius);
}

QImage roundedGlow(const QSizeF& size, qreal cornerRadius, const QColor& color, int radius, qreal scale) {
    const QSize pixels = (size * scale).toSize();
    QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), cornerRadius * scale, cornerRadius * scale);
    painter.end();
    return glow(shape, color, int(radius * scale));
}

void LightRays::paint(QPainter& painter, const QRectF& area, const QPointF& centre, qreal rotationDegrees,
                      qreal opacity) {
    constexpr qreal shrink = 4; // points per pixel of the layer
    if (opacity <= 0 || area.isEmpty())
        return;
    const QSize size(int(std::ceil(area.width() / shrink)), int(std::ceil(area.height() / shrink)));
    const QPointF middle = (centre - area.topLeft()) / shrink;
    if (size != m_layer.size() || centre != m_centre) {
        m_layer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_centre = centre;
        // The fade: full from the centre to 200 points, 0.8 at 600, gone at 1000.
        m_fade = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_fade.fill(Qt::transparent);
        QPainter fade(&m_fade);
        QRadialGradient gradient(middle, 1000 / shrink);
        gradient.setColorAt(0.0, Qt::black);
        gradient.setColorAt(0.2, Qt::black);
        gradient.setColorAt(0.6, QColor(0, 0, 0, 204));
        gradient.setColorAt(1.0, Qt::transparent);
        fade.fillRect(m_fade.rect(), gradient);
    }
    m_layer.fill(Qt::transparent);
    {
        constexpr int rays = 16;
        // Far enough to leave the layer in every direction, near enough to keep the fill cheap.
        const qreal reach = std::hypot(size.width(), size.height());
        QPainter layer(&m_layer);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.translate(middle);
        layer.rotate(rotationDegrees);
        layer.setPen(Qt::NoPen);
        // Each ray is three nested, faint wedges: bright in its middle, soft at its edges.
        layer.setBrush(QColor(255, 226, 160, 115));
        for (const qreal share : {1.0, 0.6, 0.3}) {
            QPolygonF wedge(3);
            for (int i = 0; i < rays; ++i) {
                const qreal angle = i * 2 * M_PI / rays;
                // Wide and narrow rays alternate.
                const qreal half = share * (i % 2 == 0 ? 6.5 : 3.0) * M_PI / 180;
                wedge[0] = QPointF(0, 0);
                wedge[1] = QPointF(reach * std::cos(angle - half), reach * std::sin(angle - half));
                wedge[2] = QPointF(reach * std::cos(angle + half), reach * std::sin(angle + half));
                layer.drawConvexPolygon(wedge);
            }
        }
        layer.resetTransform();
        layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        layer.drawImage(0, 0, m_fade);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.setOpacity(0.4 * opacity);
    painter.drawImage(area, m_layer);
    painter.restore();
}

qreal spring(qreal t, qreal response, qreal dampingFraction) {
    if (t <= 0)
        return 0;
    const qreal omega = 2 * M_PI / response;
    const qreal zeta = std::clamp(dampingFraction, 0.01, 0.999);
    const qreal damped = omega * std::sqrt(1 - zeta * zeta);
    const qreal decay = std::exp(-zeta * omega * t);
    return 1 - decay * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}

} // namespace FortunixScenery
