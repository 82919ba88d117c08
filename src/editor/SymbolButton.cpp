/*
 * Builds a flat tool button that shows a tinted symbol and no frame.
 */
#include "editor/SymbolButton.h"

#include "platform/SymbolIcon.h"

#include <QToolButton>

QToolButton* makeSymbolButton(const QString& symbolName, const QColor& color, int size, QWidget* parent) {
    // The parent owns the button; with a null parent the caller has to delete it.
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbolName, color));
    button->setIconSize(QSize(size, size));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return button;
}
