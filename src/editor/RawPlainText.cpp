#include "editor/RawPlainText.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

// What broke the line before a block, kept in the block's format: Qt carries block formats
// through edits the way the breaks go (a block split by Enter gives its format to both halves,
// so the new break takes the kind of the line's own; blocks joined keep the first one's, whose
// break is the one that stays), and its undo and redo restore them exactly. Unset is a line feed.
// (A block's user state does not follow: a split leaves it on the first half, so the old break
// after the line would change kind.)
enum Break : int {
    lineFeed = -1,
    crlf = 1,
    carriageReturn = 2,
    paragraphSeparator = 3,
    frameStart = 4,
    frameEnd = 5,
    // No character: the block continues the line of the block before it.
    joined = 6
};

// Lines longer than this are held as blocks of at least `joinedBlockLength` characters, each
// starting at a word (after a sentence's end where one is near), or after twice that many at any
// character that does not split a surrogate pair.
constexpr qsizetype longLineLength = 16384;
constexpr qsizetype joinedBlockLength = 8192;
constexpr qsizetype sentenceSearchLength = 2048;

// Where a long line from `start` to `end` is cut into joined blocks, in order.
std::vector<qsizetype> joinPoints(const QString& text, qsizetype start, qsizetype end) {
    std::vector<qsizetype> points;
    if (end - start <= longLineLength)
        return points;
    const auto isWordStart = [&](qsizetype i) { return text.at(i - 1) == u' ' && text.at(i) != u' '; };
    const auto isSentenceStart = [&](qsizetype i) {
        if (i < 2 || !isWordStart(i))
            return false;
        const char16_t before = text.at(i - 2).unicode();
        return before == u'.' || before == u'!' || before == u'?';
    };
    qsizetype last = start;
    while (end - last > longLineLength) {
        const qsizetype from = last + joinedBlockLength;
        qsizetype cut = -1;
        for (qsizetype i = from; i < from + sentenceSearchLength && cut < 0; ++i) {
            if (isSentenceStart(i))
                cut = i;
        }
        for (qsizetype i = from; i < from + joinedBlockLength && cut < 0; ++i) {
            if (isWordStart(i))
                cut = i;
        }
        if (cut < 0) {
            cut = from + joinedBlockLength;
            if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
                ++cut;
        }
        points.push_back(cut);
        last = cut;
    }
    return points;
}

const char* const hasJoinsProperty = "qnRawPlainTextJoins";

constexpr char16_t paragraphSeparatorChar = 0x2029;
// The two characters QTextDocument reserves for frame boundaries also break a line on insertion.
constexpr char16_t frameStartChar = 0xFDD0;
constexpr char16_t frameEndChar = 0xFDD1;

const char* const hasOtherBreaksProperty = "qnRawPlainTextOtherBreaks";
constexpr int breakBeforeProperty = QTextFormat::UserProperty + 0x5250;

bool breaksLineInDocument(char16_t unit) {
    return unit == u'\r' || unit == paragraphSeparatorChar || unit == frameStartChar || unit == frameEndChar;
}

// The break kind a block's format names (unset: a line feed).
int kindOf(const QTextBlock& block) {
    const QVariant kind = block.blockFormat().property(breakBeforeProperty);
    return kind.isValid() ? kind.toInt() : lineFeed;
}

// Gives the cursor's block this break kind (in the cursor's edit, if one is open).
void setKind(QTextCursor& cursor, int kind) {
    QTextBlockFormat format = cursor.blockFormat();
    if (kind == lineFeed)
        format.clearProperty(breakBeforeProperty);
    else
        format.setProperty(breakBeforeProperty, kind);
    cursor.setBlockFormat(format);
}

const QString keeperName = QStringLiteral("qnRawPlainTextBreakKeeper");

