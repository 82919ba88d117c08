/*
 * Shows a colour and lets the user change it. Both callers and the chooser go through setColor,
 * which stores the value, redraws the swatch and then emits the signal.
 */
#include "ui/ColorPickerButton.h"
#include "platform/NoticeGate.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

ColorPickerButton::ColorPickerButton(const QString& label, const QColor& color, QWidget* parent)
    : QWidget(parent), m_color(color) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(this);
    text->setTextFormat(Qt::PlainText);
    text->setText(label);
    layout->addWidget(text);
    layout->addStretch(1);
    m_swatch = new QPushButton(this);
    m_swatch->setObjectName(QStringLiteral("colorSwatch"));
    // Inside a dialog, an auto-default button could be pressed by Enter.
    m_swatch->setAutoDefault(false);
    m_swatch->setFixedSize(44, 24);
    m_swatch->setIconSize(QSize(32, 14));
    m_swatch->setToolTip(label);
    text->setBuddy(m_swatch);
    layout->addWidget(m_swatch);
    connect(m_swatch, &QPushButton::clicked, this, &ColorPickerButton::openChooser);
    updateSwatch();
}

void ColorPickerButton::setColor(const QColor& color) {
    // Setting the same colour emits nothing, so two objects that update each other cannot loop.
    if (color == m_color)
        return;
    m_color = color;
    updateSwatch();
    emit colorChanged(color);
}

void ColorPickerButton::openChooser() {
    // A second click raises the open chooser. Closing deletes it, which clears the QPointer and
    // lets the next click create another.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    m_dialog = new QColorDialog(m_color, this);
    m_dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    m_dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Emitted only when the user accepts, so cancelling leaves the colour unchanged.
    connect(m_dialog, &QColorDialog::colorSelected, this, &ColorPickerButton::setColor);
    NoticeGate::open(m_dialog);
}

void ColorPickerButton::updateSwatch() {
    // The pixmap is 64 by 28 pixels at ratio 2, so drawing uses 32 by 14 coordinates and stays
    // sharp on dense screens.
    QPixmap swatch(m_swatch->iconSize() * 2);
    swatch.setDevicePixelRatio(2);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    painter.setBrush(m_color);
    painter.drawRoundedRect(
        QRectF(0.5, 0.5, m_swatch->iconSize().width() - 1, m_swatch->iconSize().height() - 1), 3, 3);
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    m_swatch->setIcon(QIcon(swatch));
}
