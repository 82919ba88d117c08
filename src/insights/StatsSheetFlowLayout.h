#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

// The statistics sheet's wrapping of tag chips into left-aligned rows, tops aligned. Every chip
// keeps its ideal size: one that does not fit is moved to the next row, never shrunk, and runs
// past the right edge when it is wider than the whole width. Measuring and placing apply the
// same wrap test to every chip, the first of a row included, with a strict greater-than (a chip
// that ends exactly at the edge stays in its row).
struct StatsSheetFlowLayout {
    qreal spacing = 8;

    // The size the chips need within `width`; an open width (none) measures one row and
    // reports an infinite width.
    QSizeF sizeThatFits(std::optional<qreal> width, const std::vector<QSizeF>& subviews) const;
    // The top-left corner of each chip within `bounds`.
    std::vector<QPointF> placeSubviews(const QRectF& bounds, const std::vector<QSizeF>& subviews) const;
};
