/*
 * Builders for the lock's labels, passcode field and column layout, each handing back an object
 * owned by the widget passed in, so callers don't delete it.
 */
#include "lock/LockWidgets.h"

#include "lock/SecretField.h"
#include "platform/SymbolIcon.h"

#include <QLabel>
#include <QVBoxLayout>

namespace LockWidgets {

QLabel* textLabel(const QString& text, QWidget* parent, qreal scale, bool bold) {
    auto* label = new QLabel(parent);
    // Fixed before the text is set, so markup in a message shows literally instead of being
    // detected as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    // Relative to the inherited font: 10 pt with a scale of 1.5 gives 15 pt.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QLabel* errorLabel(QWidget* parent, qreal scale) {
    QLabel* label = textLabel(QString(), parent, scale);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, errorRed);
    label->setPalette(red);
    // Hidden explicitly, so showing the parent doesn't reveal it; the caller shows it.
    label->hide();
    return label;
}

QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(SymbolIcon::pixmap(symbol, size, color));
    return label;
}

void useSecondaryText(QWidget* widget) {
    QPalette palette = widget->palette();
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    palette.setColor(QPalette::WindowText, secondary);
    palette.setColor(QPalette::ButtonText, secondary);
    widget->setPalette(palette);
}

SecretField* hiddenPasscodeField(QWidget* parent) {
    auto* field = new SecretField(SecretField::Look::invisible, parent);
    // One pixel rather than hidden, since a hidden widget can't hold keyboard focus.
    field->setFixedSize(1, 1);
    return field;
}

QVBoxLayout* column(QWidget* widget, int spacing) {
    // Installs itself on the widget, which must not have a layout yet.
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace LockWidgets
