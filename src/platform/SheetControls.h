#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// The small set of controls the tool sheets and popovers are built from: labels that show their
// text as plain text (names typed by the user never turn into markup), captions in the muted
// colour, tinted push buttons and softly filled panels.
namespace SheetControls {

// The muted text colour of secondary lines.
QColor secondaryColor();
// The tint of a sheet's main actions and marks, and the colour of the words of a failure. Shared,
// so no two sheets compiled in one batch define their own of one name.
inline const QColor accent(0x00, 0x7A, 0xFF);
inline const QColor failureRed(0xD7, 0x2C, 0x20);

// A label showing `text` as plain text, its font scaled and weighted, in `color` when valid.
QLabel* plainLabel(const QString& text, QWidget* parent, qreal scale = 1.0,
                   QFont::Weight weight = QFont::Normal, const QColor& color = QColor());
// A small, muted, word-wrapped line.
QLabel* caption(const QString& text, QWidget* parent);
// A plainLabel that wraps, inside a word where one is wider than the label (long user names), and
// grows as tall as its text.
QLabel* wrappingLabel(const QString& text, QWidget* parent, qreal scale = 1.0,
                      QFont::Weight weight = QFont::Normal, const QColor& color = QColor());

// A button filled with `tint` and white text: the main action of a view. "&" in the text is shown.
QPushButton* prominentButton(const QString& text, const QColor& tint, QWidget* parent);
// A button outlined and lettered in `tint`, for lesser actions.
QPushButton* borderedButton(const QString& text, const QColor& tint, QWidget* parent);

// A rounded panel filled with `fill`; its layout is the caller's.
QFrame* panel(const QColor& fill, QWidget* parent);

// A slim determinate progress bar without a text.
QProgressBar* thinProgressBar(QWidget* parent);

// A thin horizontal line between the rows of a sheet.
QFrame* divider(QWidget* parent);

// Gives a sheet of fixed `width` the height its layout needs at that width. A window sizes itself
// from its layout's size hint, which ignores how wrapped text grows at the width it gets: without
// this the last lines and rows of a narrow sheet are cut off.
void fitHeightToWidth(QWidget* sheet, int width);

// "&" doubled, so a button label shows it instead of taking it as a mnemonic.
QString buttonText(const QString& text);

} // namespace SheetControls
