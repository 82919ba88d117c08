#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QPainter;
class QRectF;

// The editor's shared look: type sizes given in the points of the original design (where the
// body text is 13), scaled to this desktop's own font size, and the few named colours.
namespace EditorStyle {

// The application font at `designPoints` (13 = body), with the weight.
QFont font(qreal designPoints, QFont::Weight weight = QFont::Normal);
// Text styles by name.
inline QFont body() {
    return font(13);
}
inline QFont caption(QFont::Weight weight = QFont::Normal) {
    return font(10, weight);
}
inline QFont caption2(QFont::Weight weight = QFont::Normal) {
    return font(9, weight);
}
inline QFont subheadline() {
    return font(11);
}
// Design points to pixels at this desktop's scale (13 design points = the body font's height).
qreal scaled(qreal designPoints);

QColor accent(const QPalette& palette);
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor withAlpha(QColor color, qreal opacity);
// The contrast ratio of two opaque colours (1 to 21), as the accessibility guidelines measure it.
qreal contrastRatio(const QColor& a, const QColor& b);
// `color` laid over `background`, then moved toward `ink` just far enough that it reaches
// `minimumRatio` against the background: a muted text that stays readable on any palette.
QColor readableOn(const QColor& color, const QColor& background, const QColor& ink, qreal minimumRatio = 4.5);

// The system's named colours.
inline QColor green() {
    return QColor(0x34, 0xC7, 0x59);
}
inline QColor mint() {
    return QColor(0x00, 0xC7, 0xBE);
}
inline QColor yellow() {
    return QColor(0xFF, 0xCC, 0x00);
}
inline QColor orange() {
    return QColor(0xFF, 0x95, 0x00);
}
inline QColor red() {
    return QColor(0xFF, 0x3B, 0x30);
}

// The small controls' capsule: filled, optionally outlined.
void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& outline = QColor(),
                  qreal outlineWidth = 0);

} // namespace EditorStyle
