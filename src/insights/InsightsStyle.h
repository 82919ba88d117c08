#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The look the insight views share: the platform's named colours and text styles as this
// toolkit draws them, and labels that always show their text as plain text (tag, journal and
// entry names are user text, never markup).
namespace InsightsStyle {

// Named colours.
inline const QColor accent{0x00, 0x7A, 0xFF};
inline const QColor blue{0x00, 0x7A, 0xFF};
inline const QColor purple{0xAF, 0x52, 0xDE};
inline const QColor indigo{0x58, 0x56, 0xD6};
inline const QColor orange{0xFF, 0x95, 0x00};
inline const QColor yellow{0xFF, 0xCC, 0x00};
inline const QColor green{0x34, 0xC7, 0x59};
inline const QColor secondary{0x8E, 0x8E, 0x93};

// Text styles, as pixel sizes.
enum class TextStyle { title, title2, title3, headline, subheadline, body, caption, caption2 };
int pixelSize(TextStyle style);

QColor withAlpha(QColor color, qreal alpha);
// "rgba(r, g, b, a)" for style sheets.
QString css(const QColor& color);

// A plain-text label in a font, style or pixel size, weight and colour (the palette's text
// colour when invalid).
QLabel* label(const QString& text, const QFont& font, const QColor& color = QColor(),
              QWidget* parent = nullptr);
QLabel* label(const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal,
              const QColor& color = QColor(), QWidget* parent = nullptr);
QLabel* label(const QString& text, TextStyle style, QFont::Weight weight = QFont::Normal,
              const QColor& color = QColor(), QWidget* parent = nullptr);
// A label showing a symbol at a pixel size.
QLabel* symbol(const QString& symbolName, int pixelSize, const QColor& color, QWidget* parent = nullptr);

} // namespace InsightsStyle
