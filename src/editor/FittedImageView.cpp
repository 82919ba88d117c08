/*
 * Scales one picture into its widget and paints it centred, with an optional halo and rounded
 * corners. The setters store a value and ask for a repaint; those that alter the wanted size also
 * call updateGeometry, so that the layout asks sizeHint and heightForWidth again. The place of the
 * picture is not stored: imageRect works it out from the current widget size at each paint.
 */
#include "editor/FittedImageView.h"

#include <QPainter>
#include <QPainterPath>

FittedImageView::FittedImageView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void FittedImageView::setImage(const QImage& image) {
    m_image = image;
    m_pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    updateGeometry();
    update();
}

void FittedImageView::setCornerRadius(qreal radius) {
    m_cornerRadius = radius;
    update();
}

void FittedImageView::setShadow(const QColor& color, qreal radius, QPointF offset) {
    m_shadowColor = color;
    m_shadowRadius = radius;
    m_shadowOffset = offset;
    update();
}

void FittedImageView::setMaximumImageSize(QSize size) {
    m_maximum = size;
    updateGeometry();
    update();
}

void FittedImageView::setPadding(int padding) {
    m_padding = padding;
    updateGeometry();
    update();
}

QSize FittedImageView::contentSize() const {
    return m_image.size();
}

QRectF FittedImageView::imageRect() const {
    const QSize source = contentSize();
    if (source.isEmpty())
        return {};
    const QRectF area = QRectF(rect()).adjusted(m_padding, m_padding, -m_padding, -m_padding);
    // This can enlarge: a 400 x 200 picture in a free area of 1000 x 1000 becomes 1000 x 500
    // unless m_maximum is smaller. A layout that follows heightForWidth gives only 200 of height,
    // and the picture stays 400 x 200.
    QSizeF fitted = QSizeF(source).scaled(area.size().boundedTo(QSizeF(m_maximum)), Qt::KeepAspectRatio);
    return QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

QSize FittedImageView::sizeHint() const {
    const QSize source = contentSize();
    if (source.isEmpty())
        return {0, 0};
    // With a maximum of 488 x 600, a 1000 x 500 picture is bounded to 488 x 500 and then fitted to
    // 488 x 244.
    const QSize fitted = source.scaled(source.boundedTo(m_maximum), Qt::KeepAspectRatio);
    return fitted + QSize(2 * m_padding, 2 * m_padding);
}

int FittedImageView::heightForWidth(int width) const {
    const QSize source = contentSize();
    if (source.isEmpty())
        return 0;
    // Padding wider than the widget would leave a negative width to scale into.
    const int available = std::max(1, width - 2 * m_padding);
    QSizeF fitted = QSizeF(source).scaled(QSizeF(std::min(available, m_maximum.width()), m_maximum.height()),
                                          Qt::KeepAspectRatio);
    // Never enlarged past the picture's own size.
    if (fitted.width() > source.width())
        fitted = source;
    return int(std::ceil(fitted.height())) + 2 * m_padding;
}

void FittedImageView::paintEvent(QPaintEvent*) {
    const QRectF target = imageRect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(target, m_cornerRadius, m_cornerRadius);
    if (m_shadowColor.alpha() > 0 && m_shadowRadius > 0) {
        // A soft shadow from a few widening, fading outlines: cheap and good enough at this size.
        const int steps = 6;
        // The widest outline comes first, each with a sixth of the alpha. All six overlap next to
        // the picture and only the widest reaches the rim, so the shadow fades outwards. A radius
        // of 6 grows them by 6, 5, 4, 3, 2 and 1.
        for (int i = steps; i >= 1; --i) {
            QColor c = m_shadowColor;
            c.setAlphaF(m_shadowColor.alphaF() / steps);
            const qreal grow = m_shadowRadius * i / steps;
            QPainterPath halo;
            halo.addRoundedRect(target.translated(m_shadowOffset).adjusted(-grow, -grow, grow, grow),
                                m_cornerRadius + grow, m_cornerRadius + grow);
            painter.fillPath(halo, c);
        }
    }
    if (m_cornerRadius > 0)
        painter.setClipPath(shape);
    painter.drawPixmap(target, m_pixmap, QRectF(m_pixmap.rect()));
}
