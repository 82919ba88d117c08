/*
 * Draws a trash row in layers: the style's background, then the title with an optional journal
 * line, then the Restore label at the right. paint takes the label's place from restoreButtonRect,
 * so a click test agrees with the drawing as long as it passes the same row rectangle and font.
 * sizeHint repeats the height sum of paint and must change with it.
 */
#include "window/TrashRowDelegate.h"

#include "window/TrashEntriesModel.h"

#include "ui/ListViewSupport.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 4;

QFont buttonFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.9);
    font.setWeight(QFont::Medium);
    return font;
}

QString restoreText() {
    return TrashRowDelegate::tr("Restore");
}

} // namespace

// QRect::right() is the last pixel inside the row. For a row at 0 that is 300 wide and a label of
// 50, the width is 62 and the left edge 299 - 12 - 62 = 225.
QRect TrashRowDelegate::restoreButtonRect(const QRect& rowRect, const QFont& font) {
    const QFontMetrics metrics(buttonFont(font));
    const int width = metrics.horizontalAdvance(restoreText()) + 12;
    const int height = metrics.height() + 6;
    return {rowRect.right() - horizontalPadding - width, rowRect.center().y() - height / 2, width, height};
}

void TrashRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption fills in the title, so the text is cleared after it; otherwise the style
    // would draw the title under the one painted below.
    background.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QRect button = restoreButtonRect(option.rect, option.font);
    // The width stops the text 8 pixels before the button: with the button at 225 and the row at
    // 0, 205 pixels from 12 end at 217.
    const QRect textRect(option.rect.left() + horizontalPadding, option.rect.top() + verticalPadding,
                         button.left() - 8 - option.rect.left() - horizontalPadding,
                         option.rect.height() - 2 * verticalPadding);

    const QFont headline = ListViewSupport::headlineFont(option.font);
    const QFontMetrics headlineMetrics(headline);
    const QString journalLine = index.data(TrashEntriesModel::JournalLineRole).toString();
    const QFont caption = ListViewSupport::caption2Font(option.font);
    const int blockHeight =
        headlineMetrics.height() + (journalLine.isEmpty() ? 0 : 2 + QFontMetrics(caption).height());
    int y = textRect.top() + (textRect.height() - blockHeight) / 2;
    painter->setFont(headline);
    painter->setPen(text);
    painter->drawText(
        QRect(textRect.left(), y, textRect.width(), headlineMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        headlineMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
    if (!journalLine.isEmpty()) {
        y += headlineMetrics.height() + 2;
        painter->setFont(caption);
        QColor secondary = text;
        secondary.setAlphaF(0.6f);
        painter->setPen(secondary);
        painter->drawText(QRect(textRect.left(), y, textRect.width(), QFontMetrics(caption).height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(caption).elidedText(journalLine, Qt::ElideRight, textRect.width()));
    }
    painter->setFont(buttonFont(option.font));
    painter->setPen(selected ? text : option.palette.color(QPalette::Link));
    painter->drawText(button, Qt::AlignCenter, restoreText());
    painter->restore();
}

QSize TrashRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int height = QFontMetrics(ListViewSupport::headlineFont(option.font)).height();
    if (!index.data(TrashEntriesModel::JournalLineRole).toString().isEmpty())
        height += 2 + QFontMetrics(ListViewSupport::caption2Font(option.font)).height();
    // With line heights of 18 and 14 the hint is 34 + 8 + 8 = 50; the last 8 leave 4 pixels above
    // and below the centred text block.
    return {240, height + 2 * verticalPadding + 8};
}
