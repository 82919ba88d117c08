/*
 * Draws the two row kinds of the audit list, chosen by the model's header role, and reports their
 * heights. Painting and size hint use the same fonts, padding and line gap, so a change to one
 * needs the same change in the other, or text gets cut off.
 */
#include "window/AuditRowDelegate.h"

#include "window/AuditEntriesModel.h"

#include "ui/ListViewSupport.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 4;

} // namespace

void AuditRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Text and dot keep to this inset area, while an entry's background fills the whole of
    // `option.rect`.
    const QRect rect =
        option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    if (index.data(AuditEntriesModel::IsHeaderRole).toBool()) {
        const QFont font = ListViewSupport::headlineFont(option.font);
        const int dot = 8;
        painter->setPen(Qt::NoPen);
        painter->setBrush(index.data(AuditEntriesModel::ColorRole).value<QColor>());
        // Half the dot's size is taken off the centre line, so the 8-pixel dot starts 4 pixels
        // above it.
        painter->drawEllipse(QRectF(rect.left(), rect.center().y() - dot / 2.0, dot, dot));
        painter->setFont(font);
        QColor secondary = option.palette.color(QPalette::Text);
        secondary.setAlphaF(0.7f);
        painter->setPen(secondary);
        // The name starts 14 pixels into the padded area: 8 for the dot and 6 for the gap. Eliding
        // uses this reduced width.
        const QRect text = rect.adjusted(dot + 6, 0, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, text.width()));
        // The header branch leaves early, so it has to balance the `save` itself.
        painter->restore();
        return;
    }
    QStyleOptionViewItem background = option;
    // Fills in the row's text from the model. It is cleared next, so that the style draws only the
    // background and selection, and the title isn't painted twice.
    initStyleOption(&background, index);
    background.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QFont headline = ListViewSupport::headlineFont(option.font);
    const QFontMetrics headlineMetrics(headline);
    painter->setFont(headline);
    painter->setPen(text);
    painter->drawText(
        QRect(rect.left(), rect.top(), rect.width(), headlineMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        headlineMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, rect.width()));
    const QFont caption = ListViewSupport::caption2Font(option.font);
    // Derived from the title's colour, so the date also follows the highlight when the row is
    // selected.
    QColor secondary = text;
    secondary.setAlphaF(0.6f);
    painter->setFont(caption);
    painter->setPen(secondary);
    painter->drawText(QRect(rect.left(), rect.top() + headlineMetrics.height() + 2, rect.width(),
                            QFontMetrics(caption).height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(AuditEntriesModel::DateTextRole).toString());
    painter->restore();
}

// With a headline 16 pixels high and a caption of 12, a header gets 16 + 8 + 6 = 30 and an entry
// 16 + 2 + 12 + 8 + 4 = 42. Inside the padding an entry then has 34 pixels for the 30 its two
// lines take.
QSize AuditRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int headline = QFontMetrics(ListViewSupport::headlineFont(option.font)).height();
    if (index.data(AuditEntriesModel::IsHeaderRole).toBool())
        return {240, headline + 2 * verticalPadding + 6};
    return {240, headline + 2 + QFontMetrics(ListViewSupport::caption2Font(option.font)).height() +
                     2 * verticalPadding + 4};
}
