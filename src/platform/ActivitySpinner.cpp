/*
 * Draws a faint full ring with a brighter arc over it, which a timer running only between show and
 * hide events moves on.
 */
#include "platform/ActivitySpinner.h"

#include <QPainter>

ActivitySpinner::ActivitySpinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 40 ms make a turn in about half a second.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void ActivitySpinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    const qreal width = std::max(2.0, m_diameter / 9.0);
    // Inset by a full pen width, as half the stroke falls outside the path.
    const QRectF circle = QRectF(rect()).adjusted(width, width, -width, -width);
    QColor track = color;
    track.setAlphaF(0.2);
    painter.setPen(QPen(track, width));
    painter.drawEllipse(circle);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, counter-clockwise when positive, so the minus turns
    // the arc clockwise: 30 degrees gives -480.
    painter.drawArc(circle, -m_angle * 16, 100 * 16);
}

void ActivitySpinner::showEvent(QShowEvent*) {
    m_timer.start();
}

void ActivitySpinner::hideEvent(QHideEvent*) {
    m_timer.stop();
}
