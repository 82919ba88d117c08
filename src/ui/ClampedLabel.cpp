/*
 * Breaks and paints the text itself instead of leaving that to QLabel. shownLines decides the
 * lines, and both heightForWidth and paintEvent use it, so the height asked for matches what is
 * drawn at that width. Nothing is cached: each call lays the text out again from the current text
 * and font.
 */
#include "ui/ClampedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// The widest a label asks to be: the page it is on decides beyond that.
constexpr int preferredMaximumWidth = 600;

} // namespace

// A limit below 1 is raised to 1, so the last-line test in shownLines always has a line to match.
ClampedLabel::ClampedLabel(int maximumLines, QWidget* parent)
    : QLabel(parent), m_maximumLines(std::max(1, maximumLines)) {
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList ClampedLabel::shownLines(int width) const {
    QStringList lines;
    const QString shown = text();
    if (shown.isEmpty() || width <= 0)
        return lines;
    const QFontMetricsF metrics(font());
    QTextLayout layout(shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With a limit of 2, the first pass stores a normal line; the second finds one line stored
        // and takes all remaining text. Collapsing whitespace first keeps line breaks in the
        // remainder out of that single line.
        if (lines.size() == m_maximumLines - 1) {
            // The last line allowed takes everything left, elided to the width.
            const QString rest = shown.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // A wrapped line's range includes the space it broke at, which would shift centred or
        // right-aligned text.
        lines << shown.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Empty text still takes one line. Rounding happens after multiplying: 3 lines at 14.4 make 43.2,
// so 44, plus margins.
int ClampedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int lines = std::max<qsizetype>(1, shownLines(width - margins.left() - margins.right()).size());
    return int(std::ceil(lines * QFontMetricsF(font()).lineSpacing())) + margins.top() + margins.bottom();
}

QSize ClampedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // The extra pixel keeps text that just fits from wrapping through rounding.
    const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
    const int width = std::min(natural, preferredMaximumWidth) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(QStringLiteral("MMMM")))) + margins.left() +
                margins.right(),
            int(std::ceil(metrics.lineSpacing())) + margins.top() + margins.bottom()};
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QStringList lines = shownLines(area.width());
    const qreal spacing = QFontMetricsF(font()).lineSpacing();
    const qreal total = lines.size() * spacing;
    qreal y = area.top();
    // Two lines of 15 in an area 60 high start 15 below its top.
    if (alignment() & Qt::AlignVCenter)
        y += (area.height() - total) / 2;
    else if (alignment() & Qt::AlignBottom)
        y += area.height() - total;
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    // Swaps left and right in right-to-left layouts.
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        painter.drawText(QRectF(area.left(), y, area.width(), spacing), int(horizontal | Qt::AlignVCenter),
                         line);
        y += spacing;
    }
}
