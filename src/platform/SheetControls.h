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

// A label showing `text` as plain text, its font scaled and weighted, in `color` when valid.
QLabel* plainLabel(const QString& text, QWidget* parent, qreal scale = 1.0,
                   QFont::Weight weight = QFont::Normal, const QColor& color = QColor());
// A small, muted, word-wrapped line.
QLabel* caption(const QString& text, QWidget* parent);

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

// "&" doubled, so a button label shows it instead of taking it as a mnemonic.
QString buttonText(const QString& text);

} // namespace SheetControls
