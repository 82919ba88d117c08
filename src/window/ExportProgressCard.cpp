#include "window/ExportProgressCard.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

ExportProgressCard::ExportProgressCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ExportProgressCard"));
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("exportCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#exportCard { background: palette(window); border-radius: 12px; }"));
    // The shadow is painted behind the card (paintEvent), not made by a graphics effect: on an
    // X server the bar's repaints inside an effect never reach the screen, and the bar stays
    // empty while the count rises.
    m_card = card;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    m_title = new QLabel(QStringLiteral("Exporting Journal..."), card);
    QFont font = m_title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    m_bar = new QProgressBar(card);
    m_bar->setFixedWidth(250);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    layout->addWidget(m_bar, 0, Qt::AlignHCenter);
    m_count = new QLabel(card);
    m_count->setObjectName(QStringLiteral("exportCount"));
    m_count->setAlignment(Qt::AlignCenter);
    QFont caption = m_count->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_count->setFont(caption);
    QPalette palette = m_count->palette();
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    palette.setColor(QPalette::WindowText, secondary);
    m_count->setPalette(palette);
    layout->addWidget(m_count);
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignCenter);
    outer->addStretch(1);
    setProgress(0, 0);
}

void ExportProgressCard::setProgress(int done, int total) {
    m_bar->setRange(0, total < 1 ? 1 : total);
    m_bar->setValue(qBound(0, done, m_bar->maximum()));
    m_count->setText(QStringLiteral("%1 of %2 entries").arg(done).arg(total));
}

void ExportProgressCard::setTitle(const QString& title) {
    m_title->setText(title);
}

QString ExportProgressCard::title() const {
    return m_title->text();
}

QString ExportProgressCard::countText() const {
    return m_count->text();
}

void ExportProgressCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 102));
    // A soft shadow of radius 20 under the card, a little below it: rounded rings that darken
    // toward the card's edge.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF card = QRectF(m_card->geometry()).translated(0, 4);
    constexpr int radius = 20;
    for (int ring = radius; ring > 0; --ring) {
        const qreal closeness = 1.0 - qreal(ring) / (radius + 1);
        painter.setBrush(QColor(0, 0, 0, qRound(14 * closeness * closeness)));
        painter.drawRoundedRect(card.adjusted(-ring, -ring, ring, ring), 12 + ring, 12 + ring);
    }
}

// Nothing under the card may be clicked, scrolled or typed into while the export runs.
void ExportProgressCard::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void ExportProgressCard::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void ExportProgressCard::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
void ExportProgressCard::wheelEvent(QWheelEvent* event) {
    event->accept();
}
void ExportProgressCard::keyPressEvent(QKeyEvent* event) {
    event->accept();
}
