#pragma once

#include <QMessageBox>
#include <QString>

// Message boxes that show their texts exactly as given. QMessageBox guesses whether a text is
// rich text; a journal named "<b>x</b>" or a path holding "<" would then be rendered, not shown.
namespace PlainTextMessage {

// A box (not shown yet) whose main and informative texts are plain text.
QMessageBox* make(QMessageBox::Icon icon, const QString& title, const QString& text,
                  const QString& informativeText = QString(),
                  QMessageBox::StandardButtons buttons = QMessageBox::NoButton, QWidget* parent = nullptr);

// The informative text, shown literally. (QMessageBox::setTextFormat covers the main text only.)
void setInformativeText(QMessageBox* box, const QString& text);

// A tooltip that shows `text` as written. Qt shows a tooltip as rich text when it looks like
// markup, so a synced link target or file name holding "<b>" or "<img src=…>" would be formatted,
// or load a file; this one is escaped markup that reads back as exactly the characters, on one
// line as a plain tooltip is. Empty stays empty (no tooltip).
QString toolTip(const QString& text);

} // namespace PlainTextMessage