// Puts right the break kinds of a document after each edit made through Qt's own deletions.
//
// When a deletion empties the block it starts in and then removes that block's end, Qt erases the
// emptied block and keeps the next one with its own format: the block left at the deletion's start
// then names the break kind of the last block the deletion reached instead of the kind before the
// deletion, which nothing deleted. The keeper knows each block's kind as it was before the edit
// (a copy kept edit by edit) and gives the block at the edit's start its kind back, inside the same
// undo step. Undo and redo give back formats exactly and are left alone: only an edit that added an
// undo step is looked at.
class BreakKeeper : public QObject {
public:
    explicit BreakKeeper(QTextDocument& document) : QObject(&document), m_document(document) {
        setObjectName(keeperName);
        rebuild();
        connect(&document, &QTextDocument::undoCommandAdded, this, [this] { m_isUserEdit = true; });
        connect(&document, &QTextDocument::contentsChange, this, &BreakKeeper::contentsChanged);
    }

private:
    void rebuild() {
        m_kinds.clear();
        m_kinds.reserve(size_t(m_document.blockCount()));
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next())
            m_kinds.push_back(kindOf(block));
    }

    void contentsChanged(int position, int removed, int added) {
        Q_UNUSED(removed);
        if (m_isFixing)
            return;
        // (An edit leaves nothing to redo; an undo always does.)
        const bool isUserEdit = std::exchange(m_isUserEdit, false) && !m_document.isRedoAvailable();
        const QTextBlock first = m_document.findBlock(position);
        if (!first.isValid()) {
            rebuild();
            return;
        }
        // The blocks before the change are the same blocks as before it; the blocks from the
        // change's first to the one holding its end replace `replaced` blocks of before.
        const int firstNumber = first.blockNumber();
        const int end = std::min(position + added, m_document.characterCount() - 1);
        const int lastNumber = std::max(firstNumber, m_document.findBlock(end).blockNumber());
        const int replaced = lastNumber - firstNumber + 1 + int(m_kinds.size()) - m_document.blockCount();
        if (replaced < 1 || size_t(firstNumber + replaced) > m_kinds.size()) {
            rebuild();
            return;
        }
        const int before = m_kinds[size_t(firstNumber)];
        // A deletion from a block's start across one or more block ends, leaving one block (any
        // text put in its place has no break: the editor's own insertions keep the kinds right).
        if (isUserEdit && replaced > 1 && lastNumber == firstNumber && first.position() == position &&
            kindOf(first) != before) {
            m_isFixing = true;
            QTextCursor cursor(first);
            cursor.joinPreviousEditBlock();
            setKind(cursor, before);
            cursor.endEditBlock();
            m_isFixing = false;
        }
        std::vector<int> kinds;
        for (QTextBlock block = m_document.findBlock(position);
             block.isValid() && block.blockNumber() <= lastNumber; block = block.next())
            kinds.push_back(kindOf(block));
        const auto at = m_kinds.begin() + firstNumber;
        m_kinds.erase(at, at + replaced);
        m_kinds.insert(m_kinds.begin() + firstNumber, kinds.begin(), kinds.end());
    }

    QTextDocument& m_document;
    std::vector<int> m_kinds; // each block's break kind, in block order
    bool m_isUserEdit = false;
    bool m_isFixing = false;
};

// Turns on the marks of a document whose text was set without them (only line feeds, no long
// line), before an edit brings in a long line: the blocks from now on say how each line ended,
// all with a line feed so far, and the keeper looks after them.
void markBreaks(QTextDocument& document) {
    if (document.property(hasJoinsProperty).toBool())
        return;
    document.setProperty(hasOtherBreaksProperty, true);
    document.setProperty(hasJoinsProperty, true);
    if (!document.findChild<QObject*>(keeperName, Qt::FindDirectChildrenOnly))
        new BreakKeeper(document);
}

// Whether putting `text` at the cursor (over its selection) can leave a line longer than
// `longLineLength`: a line of the text that long, or its first or last line together with what
// the cursor's block keeps beside it.
bool makesLongLine(const QTextCursor& cursor, const QString& text) {
    const qsizetype kept = cursor.block().length() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
    qsizetype longest = 0;
    qsizetype start = 0;
    bool first = true;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && text.at(i) != u'\n' && !breaksLineInDocument(text.at(i).unicode()))
            continue;
        const qsizetype line = i - start + (first || end ? std::max<qsizetype>(kept, 0) : 0);
        longest = std::max(longest, line);
        first = false;
        start = i + 1;
    }
    return longest > longLineLength;
}

// Cuts each block from `from` to `to` (positions) that is longer than `longLineLength` into joined
// blocks, as setText holds a long line; inside the caller's edit.
void joinLongBlocks(QTextDocument& document, int from, int to) {
    QTextBlock block = document.findBlock(from);
    while (block.isValid() && block.position() <= to) {
        const QTextBlock next = block.next();
        if (block.length() - 1 > longLineLength) {
            const QString text = block.text();
            const std::vector<qsizetype> cuts = joinPoints(text, 0, text.size());
            QTextBlockFormat joinedFormat = block.blockFormat();
            joinedFormat.setProperty(breakBeforeProperty, joined);
            QTextCursor cut(block);
            // From the last cut back, so each position stays where it was counted.
            for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
                cut.setPosition(block.position() + int(*it));
                cut.insertBlock(joinedFormat, cut.charFormat());
            }
            to += int(cuts.size());
        }
        block = next;
    }
}

