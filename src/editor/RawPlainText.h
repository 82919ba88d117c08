#pragma once

#include <QString>

class QTextBlock;
class QTextBlockFormat;
class QTextCursor;
class QTextDocument;

// Puts a text into a plain-text document and reads it back exactly as it was.
//
// A QTextDocument keeps lines as blocks and forgets how each line ended: "\r\n", a lone "\r"
// and the paragraph separator all become block breaks, and its toPlainText() turns no-break
// spaces into spaces and line separators into line feeds. Entry bodies must come back byte for
// byte (they are stored and synced as written), so each block remembers the break that ended it
// and the text is read from the blocks' raw characters.
//
// A very long line is held as several blocks joined without any character between them: Qt lays
// a block out as a whole (every line of it shaped, its whole text analysed) whenever it is shown
// or changed, which for a line of a megabyte keeps the window still for a third of a second on
// every keystroke. The text read back has no break at a join; an edit made through the functions
// below (typing, a paste, Enter) treats a join as no character, and one that removes a join only
// merges two blocks.
//
// Deleting keeps the break before the text left where it was. Qt gives the block left by a
// deletion that starts at a block's start (or that takes away an empty line) the format of the
// last block the deletion reached, so the break kind (or join) of that block would take the place
// of the one before; the document put right every such edit, wherever it came from (typing over a
// selection, a cut, Backspace), within the same undo step.
namespace RawPlainText {

// Replaces the document's whole text (its undo history goes with it). `joinLongLines`: hold very
// long lines as joined blocks, for a view that edits through the functions below.
void setText(QTextDocument& document, const QString& text, bool joinLongLines = false);
// The document's text with every line break as it was set. A break typed or pasted since takes
// the kind of the break before its line (of the first break, in the first line), so a body of
// CR LF lines stays one; undo and redo give back exactly the breaks they took.
QString text(const QTextDocument& document);
// Whether each position in the document is the same position in its text: so unless the text
// that was set had breaks other than line feeds (a "\r\n" is one position in the document).
bool positionsMatch(const QTextDocument& document);
// The index in text(document) of a position in the document, and the position of an index in the
// text (one inside a "\r\n" is the start of the line after it); both clamped to the text.
qsizetype textIndexOf(const QTextDocument& document, int position);
int positionOfTextIndex(const QTextDocument& document, qsizetype index);
// The text between two positions of a document whose positions match.
QString textBetween(const QTextDocument& document, int from, int to);

// Whether the document holds a long line as joined blocks (so since its text was set).
bool hasJoins(const QTextDocument& document);
// Whether the block continues the line before it without a break.
bool isJoined(const QTextBlock& block);
// The format a line started in this block's line takes: the break kind of the line it belongs to.
QTextBlockFormat lineFormat(const QTextBlock& block);
// The selection's text, each break between blocks a line feed and a join nothing.
QString selectedText(const QTextCursor& cursor);
// Inserts text as if typed at the cursor (replacing its selection): each line break in it starts
// a new line of the kind of the cursor's line.
void insertText(QTextCursor& cursor, const QString& text);
// Deletes the cursor's selection; the break before the line the cursor is left in stays as it was.
void removeSelectedText(QTextCursor& cursor);
// Moves the selection's text to `insertion` (a text dragged within the document), as one edit: the
// text is taken away as removeSelectedText does and put in as insertText does, so every break it
// does not move stays as it was (a drop in a body of mixed line ends turned the untouched CR LF
// before the moved line into its LF). `insertion` is left after the text put in. A text dropped
// onto itself (inside or at an edge of the selection) does not move.
void moveText(QTextCursor& selection, QTextCursor& insertion);

} // namespace RawPlainText
