/*
 * Renders a named symbol as a tinted square icon by drawing one text glyph on a transparent
 * pixmap.
 */
#include "window/WindowSymbols.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace {

// A glyph for each symbol name, drawn from the bundled font.
QString glyph(const QString& symbolName) {
    // Built on the first call and reused; a name without an entry yields the bullet, so the icon
    // is not left blank.
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("⚒")},
        {QStringLiteral("tag"), QStringLiteral("⌑")},
        {QStringLiteral("arrow.counterclockwise.icloud"), QStringLiteral("↺")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("⤓")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("⤒")},
        {QStringLiteral("plus.circle"), QStringLiteral("⊕")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("↻")},
        {QStringLiteral("chart.bar.fill"), QStringLiteral("▇")},
        {QStringLiteral("square.grid.3x3.fill"), QStringLiteral("▦")},
        {QStringLiteral("sparkles"), QStringLiteral("✦")},
        {QStringLiteral("photo"), QStringLiteral("▣")},
        {QStringLiteral("doc.text"), QStringLiteral("≣")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("?")},
        {QStringLiteral("arrow.triangle.merge"), QStringLiteral("⤨")},
        {QStringLiteral("trash"), QStringLiteral("🗑")},
        {QStringLiteral("chevron.up.chevron.down"), QStringLiteral("⇕")},
    };
    return glyphs.value(symbolName, QStringLiteral("•"));
}

} // namespace

namespace WindowSymbols {

QIcon icon(const QString& symbolName, const QColor& color, int pointSize) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const int side = pointSize + 4;
    // The pixmap is sized in device pixels while the drawing below uses logical ones. At pointSize
    // 14 and ratio 2, side is 18, the pixmap is 36 by 36, and the rectangle of 18 by 18 fills it;
    // without setDevicePixelRatio the glyph would sit in the top left quarter.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, glyph(symbolName));
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace WindowSymbols
