#pragma once

#include <QStyledItemDelegate>

// Paints one journal row of the sidebar: a 12-point colour dot, the name, a count capsule at the
// trailing edge, on a tinted background when the row is highlighted.
class JournalRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Draws a count capsule ending at `right`, centred on `centerY`; returns its width.
    static int paintBadge(QPainter* painter, const QString& text, const QFont& font, int right, int centerY,
                          const QColor& textColor, const QColor& background);
};
