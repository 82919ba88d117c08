#pragma once

#include <QString>
#include <QStringList>

// Line handling shared by the import's title split and the title repair.
namespace TextLines {

// True for the characters that end a line: U+000A–U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(QChar c);

// The text cut at every line break; a carriage return followed by a line feed is one break.
// A text always gives at least one line.
QStringList split(const QString& text);

} // namespace TextLines
