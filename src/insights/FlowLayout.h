#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

// The tag cloud's wrapping of pills into rows, each row aligned leading, centred or trailing in
// the available width and its pills centred vertically in the row. A pill fits when the widths
// and spacings before it in its row plus its own width do not exceed the width (equal fits); a
// pill wider than the width stands alone on its row at its full width.
//
// Measuring wraps even before the first pill (its test ignores whether the row is empty), so a
// first pill wider than the width adds one spacing above the first row to the measured height.
struct FlowLayout {
    enum class Alignment { leading, center, trailing };

    qreal spacing = 8;
    Alignment alignment = Alignment::center;

    QSizeF sizeThatFits(std::optional<qreal> width, const std::vector<QSizeF>& subviews) const;
    // The top-left corner of each pill within `bounds`.
    std::vector<QPointF> placeSubviews(const QRectF& bounds, const std::vector<QSizeF>& subviews) const;
};
