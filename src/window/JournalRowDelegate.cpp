/*
 * Draws a sidebar journal row from the roles of a JournalRowsModel and tells the view how tall
 * such a row is. Painting runs from the back forward: tint, keyboard frame, colour dot, count
 * badge, then the name. The badge comes before the name because its width decides how much room
 * the name has left. The delegate holds no state of its own, so what a row shows comes from the
 * model and the style option.
 */
#include "window/JournalRowDelegate.h"

#include "ui/ListViewSupport.h"
#include "ui/ShortName.h"
#include "window/JournalRowsModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int dotSide = 12;
constexpr int spacing = 10;
constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 4;

} // namespace

int JournalRowDelegate::paintBadge(QPainter* painter, const QString& text, const QFont& font, int right,
                                   int centerY, const QColor& textColor, const QColor& background) {
    // The capsule grows leftward from `right`: 6 pixels of padding on either side of the text and
    // 2 above and below. Corner radii of half the height make its ends semicircles.
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text) + 12;
    const int height = metrics.height() + 4;
    const QRectF capsule(right - width, centerY - height / 2.0, width, height);
    QPainterPath path;
    path.addRoundedRect(capsule, height / 2.0, height / 2.0);
    painter->fillPath(path, background);
    painter->setFont(font);
    painter->setPen(textColor);
    painter->drawText(capsule, Qt::AlignCenter, text);
    return width;
}

void JournalRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The view hands the same painter to other rows, so pen, brush, font and render hint are put
    // back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    const QColor text = option.palette.color(QPalette::WindowText);
    if (index.data(JournalRowsModel::HighlightedRole).toBool()) {
        QColor accent = option.palette.color(QPalette::Highlight);
        accent.setAlphaF(0.15f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect), 6, 6);
        painter->fillPath(path, accent);
    }
    if (option.state & QStyle::State_HasFocus) {
        // The row the keyboard frames (the list has the keyboard): Return opens it.
        QPen frame(option.palette.color(QPalette::Active, QPalette::Highlight), 2);
        painter->setPen(frame);
        painter->setBrush(Qt::NoBrush);
        // A 2-pixel pen straddles its path, so the inset of 1 keeps the whole frame inside the
        // row.
        painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 6, 6);
    }
    const int centerY = rect.center().y();
    int x = rect.left() + horizontalPadding;
    painter->setPen(Qt::NoPen);
    painter->setBrush(index.data(JournalRowsModel::ColorRole).value<QColor>());
    painter->drawEllipse(QRectF(x, centerY - dotSide / 2.0, dotSide, dotSide));
    x += dotSide + spacing;

    QColor badgeBackground = text;
    badgeBackground.setAlphaF(0.15f);
    // A count not known yet shows so, as the other rows' badges do.
    const QVariant count = index.data(JournalRowsModel::CountRole);
    const int badgeWidth =
        paintBadge(painter, count.isValid() ? QString::number(count.toInt()) : QStringLiteral("\u2014"),
                   ListViewSupport::badgeFont(option.font), rect.right() - horizontalPadding, centerY, text,
                   badgeBackground);

    const QFont headline = ListViewSupport::headlineFont(option.font);
    painter->setFont(headline);
    painter->setPen(text);
    // In a row from 0 to 199 with a badge 30 wide, x is 32 and the name gets 199 - 10 - 30 - 10 -
    // 32 = 117 pixels.
    const QRect nameRect(x, rect.top(), rect.right() - horizontalPadding - badgeWidth - spacing - x,
                         rect.height());
    // Measured with the headline font the painter now uses; another font would cut the name at the
    // wrong place.
    const QString name = QFontMetrics(headline).elidedText(
        ShortName::oneLine(index.data(Qt::DisplayRole).toString()), Qt::ElideRight, nameRect.width());
    painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft, name);
    painter->restore();
}

QSize JournalRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The dot sets the minimum: a headline 17 pixels high gives 17 + 8 + 4 = 29, one of 10 gives
    // 12 + 8 + 4 = 24.
    const int lineHeight =
        std::max(QFontMetrics(ListViewSupport::headlineFont(option.font)).height(), dotSide);
    return {200, lineHeight + 2 * verticalPadding + 4};
}
