/*
 * Draws a capsule button by hand from a symbol, a label and two colours. Setters store a value and
 * ask for a new layout, a repaint or both; sizeHint measures the whole label for the layout, and
 * paintEvent draws whichever label shownLabel finds room for. Both measurements must count
 * padding, symbol and gap alike, or a chip given its full width could still drop to the short
 * label.
 */
#include "entrylist/ChipButton.h"

#include "platform/SymbolIcon.h"

#include <QPainter>

namespace {
constexpr int gap = 6; // between the symbol and the label
}

ChipButton::ChipButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the chip but a click does not focus it, so the keyboard stays where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ChipButton::escapedMnemonic(const QString& label) {
    QString escaped = label;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void ChipButton::setLabel(const QString& label) {
    if (label == m_label)
        return;
    m_label = label;
    // The button's text (read by accessibility) escapes "&"; the label is drawn as it is.
    setText(escapedMnemonic(label));
    updateGeometry();
    update();
}

void ChipButton::setShortLabel(const QString& label) {
    if (label == m_shortLabel)
        return;
    m_shortLabel = label;
    // Maximum lets a layout shrink the chip below its hint, down to minimumSizeHint; Fixed would
    // hold it at the whole label's width.
    setSizePolicy(label.isEmpty() ? QSizePolicy::Fixed : QSizePolicy::Maximum, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

QString ChipButton::shownLabel() const {
    if (m_shortLabel.isEmpty() || m_label.isEmpty())
        return m_label;
    const QFontMetrics metrics(font());
    const int symbolWidth = m_symbolName.isEmpty() ? 0 : m_symbolSize + gap;
    // With the default padding 8 and symbol 14, a chip 80 wide leaves 80 - 16 - 20 = 44 for a
    // label.
    const int room = width() - 2 * m_paddingH - symbolWidth;
    for (const QString& label : {m_label, m_shortLabel}) {
        if (metrics.horizontalAdvance(label) <= room)
            return label;
    }
    return QString();
}

void ChipButton::setSymbolName(const QString& name) {
    if (name == m_symbolName)
        return;
    m_symbolName = name;
    updateGeometry();
    update();
}

void ChipButton::setSymbolTrailing(bool trailing) {
    m_symbolTrailing = trailing;
    // The order of the parts does not alter the size, so a repaint is enough.
    update();
}

void ChipButton::setForeground(const QColor& color) {
    if (color == m_foreground)
        return;
    m_foreground = color;
    update();
}

void ChipButton::setBackground(const QColor& color) {
    if (color == m_background)
        return;
    m_background = color;
    update();
}

void ChipButton::setPadding(int horizontal, int vertical) {
    m_paddingH = horizontal;
    m_paddingV = vertical;
    updateGeometry();
}

void ChipButton::setSymbolSize(int pixels) {
    m_symbolSize = pixels;
    updateGeometry();
}

// Measures the whole label even while a shorter one is drawn, so the hint does not shrink along
// with the chip. A label 40 wide by default asks for 14 + 6 + 40 + 16 = 76.
QSize ChipButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = 0;
    int height = 0;
    if (!m_symbolName.isEmpty()) {
        width += m_symbolSize;
        height = m_symbolSize;
    }
    if (!m_label.isEmpty()) {
        if (width > 0)
            width += gap;
        width += metrics.horizontalAdvance(m_label);
        height = std::max(height, metrics.height());
    }
    return QSize(width + 2 * m_paddingH, height + 2 * m_paddingV);
}

QSize ChipButton::minimumSizeHint() const {
    const QSize whole = sizeHint();
    // Without a symbol a chip squeezed past its short label would be blank, so it keeps its whole
    // size.
    if (m_shortLabel.isEmpty() || m_label.isEmpty() || m_symbolName.isEmpty())
        return whole;
    return QSize(m_symbolSize + 2 * m_paddingH, whole.height());
}

void ChipButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor background = m_background;
    if (isDown())
        background = background.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        // The focus ring lies one pixel inside the capsule, its radius one smaller to keep the
        // curves parallel.
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), bounds.height() / 2 - 1,
                                bounds.height() / 2 - 1);
    }

    const QColor foreground = m_foreground.isValid() ? m_foreground : palette().color(QPalette::ButtonText);
    const QFontMetrics metrics(font());
    const QString label = shownLabel();
    const int labelWidth = label.isEmpty() ? 0 : metrics.horizontalAdvance(label);
    const int symbolWidth = m_symbolName.isEmpty() ? 0 : m_symbolSize;
    const int content = labelWidth + symbolWidth + (labelWidth && symbolWidth ? gap : 0);
    // Both lambdas below draw at x and move it on, so the order they are called in is the order on
    // screen.
    int x = (width() - content) / 2;
    const auto drawSymbol = [&] {
        if (!symbolWidth)
            return;
        painter.drawPixmap(QPoint(x, (height() - m_symbolSize) / 2),
                           SymbolIcon::pixmap(m_symbolName, m_symbolSize, foreground, devicePixelRatioF()));
        x += symbolWidth + (labelWidth ? gap : 0);
    };
    const auto drawLabel = [&] {
        if (!labelWidth)
            return;
        painter.setPen(foreground);
        painter.drawText(QRect(x, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        x += labelWidth + (symbolWidth && !m_symbolTrailing ? 0 : gap);
    };
    if (m_symbolTrailing) {
        drawLabel();
        drawSymbol();
    } else {
        drawSymbol();
        drawLabel();
    }
}