QString breakText(int state) {
    switch (state) {
    case crlf:
        return QStringLiteral("\r\n");
    case carriageReturn:
        return QStringLiteral("\r");
    case paragraphSeparator:
        return QString(QChar(paragraphSeparatorChar));
    case frameStart:
        return QString(QChar(frameStartChar));
    case frameEnd:
        return QString(QChar(frameEndChar));
    default:
        return QStringLiteral("\n");
    }
}

} // namespace

void RawPlainText::setText(QTextDocument& document, const QString& text, bool joinLongLines) {
    const bool hasOtherBreaks =
        std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return breaksLineInDocument(ch.unicode()); });
    // The long lines, found by their length between line feeds (any other break only shortens a
    // line).
    bool hasLongLines = false;
    for (qsizetype start = 0; joinLongLines && start <= text.size() && !hasLongLines;) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        hasLongLines = end - start > longLineLength;
        start = end + 1;
    }
    document.setProperty(hasOtherBreaksProperty, hasOtherBreaks || hasLongLines);
    document.setProperty(hasJoinsProperty, hasLongLines);
    // The kinds of the text set now are the keeper's start; a text of line feeds needs none.
    delete document.findChild<QObject*>(keeperName, Qt::FindDirectChildrenOnly);
    if (!hasOtherBreaks && !hasLongLines) {
        document.setPlainText(text);
        return;
    }
    // Every break becomes a line feed in the document; the block after it remembers which. A long
    // line gets line feeds at its joins too.
    QString normalized;
    normalized.reserve(text.size() + text.size() / joinedBlockLength + 1);
    std::vector<int> breaks; // in text order
    qsizetype lineStart = 0;
    std::vector<qsizetype> joins;
    size_t nextJoin = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (hasLongLines && i == lineStart) {
            // A new line: where its joins go.
            qsizetype end = lineStart;
            while (end < text.size() && !breaksLineInDocument(text.at(end).unicode()) &&
                   text.at(end) != u'\n')
                ++end;
            joins = joinPoints(text, lineStart, end);
            nextJoin = 0;
        }
        if (i == text.size())
            break;
        if (nextJoin < joins.size() && joins[nextJoin] == i) {
            normalized.append(QLatin1Char('\n'));
            breaks.push_back(joined);
            ++nextJoin;
        }
        const char16_t unit = text.at(i).unicode();
        int kind = lineFeed;
        if (unit == u'\r') {
            kind = i + 1 < text.size() && text.at(i + 1) == u'\n' ? crlf : carriageReturn;
            if (kind == crlf)
                ++i;
        } else if (unit == paragraphSeparatorChar) {
            kind = paragraphSeparator;
        } else if (unit == frameStartChar) {
            kind = frameStart;
        } else if (unit == frameEndChar) {
            kind = frameEnd;
        } else if (unit != u'\n') {
            normalized.append(QChar(unit));
            continue;
        }
        normalized.append(QLatin1Char('\n'));
        breaks.push_back(kind);
        lineStart = i + 1;
    }
    // Marking the blocks is part of setting the text, not an edit the user could undo.
    const bool undoWasEnabled = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.setPlainText(normalized);
    // The first block has no break before it; it holds the kind of the first break (not a join),
    // which a line started in it takes.
    const auto firstBreak =
        std::find_if(breaks.cbegin(), breaks.cend(), [](int kind) { return kind != joined; });
    const int firstKind = firstBreak != breaks.cend() ? *firstBreak : lineFeed;
    QTextCursor cursor(&document);
    // As one edit: the layout hears of it once, at its end, instead of laying out each block (all
    // its lines) as its format changes and as the cursor passes it.
    cursor.beginEditBlock();
    int number = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++number) {
        const int kind = number == 0 ? firstKind : breaks[size_t(number - 1)];
        if (kind == lineFeed)
            continue;
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(breakBeforeProperty, kind);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undoWasEnabled);
    new BreakKeeper(document);
}

QString RawPlainText::text(const QTextDocument& document) {
    if (!document.property(hasOtherBreaksProperty).toBool()) {
        // Blocks are separated by paragraph separators in the raw text; no-break spaces and line
        // separators are kept as they are.
        QString raw = document.toRawText();
        raw.replace(QChar(paragraphSeparatorChar), QLatin1Char('\n'));
        return raw;
    }
    QString result;
    result.reserve(document.characterCount());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin() && !isJoined(block)) {
            const QVariant kind = block.blockFormat().property(breakBeforeProperty);
            result.append(breakText(kind.isValid() ? kind.toInt() : lineFeed));
        }
        result.append(block.text());
    }
    return result;
}

bool RawPlainText::positionsMatch(const QTextDocument& document) {
    return !document.property(hasOtherBreaksProperty).toBool();
}

