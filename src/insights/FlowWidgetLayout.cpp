#include "insights/FlowWidgetLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

FlowWidgetLayout::FlowWidgetLayout(Rule rule, QWidget* parent) : QLayout(parent), m_rule(std::move(rule)) {
    setContentsMargins(0, 0, 0, 0);
}

FlowWidgetLayout::~FlowWidgetLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowWidgetLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int FlowWidgetLayout::count() const {
    return static_cast<int>(m_items.size());
}

QLayoutItem* FlowWidgetLayout::itemAt(int index) const {
    return m_items.value(index);
}

QLayoutItem* FlowWidgetLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowWidgetLayout::expandingDirections() const {
    return {};
}

bool FlowWidgetLayout::hasHeightForWidth() const {
    return true;
}

std::vector<QSizeF> FlowWidgetLayout::itemSizes(int width) const {
    // An item wider than the whole row (a tag of hundreds of characters) is narrowed to the row
    // and shortens its text: it never reaches past the host's edge.
    std::vector<QSizeF> sizes;
    sizes.reserve(m_items.size());
    for (QLayoutItem* item : m_items) {
        QSize size = item->sizeHint();
        if (width > 0)
            size.setWidth(std::min(size.width(), width));
        sizes.emplace_back(size);
    }
    return sizes;
}

int FlowWidgetLayout::heightForWidth(int width) const {
    const auto sizes = itemSizes(width);
    const qreal height =
        std::visit([&](const auto& rule) { return rule.sizeThatFits(qreal(width), sizes).height(); }, m_rule);
    return static_cast<int>(std::ceil(height));
}

QSize FlowWidgetLayout::minimumSize() const {
    // The height follows the width (heightForWidth): the least it ever needs is one row. A
    // minimum of one item per row would make the host that much taller at every width.
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : m_items) {
        width = std::max(width, item->sizeHint().width());
        height = std::max(height, item->sizeHint().height());
    }
    return {std::min(width, 120), height};
}

QSize FlowWidgetLayout::sizeHint() const {
    // One row as wide as all the items: the host narrows it to its width, the height follows.
    int width = 0;
    for (QLayoutItem* item : m_items)
        width += item->sizeHint().width();
    return {std::min(width, 400), heightForWidth(std::min(std::max(width, 1), 400))};
}

void FlowWidgetLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const auto sizes = itemSizes(rect.width());
    const QRectF bounds(rect);
    const auto origins =
        std::visit([&](const auto& rule) { return rule.placeSubviews(bounds, sizes); }, m_rule);
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(QRect(origins[i].toPoint(), sizes[i].toSize()));
}
