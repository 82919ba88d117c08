/*
 * Paints the progress of a passcode entry as a fixed-size row of circles; setFilled takes the
 * count, and a repaint follows only when the clamped value differs from the last.
 */
#include "lock/PasscodeDots.h"

#include "lock/PasscodeInput.h"

#include <QPainter>

PasscodeDots::PasscodeDots(int diameter, int spacing, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_spacing(spacing) {
    setObjectName(QStringLiteral("passcodeDots"));
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
}

void PasscodeDots::setFilled(int count) {
    count = qBound(0, count, PasscodeInput::length);
    if (count == m_filled)
        return;
    m_filled = count;
    update();
}

QSize PasscodeDots::sizeHint() const {
    // Gaps lie only between circles, so there is one fewer of them: diameter 12 and spacing 12
    // give 4 * 12 + 3 * 12 = 84 by 12.
    return QSize(PasscodeInput::length * m_diameter + (PasscodeInput::length - 1) * m_spacing, m_diameter);
}

void PasscodeDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor empty = palette().color(QPalette::PlaceholderText);
    empty.setAlphaF(0.3f);
    const QColor accent = palette().color(QPalette::Highlight);
    for (int i = 0; i < PasscodeInput::length; ++i) {
        painter.setBrush(i < m_filled ? accent : empty);
        painter.drawEllipse(QRectF(i * (m_diameter + m_spacing), 0, m_diameter, m_diameter));
    }
}
