#include "platform/WrapAnywhereLabel.h"

#include "platform/LineBreaks.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

WrapAnywhereLabel::WrapAnywhereLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void WrapAnywhereLabel::setMaximumLines(int lines) {
    m_maximumLines = std::max(0, lines);
    updateGeometry();
    update();
}

void WrapAnywhereLabel::setPreferredWidth(int width) {
    m_preferredWidth = width;
    updateGeometry();
}

namespace {

// The text with each line break as the separator a text layout breaks its lines at: a layout
// takes "\n" for a character of the line, and a name with line breaks (one a sync brought) would
// otherwise show as one line, its breaks drawn over the lines below.
QString withLineSeparators(const QString& text) {
    return LineBreaks::replaced(text, QChar::LineSeparator);
}

} // namespace

QStringList WrapAnywhereLabel::shownLines(int width) const {
    QStringList lines;
    const QString shown = withLineSeparators(text());
    if (shown.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (m_maximumLines > 0 && lines.size() == m_maximumLines - 1) {
            // The last line allowed takes everything left, elided to the width.
            const QString rest = shown.mid(line.textStart()).simplified();
            lines << QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << shown.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int WrapAnywhereLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const qsizetype lines = shownLines(std::max(1, width - margins.left() - margins.right())).size();
    return int(std::ceil(lines * QFontMetricsF(font()).lineSpacing())) + margins.top() + margins.bottom();
}

QSize WrapAnywhereLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    qreal widest = 0;
    for (const QString& paragraph : withLineSeparators(text()).split(QChar::LineSeparator))
        widest = std::max(widest, QFontMetricsF(font()).horizontalAdvance(paragraph));
    const int natural = int(std::ceil(widest)) + 1;
    const int width = std::min(natural, m_preferredWidth) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrapAnywhereLabel::minimumSizeHint() const {
    // Any width will do: the text wraps inside words when it must.
    const QMargins margins = contentsMargins();
    const QFontMetricsF metrics(font());
    const int width =
        int(std::ceil(metrics.horizontalAdvance(QStringLiteral("MMMM")))) + margins.left() + margins.right();
    if (m_maximumLines > 0) // its height follows its width: one line is the least it takes
        return {width, int(std::ceil(metrics.lineSpacing())) + margins.top() + margins.bottom()};
    return {width, heightForWidth(width)};
}

void WrapAnywhereLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QStringList lines = shownLines(area.width());
    const qreal spacing = QFontMetricsF(font()).lineSpacing();
    const qreal total = lines.size() * spacing;
    qreal y = area.top();
    if (alignment() & Qt::AlignVCenter)
        y += (area.height() - total) / 2;
    else if (alignment() & Qt::AlignBottom)
        y += area.height() - total;
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        painter.drawText(QRectF(area.left(), y, area.width(), spacing), int(horizontal | Qt::AlignVCenter),
                         line);
        y += spacing;
    }
}
