/*
 * Paints a tool button by asking the style for its label only, inside a rectangle reduced by the
 * margin.
 */
#include "ui/PlainSymbolButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

PlainSymbolButton::PlainSymbolButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
}

void PlainSymbolButton::setLabelMargin(int margin) {
    m_labelMargin = margin;
    // The margin is read only while painting, so a repaint is enough; the size hint does not
    // change with it.
    update();
}

void PlainSymbolButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.rect = rect().marginsRemoved(QMargins(m_labelMargin, m_labelMargin, m_labelMargin, m_labelMargin));
    // The label alone, not shifted when pressed.
    option.state &= ~QStyle::State_Sunken;
    painter.drawControl(QStyle::CE_ToolButtonLabel, option);
}
