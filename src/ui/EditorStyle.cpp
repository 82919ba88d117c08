/*
 * Turns design sizes into fonts and pixel lengths for the current desktop, takes the named text
 * colours from a palette, and finds text colours that stand out from a background. Both size
 * functions read the application font again on every call, so a changed font takes effect at the
 * next call. The contrast search rests on the luminance and mixing helpers in the middle of the
 * code; nothing is stored between calls.
 */
#include "ui/EditorStyle.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr qreal designBodyPoints = 13;

} // namespace

QFont EditorStyle::font(qreal designPoints, QFont::Weight weight) {
    QFont result = QGuiApplication::font();
    // A font whose size was set in pixels reports a point size of -1, so 10 stands in. With a base
    // of 10, 13 design points give 10 and 26 give 20.
    const qreal base = result.pointSizeF() > 0 ? result.pointSizeF() : 10;
    result.setPointSizeF(base * designPoints / designBodyPoints);
    result.setWeight(weight);
    return result;
}

qreal EditorStyle::scaled(qreal designPoints) {
    const QFont base = QGuiApplication::font();
    // The pixel size is -1 for a font set in points, which is then converted at 96 dots per inch:
    // 9.75 points become 13 pixels.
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
    // Scales the alpha the colour already has instead of replacing it: 0.5 with an opacity of 0.6
    // gives 0.3.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

namespace {

qreal relativeLuminance(const QColor& color) {
    // Undoes the sRGB curve, because the weights below hold for linear light only.
    const auto channel = [](qreal value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// An amount of 0 gives `from` and 1 gives `to`. Alpha is left out, so the result is opaque.
QColor mix(const QColor& from, const QColor& to, qreal amount) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

} // namespace

qreal EditorStyle::contrastRatio(const QColor& a, const QColor& b) {
    const qreal la = relativeLuminance(a);
    const qreal lb = relativeLuminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter. Adding 0.05
    // keeps the divisor above zero: white and black give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor EditorStyle::readableOn(const QColor& color, const QColor& background, const QColor& ink,
                               qreal minimumRatio) {
    QColor opaqueBackground = background.toRgb();
    opaqueBackground.setAlphaF(1);
    // Luminance ignores alpha, so translucent colours are flattened first: black at alpha 0.5 over
    // white is measured as mid grey.
    const QColor laid = mix(opaqueBackground, color, color.alphaF());
    const QColor opaqueInk = mix(opaqueBackground, ink, ink.alphaF());
    if (contrastRatio(laid, opaqueBackground) >= minimumRatio)
        return laid;
    // The smallest step toward the ink that is readable (the ink itself when nothing less is).
    for (int step = 1; step <= 20; ++step) {
        const QColor candidate = mix(laid, opaqueInk, step / 20.0);
        if (contrastRatio(candidate, opaqueBackground) >= minimumRatio)
            return candidate;
    }
    return opaqueInk;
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
        // A pen is centred on its path, so moving the path in by half the width keeps the stroke
        // inside `rect`.
        const qreal inset = outlineWidth / 2;
        const QRectF line = rect.adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(outline, outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(line, line.height() / 2, line.height() / 2);
    }
    painter.restore();
}
