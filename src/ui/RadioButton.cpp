/*
 * Shows a selected flag as one of two icons and forwards clicks to a stored action. The icon is
 * rebuilt at construction, when the flag really changes and when the palette changes; a click
 * alone leaves the flag as it is.
 */
#include "ui/RadioButton.h"

#include "platform/SymbolIcon.h"

#include <QEvent>

RadioButton::RadioButton(bool isSelected, std::function<void()> action, QWidget* parent)
    : QToolButton(parent), m_isSelected(isSelected), m_action(std::move(action)) {
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    setIconSize(QSize(18, 18));
    connect(this, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a button without an action ignores the
        // click.
        if (m_action)
            m_action();
    });
    updateSymbol();
}

void RadioButton::setIsSelected(bool value) {
    if (value == m_isSelected)
        return;
    m_isSelected = value;
    updateSymbol();
}

void RadioButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // The icon is made with a colour read from the palette at that moment, so a new palette needs
    // a new icon.
    if (event->type() == QEvent::PaletteChange)
        updateSymbol();
}

void RadioButton::updateSymbol() {
    if (m_isSelected)
        setIcon(SymbolIcon::icon(QStringLiteral("largecircle.fill.circle"),
                                 palette().color(QPalette::Highlight)));
    else
        setIcon(SymbolIcon::icon(QStringLiteral("circle"), palette().color(QPalette::PlaceholderText)));
}
