#pragma once

#include "insights/FlowLayout.h"
#include "insights/StatsSheetFlowLayout.h"

#include <QLayout>
#include <QList>

#include <variant>

// A QLayout that lays its items out by one of the two wrapping rules (the statistics sheet's
// left-aligned chips, or the tag cloud's aligned rows). Items keep their size hints, narrowed
// to the row when wider than it; the height follows the width.
class FlowWidgetLayout : public QLayout {
public:
    using Rule = std::variant<StatsSheetFlowLayout, FlowLayout>;

    explicit FlowWidgetLayout(Rule rule, QWidget* parent = nullptr);
    ~FlowWidgetLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The items' size hints, none wider than `width`.
    std::vector<QSizeF> itemSizes(int width) const;

    Rule m_rule;
    QList<QLayoutItem*> m_items;
};
