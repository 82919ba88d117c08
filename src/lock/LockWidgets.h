#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;
class SecretField;

// The small pieces the lock cover and the passcode popover are both built from.
namespace LockWidgets {

// A centred plain-text label at `scale` times the default font size.
QLabel* textLabel(const QString& text, QWidget* parent, qreal scale, bool bold = false);
// The red line under the dots, hidden while empty.
QLabel* errorLabel(QWidget* parent, qreal scale);
// A system symbol as a centred picture.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent);
// Draws `widget`'s text in the secondary colour.
void useSecondaryText(QWidget* widget);
// The field that takes the passcode's keystrokes while staying invisible (1 by 1, drawing
// nothing); what is typed never leaves it (SecretField).
SecretField* hiddenPasscodeField(QWidget* parent);
// A column without margins with `spacing` between its children.
QVBoxLayout* column(QWidget* widget, int spacing);

inline const QColor errorRed{255, 59, 48};

} // namespace LockWidgets
