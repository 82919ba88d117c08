#pragma once

#include <QSize>

#include <algorithm>
#include <cmath>

// How large a decoded picture is wanted, and the sizes that follow from it. Header only: the
// decoder process (decoder/) fits its pictures by the same rule as the program.
namespace PictureBounds {

// The decode limit: the most one decode of one picture, PDF page or video frame may take, the
// decoder's own working memory included, in megabytes.
inline constexpr int decodeLimitMB = 256;
inline constexpr qint64 decodeLimitBytes = qint64(decodeLimitMB) * 1024 * 1024;

// `size` scaled to fit inside maxSide × maxSide, keeping its shape, never enlarged; at least 1 × 1.
inline QSize fittedSize(QSize size, int maxSide) {
    if (maxSide <= 0 || size.width() <= 0 || size.height() <= 0)
        return size;
    const double scale = std::min({1.0, double(maxSide) / size.width(), double(maxSide) / size.height()});
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

// `size` scaled so that its shorter side is `side`, keeping its shape, never enlarged; at least 1 × 1.
inline QSize coveringSize(QSize size, int side) {
    if (side <= 0 || size.width() <= 0 || size.height() <= 0)
        return size;
    const double scale = std::min(1.0, double(side) / std::min(size.width(), size.height()));
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

// Its longer side at most `maxSide` (0: no bound) and, with a `coverSide`, no larger than its
// shorter side needs to fill a square of `coverSide` pixels (a thumbnail drawn cropped to a
// square). Never enlarged.
struct Bounds {
    int maxSide = 0;
    int coverSide = 0;
    Bounds(int maxSide = 0, int coverSide = 0) : maxSide(maxSide), coverSide(coverSide) {} // NOLINT
    // The size a picture of `size` is decoded at, at least 1 × 1.
    QSize sizeFor(QSize size) const {
        const QSize fitted = fittedSize(size, maxSide);
        return coverSide > 0 ? coveringSize(fitted, coverSide) : fitted;
    }
};

} // namespace PictureBounds
