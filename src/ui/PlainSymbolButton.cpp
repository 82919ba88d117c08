#include "ui/PlainSymbolButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

PlainSymbolButton::PlainSymbolButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
}

void PlainSymbolButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.rect = rect();
    // The label alone, not shifted when pressed.
    option.state &= ~QStyle::State_Sunken;
    painter.drawControl(QStyle::CE_ToolButtonLabel, option);
}
