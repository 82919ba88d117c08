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

} // namespace PlainTextMessage
