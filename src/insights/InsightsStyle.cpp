/*
 * Builds the labels and colour strings that the insight views share. The label overloads get their
 * text and colour from plainLabel and then set the font; the one that takes a text style first
 * turns it into a pixel size.
 */
#include "insights/InsightsStyle.h"

#include "platform/SymbolIcon.h"

#include <QLabel>

namespace InsightsStyle {

int pixelSize(TextStyle style) {
    switch (style) {
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 18;
    case TextStyle::title3:
        return 16;
    case TextStyle::headline:
        return 13;
    case TextStyle::subheadline:
        return 12;
    case TextStyle::body:
        return 13;
    case TextStyle::caption:
        return 11;
    case TextStyle::caption2:
        return 10;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new style lacks its case.
    return 13;
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Alpha is written from 0 to 255, as Qt style sheets accept it, not from 0 to 1:
// withAlpha(secondary, 0.15) gives "rgba(142, 142, 147, 38)".
QString css(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

namespace {

QLabel* plainLabel(const QString& text, const QColor& color, QWidget* parent) {
    auto* result = new QLabel(parent);
    // QLabel's default format guesses whether a text is rich text, so a name that looks like HTML
    // would be drawn as markup.
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    if (color.isValid()) {
        QPalette palette = result->palette();
        palette.setColor(QPalette::WindowText, color);
        result->setPalette(palette);
        // A style sheet of an enclosing widget would otherwise override the palette.
        result->setStyleSheet(QStringLiteral("color: %1;").arg(css(color)));
    }
    return result;
}

} // namespace

QLabel* label(const QString& text, int size, QFont::Weight weight, const QColor& color, QWidget* parent) {
    QLabel* result = plainLabel(text, color, parent);
    // Starts from the label's own font to keep its family; only size and weight are replaced.
    QFont font = result->font();
    font.setPixelSize(size);
    font.setWeight(weight);
    result->setFont(font);
    return result;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* result = plainLabel(text, color, parent);
    result->setFont(font);
    return result;
}

QLabel* label(const QString& text, TextStyle style, QFont::Weight weight, const QColor& color,
              QWidget* parent) {
    return label(text, pixelSize(style), weight, color, parent);
}

QLabel* symbol(const QString& symbolName, int size, const QColor& color, QWidget* parent) {
    auto* result = new QLabel(parent);
    result->setObjectName(QStringLiteral("symbol:") + symbolName);
    result->setPixmap(SymbolIcon::pixmap(symbolName, size, color));
    // Pins the label to the symbol's square, so that a layout cannot stretch or squeeze it.
    result->setFixedSize(size, size);
    return result;
}

} // namespace InsightsStyle
