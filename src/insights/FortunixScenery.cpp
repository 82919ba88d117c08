/*
 * Renders SVG pictures, soft glows and turning light rays into images. A glow is a shape's
 * silhouette filled with one colour and blurred by scaling. The rays are computed on a coarse
 * layer, a strength per layer pixel, which is then enlarged and blended over the background.
 * Whatever depends only on size, centre and pixel ratio is tabulated once, so turning the rays
 * costs just the layer and the blend.
 */
#include "insights/FortunixScenery.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>

// Stays outside the namespaces because Q_INIT_RESOURCE must not be used inside one.
static void registerFortunixResources() {
    // The pictures live in a static library: its resources must be registered by hand.
    static const bool done = [] {
        Q_INIT_RESOURCE(fortunix);
        return true;
    }();
    (void)done;
}

namespace {

// The cache owns the renderers and keeps them until the program ends; callers just borrow the
// pointer.
QSvgRenderer* renderer(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(name);
    if (found == renderers.end()) {
        registerFortunixResources();
        auto svg =
            std::make_shared<QSvgRenderer>(QStringLiteral(":/fortunix/") + name + QStringLiteral(".svg"));
        // A picture that fails to load is stored as null, so later calls return null without
        // trying again.
        found = renderers.insert(name, svg->isValid() ? svg : nullptr);
    }
    return found->get();
}

// A cheap blur: the image shrunk and enlarged again with smooth scaling, twice.
QImage soften(const QImage& image, int radius) {
    // The larger the radius, the smaller the middle image: 30 shrinks by 10, and anything below 9
    // by 2. The lower bounds of 1 keep a thin image from vanishing.
    const int factor = std::max(2, radius / 3);
    QImage small = image.scaled(std::max(1, image.width() / factor), std::max(1, image.height() / factor),
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The last size is read before the assignment, so it is the one before halving: 100 pixels at
    // factor 10 go to 10, 5, 10 and back to 100.
    small = small
                .scaled(std::max(1, small.width() / 2), std::max(1, small.height() / 2),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return small.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

namespace FortunixScenery {

QImage picture(const QString& name, const QSize& size) {
    QSvgRenderer* svg = renderer(name);
    if (!svg || size.isEmpty())
        return QImage();
    // The result can be smaller than asked for: a 200 × 100 picture in a 100 × 100 box gives 100 ×
    // 50.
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
    // A square ratio stands in for a picture without a usable size, which also avoids dividing by
    // zero.
    if (!svg || svg->defaultSize().isEmpty())
        return 1;
    return qreal(svg->defaultSize().width()) / qreal(svg->defaultSize().height());
}

QImage glow(const QImage& shape, const QColor& color, int radius) {
    if (shape.isNull())
        return QImage();
    // The margin gives the blur room to spread, so the result is larger than the shape by `radius`
    // on each side and must be drawn that far up and left.
    QImage canvas(shape.size() + QSize(2 * radius, 2 * radius), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage(radius, radius, shape);
    // Keeps the shape's opacity but replaces its colours with `color`, whose own alpha thins the
    // glow.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(canvas.rect(), color);
    painter.end();
    return soften(canvas, radius);
}

// Size, corner and radius are in points and `scale` turns them into pixels. Black is arbitrary, as
// glow() uses only the opacity.
QImage roundedGlow(const QSizeF& size, qreal cornerRadius, const QColor& color, int radius, qreal scale) {
    const QSize pixels = (size * scale).toSize();
    QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), cornerRadius * scale,
                            cornerRadius * scale);
    painter.end();
    return glow(shape, color, int(radius * scale));
}

namespace {

// Must stay even: the angle jumps from 8 to −8 spacings at the left, and wide and narrow rays
// match there only if both numbers have the same parity.
constexpr int rayCount = 16;
constexpr qreal layerShrink = 4; // points per layer pixel
// The rays' colour and the share of the scene they lighten at full opacity.
constexpr int rayRed = 255, rayGreen = 226, rayBlue = 160;
constexpr qreal rayAlpha = 115 / 255.0;
constexpr qreal rayStrength = 0.4;
// Fixed-point 1 for the layer, 2^12. Two interpolations with shares out of 256 raise it to 2^28,
// which still fits an int.
constexpr int layerOne = 4096;

// The fade over the distance from the centre: full to 200 points, 0.8 at 600, gone at 1000.
qreal fadeAt(qreal points) {
    // The pieces meet at their ends: 400 points give 0.9, 600 give 0.8 from either side, 800 give
    // 0.4.
    const qreal t = points / 1000;
    if (t <= 0.2)
        return 1;
    if (t <= 0.6)
        return 1 - 0.2 * (t - 0.2) / 0.4;
    if (t < 1)
        return 0.8 * (1 - t) / 0.4;
    return 0;
}

// Where each of `frame` pixels samples a layer of `layer` pixels stretched over it (pixel centres
// on pixel centres, edges clamped): the layer pixel before it and the share of the next.
void sampling(int frame, int layer, std::vector<int>& before, std::vector<int>& share) {
    before.resize(size_t(frame));
    share.resize(size_t(frame));
    const qreal step = qreal(layer) / frame;
    for (int i = 0; i < frame; ++i) {
        // With 8 frame pixels over 2 layer pixels, pixel 4 lies at 4.5 × 0.25 − 0.5 = 0.625:
        // before 0, share 160. Pixel 0 would lie at −0.375 and is clamped to 0.
        const qreal at = std::clamp((i + 0.5) * step - 0.5, 0.0, qreal(layer - 1));
        const int first = std::min(int(at), layer - 1);
        before[size_t(i)] = first;
        // The last layer pixel has no next one; its share of 0 tells composeFrame() not to read
        // beyond it.
        share[size_t(i)] = first + 1 < layer ? int(std::lround((at - first) * 256)) : 0;
    }
}

} // namespace

// Reads m_layerSize and m_centre, so paint() must set both first.
void LightRays::prepare(const QSize& pixels, qreal dpr) {
    m_pixels = pixels;
    const QSizeF points = QSizeF(pixels) / dpr;
    const int width = m_layerSize.width();
    const int height = m_layerSize.height();
    // The layer size was rounded up, so a layer pixel may cover slightly less than 4 points, and
    // differently on each axis.
    const qreal pointsPerPixelX = points.width() / width;
    const qreal pointsPerPixelY = points.height() / height;
    const size_t count = size_t(width) * size_t(height);
    m_spacing.resize(count);
    m_radius.resize(count);
    m_fade.resize(count);
    m_layer.assign(count, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const qreal dx = (x + 0.5) * pointsPerPixelX - m_centre.x();
            const qreal dy = (y + 0.5) * pointsPerPixelY - m_centre.y();
            const qreal distance = std::hypot(dx, dy);
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            // The angle counted in ray spacings: a quarter turn is 4. Rotating the rays is then
            // one subtraction per pixel.
            m_spacing[i] = float(std::atan2(dy, dx) * rayCount / (2 * M_PI));
            // In layer pixels, so that paintLayer() can soften the edges over one layer pixel.
            m_radius[i] = float(distance / std::max(pointsPerPixelX, pointsPerPixelY));
            m_fade[i] = float(fadeAt(distance));
        }
    }
    sampling(pixels.width(), width, m_column, m_columnShare);
    sampling(pixels.height(), height, m_row, m_rowShare);
    m_frame = QImage(pixels, QImage::Format_RGB32);
    m_frame.setDevicePixelRatio(dpr);
}

void LightRays::paintLayer(qreal rotationDegrees, qreal strength) {
    // Each ray is three nested, faint wedges (1, 0.6 and 0.3 of its width) laid over each other:
    // bright in its middle, soft at its edges. Wide (6.5°) and narrow (3°) rays alternate. A
    // wedge covers a pixel by the pixel's distance inside its edge (antialiased).
    constexpr float radiansPerSpacing = float(2 * M_PI / rayCount);
    // One spacing is 360 / 16 = 22.5°, so turning by 22.5° gives 1.
    const float turn = float(rotationDegrees * rayCount / 360.0);
    const float wide = float(6.5 * M_PI / 180);
    const float narrow = float(3.0 * M_PI / 180);
    const float alpha = float(rayAlpha);
    const float scale = float(strength * layerOne);
    for (size_t i = 0; i < m_layer.size(); ++i) {
        const float fade = m_fade[i];
        // Beyond the fade no ray shows, and the trigonometry is skipped.
        if (fade <= 0) {
            m_layer[i] = 0;
            continue;
        }
        const float spacing = m_spacing[i] - turn;
        const float nearest = std::nearbyint(spacing);
        // Looking at the nearest ray is enough: the widest reaches 6.5° from its middle, and its
        // neighbour's territory begins at 11.25°.
        const float offset = std::abs(spacing - nearest) * radiansPerSpacing;
        const float half = (int(nearest) & 1) == 0 ? wide : narrow;
        const float radius = m_radius[i];
        float clear = 1;
        for (const float share : {1.0f, 0.6f, 0.3f}) {
            // Radius times sine is the distance to the wedge's edge, negative outside it. The
            // added 0.5 gives a pixel centred on the edge half coverage.
            const float inside = radius * std::sin(share * half - offset) + 0.5f;
            if (inside <= 0)
                break; // the narrower wedges miss it too
            // Each wedge lets through 1 − 0.451 of the light, so all three cover 1 − 0.549³, about
            // 0.835.
            clear *= 1 - alpha * std::min(inside, 1.0f);
        }
        // At most about 0.835 × 0.4 × 4096 = 1367, well within 16 bits.
        m_layer[i] = quint16(std::lround((1 - clear) * fade * scale));
    }
}

void LightRays::composeFrame(const QImage& background) {
    // Screen blend of the enlarged layer over the background, per channel:
    // out = back + ray · (255 − back), the ray's share being its colour times its strength.
    const int width = m_pixels.width();
    const int layerWidth = m_layerSize.width();
    // One layer row interpolated downwards, once per frame row; the inner loop then only
    // interpolates sideways.
    std::vector<int> row(static_cast<size_t>(layerWidth));
    for (int y = 0; y < m_pixels.height(); ++y) {
        const quint16* top = m_layer.data() + size_t(m_row[size_t(y)]) * size_t(layerWidth);
        const int downShare = m_rowShare[size_t(y)];
        // With a share of 0 the row below is not touched, as after the last row there is none.
        const quint16* bottom = downShare > 0 ? top + layerWidth : top;
        for (int x = 0; x < layerWidth; ++x)
            row[size_t(x)] = top[x] * (256 - downShare) + bottom[x] * downShare; // 0 to 2^20
        const auto* back = reinterpret_cast<const QRgb*>(background.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(m_frame.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int first = m_column[size_t(x)];
            const int rightShare = m_columnShare[size_t(x)];
            const int left = row[size_t(first)];
            const int right = rightShare > 0 ? row[size_t(first) + 1] : left;
            // Drops the scale from 2^28 to 2^16, where 65536 would be full strength.
            const int ray = (left * (256 - rightShare) + right * rightShare) >> 12; // 0 to 2^16
            if (ray == 0) {
                out[x] = back[x];
                continue;
            }
            const QRgb b = back[x];
            const int red = qRed(b), green = qGreen(b), blue = qBlue(b);
            const int redShare = (ray * rayRed) >> 8, greenShare = (ray * rayGreen) >> 8,
                      blueShare = (ray * rayBlue) >> 8;
            // Adding 32768 rounds to nearest: a channel of 100 with share 16384 gains 155 / 4 =
            // 38.75, so 39. Shares stay below 65536, so no channel passes 255.
            out[x] = qRgb(red + (((255 - red) * redShare + 32768) >> 16),
                          green + (((255 - green) * greenShare + 32768) >> 16),
                          blue + (((255 - blue) * blueShare + 32768) >> 16));
        }
    }
}

void LightRays::paint(QPainter& painter, const QImage& background, const QPointF& centre,
                      qreal rotationDegrees, qreal opacity) {
    // composeFrame() reads the pixels as 32-bit RGB, so a background in another format is drawn
    // without rays.
    if (opacity <= 0 || background.isNull() || background.format() != QImage::Format_RGB32) {
        painter.drawImage(QPointF(0, 0), background);
        return;
    }
    const qreal dpr = background.devicePixelRatio();
    const QSizeF points = QSizeF(background.size()) / dpr;
    // Sized in points, so a denser screen does not enlarge the layer.
    const QSize layerSize(std::max(1, int(std::ceil(points.width() / layerShrink))),
                          std::max(1, int(std::ceil(points.height() / layerShrink))));
    // Rotation and opacity are not compared: they change only the layer, which is repainted on
    // each call.
    if (background.size() != m_pixels || layerSize != m_layerSize || centre != m_centre ||
        m_frame.devicePixelRatio() != dpr) {
        m_layerSize = layerSize;
        m_centre = centre;
        prepare(background.size(), dpr);
    }
    paintLayer(rotationDegrees, rayStrength * std::min<qreal>(opacity, 1));
    composeFrame(background);
    painter.drawImage(QPointF(0, 0), m_frame);
}

} // namespace FortunixScenery
