#pragma once

#include <QStyledItemDelegate>

// Paints the audit list: section headers (an 8-point colour dot and the journal's name) and
// entry rows (the title on one line, the date below in a small secondary font).
class AuditRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
