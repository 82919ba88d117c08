#pragma once

#include <QString>

class QTextDocument;

// Puts a text into a plain-text document and reads it back exactly as it was.
//
// A QTextDocument keeps lines as blocks and forgets how each line ended: "\r\n", a lone "\r"
// and the paragraph separator all become block breaks, and its toPlainText() turns no-break
// spaces into spaces and line separators into line feeds. Entry bodies must come back byte for
// byte (they are stored and synced as written), so each block remembers the break that ended it
// and the text is read from the blocks' raw characters.
namespace RawPlainText {

// Replaces the document's whole text (its undo history goes with it).
void setText(QTextDocument& document, const QString& text);
// The document's text with every line break as it was set. A break typed or pasted since takes
// the kind of the break before its line (of the first break, in the first line), so a body of
// CR LF lines stays one; undo and redo give back exactly the breaks they took.
QString text(const QTextDocument& document);
// Whether each position in the document is the same position in its text: so unless the text
// that was set had breaks other than line feeds (a "\r\n" is one position in the document).
bool positionsMatch(const QTextDocument& document);
// The text between two positions of a document whose positions match.
QString textBetween(const QTextDocument& document, int from, int to);

} // namespace RawPlainText
