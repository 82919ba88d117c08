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

void paintLightRays(QPainter& painter, const QPointF& centre, qreal rotationDegrees, qreal opacity) {
    if (opacity <= 0)
        return;
    constexpr int rays = 16;
    constexpr qreal reach = 1200;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    painter.rotate(rotationDegrees);
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.setPen(Qt::NoPen);
    // The rays' light, faded out between 200 and 1000 points from the centre.
    QRadialGradient fade(QPointF(0, 0), 1000);
    const QColor light(255, 226, 160);
    fade.setColorAt(0.0, light);
    fade.setColorAt(0.2, light);
    QColor dimmer = light;
    dimmer.setAlphaF(0.8);
    fade.setColorAt(0.6, dimmer);
    QColor gone = light;
    gone.setAlphaF(0);
    fade.setColorAt(1.0, gone);
    painter.setBrush(fade);
    // Each ray is three nested, faint wedges: bright in its middle, soft at its edges.
    painter.setOpacity(0.4 * opacity * 0.45);
    for (const qreal share : {1.0, 0.6, 0.3}) {
        QPainterPath wedges;
        for (int i = 0; i < rays; ++i) {
            const qreal middle = i * 2 * M_PI / rays;
            // Wide and narrow rays alternate.
            const qreal half = share * (i % 2 == 0 ? 6.5 : 3.0) * M_PI / 180;
            wedges.moveTo(0, 0);
            wedges.lineTo(reach * std::cos(middle - half), reach * std::sin(middle - half));
            wedges.lineTo(reach * std::cos(middle + half), reach * std::sin(middle + half));
            wedges.closeSubpath();
        }
        painter.drawPath(wedges);
    }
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
