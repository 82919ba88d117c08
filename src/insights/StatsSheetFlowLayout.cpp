/*
 * Measures and places wrapped chips in two separate walks that must keep the same wrap rule and
 * spacing, or the measured height no longer matches the rows placed.
 */
#include "insights/StatsSheetFlowLayout.h"

#include <algorithm>
#include <limits>

QSizeF StatsSheetFlowLayout::sizeThatFits(std::optional<qreal> width,
                                          const std::vector<QSizeF>& subviews) const {
    const qreal available = width.value_or(std::numeric_limits<qreal>::infinity());
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    for (const QSizeF& size : subviews) {
        // With 100 available, spacing 8 and chips 40, 40 and 30 wide, all 20 high, the third would
        // end at 126, so it wraps to y 28 and the height is 48.
        if (x + size.width() > available) {
            x = 0;
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return {available, y + rowHeight};
}

std::vector<QPointF> StatsSheetFlowLayout::placeSubviews(const QRectF& bounds,
                                                         const std::vector<QSizeF>& subviews) const {
    std::vector<QPointF> origins;
    origins.reserve(subviews.size());
    qreal x = bounds.left();
    qreal y = bounds.top();
    qreal rowHeight = 0;
    for (const QSizeF& size : subviews) {
        if (x + size.width() > bounds.right()) {
            x = bounds.left();
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        origins.emplace_back(x, y);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return origins;
}
