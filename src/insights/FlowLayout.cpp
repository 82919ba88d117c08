/*
 * Breaks a run of item sizes into rows, once to measure their height and once to place them.
 * Placement first collects the rows as index ranges, since a row's width and height must be known
 * before its items can be aligned.
 */
#include "insights/FlowLayout.h"

#include <algorithm>
#include <limits>

QSizeF FlowLayout::sizeThatFits(std::optional<qreal> width, const std::vector<QSizeF>& subviews) const {
    // Without a width everything stays on one row, and the returned width is infinite too.
    const qreal available = width.value_or(std::numeric_limits<qreal>::infinity());
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    for (const QSizeF& size : subviews) {
        // `x` already holds the spacing after the previous item: with spacing 8, widths 50 and 40
        // need 58 + 40 = 98.
        if (x + size.width() > available) {
            y += rowHeight + spacing;
            x = size.width() + spacing;
            rowHeight = size.height();
        } else {
            x += size.width() + spacing;
            rowHeight = std::max(rowHeight, size.height());
        }
    }
    return {available, y + rowHeight};
}

std::vector<QPointF> FlowLayout::placeSubviews(const QRectF& bounds,
                                               const std::vector<QSizeF>& subviews) const {
    // Rows as [first, last) index ranges.
    std::vector<std::pair<size_t, size_t>> rows;
    size_t rowStart = 0;
    qreal x = 0;
    for (size_t i = 0; i < subviews.size(); ++i) {
        const qreal w = subviews[i].width();
        // The second test keeps every row non-empty, so the unsigned `last - first - 1` below
        // cannot wrap around.
        if (x + w > bounds.width() && i > rowStart) {
            rows.emplace_back(rowStart, i);
            rowStart = i;
            x = w + spacing;
        } else {
            x += w + spacing;
        }
    }
    if (rowStart < subviews.size())
        rows.emplace_back(rowStart, subviews.size());

    std::vector<QPointF> origins(subviews.size());
    qreal y = bounds.top();
    for (const auto& [first, last] : rows) {
        qreal rowWidth = 0;
        qreal rowHeight = 0;
        for (size_t i = first; i < last; ++i) {
            rowWidth += subviews[i].width();
            rowHeight = std::max(rowHeight, subviews[i].height());
        }
        rowWidth += static_cast<qreal>(last - first - 1) * spacing;
        qreal rowX = bounds.left();
        // A row 98 wide in 200 starts 51 in when centred, 102 when trailing.
        if (alignment == Alignment::center)
            rowX += (bounds.width() - rowWidth) * 0.5;
        else if (alignment == Alignment::trailing)
            rowX += bounds.width() - rowWidth;
        for (size_t i = first; i < last; ++i) {
            origins[i] = QPointF(rowX, y + (rowHeight - subviews[i].height()) * 0.5);
            rowX += subviews[i].width() + spacing;
        }
        y += rowHeight + spacing;
    }
    return origins;
}
