/*
 * Paints a statistics tile by hand, without child widgets. The setters only store what changed and
 * ask for a repaint; the paint event does all the layout. It first copies in the kept panel, then
 * draws the symbol, the value and the title over it, fitting the value's font to the width before
 * the text block is placed.
 */
#include "insights/StatCardView.h"

#include "insights/InsightsStyle.h"
#include "platform/SymbolIcon.h"
#include "ui/SerialPaint.h"

#include <QPainter>
#include <QPainterPath>

using InsightsStyle::withAlpha;

StatCardView::StatCardView(const QString& title, const QString& value, const QString& icon,
                           const QColor& accentColor, QWidget* parent)
    : QWidget(parent), m_title(title), m_value(value), m_icon(icon), m_accentColor(accentColor) {
    setObjectName(QStringLiteral("StatCardView"));
    setFixedSize(130, 80);
    setAccessibleName(title);
}

void StatCardView::setValue(const QString& value) {
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void StatCardView::setAccentColor(const QColor& color) {
    m_accentColor = color;
    update();
}

void StatCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card itself is the same for every card of a size and colour: made once, then copied.
    SerialPaint::drawKept(&painter, rect(),
                          QStringLiteral("qn-stat-card:%1").arg(m_accentColor.rgba(), 0, 16),
                          [&](QPainter& card) {
                              // Draw only what follows from size and accent colour here, because
                              // the picture is reused for other cards; symbol and texts differ per
                              // card and stay outside.
                              card.setRenderHint(QPainter::Antialiasing);
                              // Half a pixel in, the 1-wide outline covers whole pixels: at 130
                              // wide its left edge is centred on 0.5 and spans 0 to 1.
                              const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
                              QPainterPath outline;
                              outline.addRoundedRect(frame, 12, 12);
                              // A soft shadow below, in the accent colour.
                              card.fillPath(outline.translated(0, 2), withAlpha(m_accentColor, 0.08));
                              // This opaque fill has to follow the shadow, so that the shadow
                              // shows only where it sticks out from under the card.
                              card.fillPath(outline, QColor(0x12, 0x12, 0x15));
                              card.fillPath(outline, withAlpha(Qt::white, 0.05));
                              card.setPen(QPen(withAlpha(m_accentColor, 0.3), 1));
                              card.drawPath(outline);
                          });

    const qreal left = 10;
    const qreal width = this->width() - 20;
    painter.drawPixmap(QPointF(left, 10), SymbolIcon::pixmap(m_icon, 12, m_accentColor));

    QFont valueFont = font();
    valueFont.setPixelSize(16);
    valueFont.setBold(true);
    // Shrinks down to 75 % before the text is cut.
    for (int size = 16; size >= 12; --size) {
        valueFont.setPixelSize(size);
        // If no size fits, the loop ends with the font at 12 and the elision below cuts the value.
        if (QFontMetricsF(valueFont).horizontalAdvance(m_value) <= width)
            break;
    }
    QFont titleFont = font();
    titleFont.setPixelSize(10);
    titleFont.setWeight(QFont::Medium);
    const QFontMetricsF valueMetrics(valueFont);
    const QFontMetricsF titleMetrics(titleFont);
    const qreal textHeight = valueMetrics.height() + 2 + titleMetrics.height();
    // Centres the text block between the symbol and the bottom margin. At height 80, 28 are taken
    // above and 10 below, leaving 42; a block 34 high gets 4 over it and starts at 32.
    const qreal top = 10 + 12 + 6 + (height() - 10 - 12 - 6 - 10 - textHeight) / 2;
    painter.setFont(valueFont);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(left, top, width, valueMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     valueMetrics.elidedText(m_value, Qt::ElideRight, width));
    painter.setFont(titleFont);
    painter.setPen(withAlpha(Qt::white, 0.6));
    painter.drawText(QRectF(left, top + valueMetrics.height() + 2, width, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_title, Qt::ElideRight, width));
}
