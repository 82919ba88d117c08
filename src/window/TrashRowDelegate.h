#pragma once

#include <QStyledItemDelegate>

// Paints one row of the trash list: the title, the "From: " line and a borderless "Restore"
// button at the trailing edge (the list handles clicks on it).
class TrashRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the "Restore" button of a row lies.
    static QRect restoreButtonRect(const QRect& rowRect, const QFont& font);
};
