#pragma once

#include <QString>
#include <QStringView>

// The target of a Markdown link or image, "(…)" after "![alt]", written and read back so that a
// file name with blanks, parentheses or angle brackets stays one target: "we)ird (1).jpeg" is
// written "<we)ird (1).jpeg>", which a CommonMark reader takes back whole. Names without such
// characters are written as they are, so the links of ordinary files read as they always did.
namespace MarkdownDestination {

// `target` as a link's destination.
QString written(const QString& target);

// The target a written destination stands for: the angle brackets taken off and the backslash
// escapes undone; anything else as it is.
QString read(QStringView destination);

} // namespace MarkdownDestination