qsizetype RawPlainText::textIndexOf(const QTextDocument& document, int position) {
    position = std::clamp(position, 0, document.characterCount() - 1);
    if (positionsMatch(document))
        return position;
    qsizetype textStart = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin() && !isJoined(block))
            textStart += breakText(kindOf(block)).size();
        if (position <= block.position() + block.length() - 1)
            return textStart + (position - block.position());
        textStart += block.length() - 1;
    }
    return textStart;
}

int RawPlainText::positionOfTextIndex(const QTextDocument& document, qsizetype index) {
    const int last = document.characterCount() - 1;
    if (positionsMatch(document))
        return int(std::clamp<qsizetype>(index, 0, last));
    qsizetype textStart = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin() && !isJoined(block))
            textStart += breakText(kindOf(block)).size();
        if (index < textStart)
            return block.position(); // inside the break before it
        if (index <= textStart + block.length() - 1)
            return block.position() + int(index - textStart);
        textStart += block.length() - 1;
    }
    return last;
}

QString RawPlainText::textBetween(const QTextDocument& document, int from, int to) {
    QTextCursor range(const_cast<QTextDocument*>(&document));
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    // The selection's raw characters, its block breaks as paragraph separators.
    QString raw = range.selectedText();
    raw.replace(QChar(paragraphSeparatorChar), QLatin1Char('\n'));
    return raw;
}

bool RawPlainText::hasJoins(const QTextDocument& document) {
    return document.property(hasJoinsProperty).toBool();
}

bool RawPlainText::isJoined(const QTextBlock& block) {
    // The first block has nothing before it to continue.
    return block.isValid() && block.previous().isValid() &&
           block.blockFormat().intProperty(breakBeforeProperty) == joined;
}

QTextBlockFormat RawPlainText::lineFormat(const QTextBlock& block) {
    QTextBlock first = block;
    while (isJoined(first))
        first = first.previous();
    QTextBlockFormat format = first.blockFormat();
    // The first block names the kind of the body's first break, never a join: a line started in
    // it is a line.
    if (format.intProperty(breakBeforeProperty) == joined)
        format.clearProperty(breakBeforeProperty);
    return format;
}

QString RawPlainText::selectedText(const QTextCursor& cursor) {
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    QString result;
    for (QTextBlock block = cursor.document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from)
            result.append(isJoined(block) ? QString() : QStringLiteral("\n"));
        const int start = std::max(from, block.position()) - block.position();
        const int end = std::min(to, block.position() + block.length() - 1) - block.position();
        if (end > start)
            result.append(QStringView(block.text()).mid(start, end - start));
    }
    return result;
}

void RawPlainText::insertText(QTextCursor& cursor, const QString& text) {
    // A long line coming in (a pasted wall of text) is held as joined blocks, as one that was
    // loaded is: as one block, every later key would lay all of it out again.
    const bool longLine = makesLongLine(cursor, text);
    if (positionsMatch(*cursor.document()) && !longLine) {
        // Every break is a line feed.
        cursor.insertText(text);
        return;
    }
    if (longLine)
        markBreaks(*cursor.document());
    // Each break gets the kind of the line's own (a block that continues a line must not lend its
    // join to a line started in it), the same breaks as Qt finds.
    cursor.beginEditBlock();
    removeSelectedText(cursor);
    const int inserted = cursor.position();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const char16_t unit = end ? 0 : text.at(i).unicode();
        if (!end && unit != u'\n' && !breaksLineInDocument(unit))
            continue;
        if (i > start)
            cursor.insertText(text.mid(start, i - start));
        if (end)
            break;
        cursor.insertBlock(lineFormat(cursor.block()), cursor.charFormat());
        if (unit == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // (The cursor, after the text, moves on past the joins made before it.)
    if (longLine)
        joinLongBlocks(*cursor.document(), inserted, cursor.position());
    cursor.endEditBlock();
}

void RawPlainText::removeSelectedText(QTextCursor& cursor) {
    if (!cursor.hasSelection())
        return;
    if (positionsMatch(*cursor.document())) {
        cursor.removeSelectedText();
        return;
    }
    const int kind = kindOf(cursor.document()->findBlock(cursor.selectionStart()));
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    if (kindOf(cursor.block()) != kind)
        setKind(cursor, kind);
    cursor.endEditBlock();
}

void RawPlainText::moveText(QTextCursor& selection, QTextCursor& insertion) {
    // Dropped onto itself: nothing moves.
    if (!selection.hasSelection() || (insertion.position() >= selection.selectionStart() &&
                                      insertion.position() <= selection.selectionEnd()))
        return;
    // The text as it is, no-break spaces and line separators too (a copy's plain text would
    // have turned them into spaces and line feeds).
    const QString text = selectedText(selection);
    insertion.beginEditBlock();
    removeSelectedText(selection);
    insertText(insertion, text);
    insertion.endEditBlock();
}
