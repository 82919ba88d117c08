#include "ui/EditorStyle.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal designBodyPoints = 13;

} // namespace

QFont EditorStyle::font(qreal designPoints, QFont::Weight weight) {
    QFont result = QGuiApplication::font();
    const qreal base = result.pointSizeF() > 0 ? result.pointSizeF() : 10;
    result.setPointSizeF(base * designPoints / designBodyPoints);
    result.setWeight(weight);
    return result;
}

qreal EditorStyle::scaled(qreal designPoints) {
    const QFont base = QGuiApplication::font();
    const qreal pixels = base.pixelSize() > 0 ? base.pixelSize() : base.pointSizeF() * 96.0 / 72.0;
    return designPoints * pixels / designBodyPoints;
}

QColor EditorStyle::accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor EditorStyle::primary(const QPalette& palette) {
    return palette.color(QPalette::Text);
}

QColor EditorStyle::secondary(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

QColor EditorStyle::tertiary(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::PlaceholderText), 0.6);
}

QColor EditorStyle::withAlpha(QColor color, qreal opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

void EditorStyle::paintCapsule(QPainter& painter, const QRectF& rect, const QColor& fill,
                               const QColor& outline, qreal outlineWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = rect.height() / 2;
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, radius, radius);
    }
    if (outline.isValid() && outline.alpha() > 0 && outlineWidth > 0) {
        const qreal inset = outlineWidth / 2;
        const QRectF line = rect.adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(outline, outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(line, line.height() / 2, line.height() / 2);
    }
    painter.restore();
}
