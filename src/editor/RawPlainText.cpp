#include "editor/RawPlainText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <array>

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
    frameEnd = 5
};

constexpr char16_t paragraphSeparatorChar = 0x2029;
// The two characters QTextDocument reserves for frame boundaries also break a line on insertion.
constexpr char16_t frameStartChar = 0xFDD0;
constexpr char16_t frameEndChar = 0xFDD1;

const char* const hasOtherBreaksProperty = "qnRawPlainTextOtherBreaks";
constexpr int breakBeforeProperty = QTextFormat::UserProperty + 0x5250;

bool breaksLineInDocument(char16_t unit) {
    return unit == u'\r' || unit == paragraphSeparatorChar || unit == frameStartChar || unit == frameEndChar;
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

void RawPlainText::setText(QTextDocument& document, const QString& text) {
    const bool hasOtherBreaks =
        std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return breaksLineInDocument(ch.unicode()); });
    document.setProperty(hasOtherBreaksProperty, hasOtherBreaks);
    if (!hasOtherBreaks) {
        document.setPlainText(text);
        return;
    }
    // Every break becomes a line feed in the document; the block after it remembers which.
    QString normalized;
    normalized.reserve(text.size());
    std::vector<int> breaks; // in text order
    for (qsizetype i = 0; i < text.size(); ++i) {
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
    }
    // Marking the blocks is part of setting the text, not an edit the user could undo.
    const bool undoWasEnabled = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.setPlainText(normalized);
    QTextCursor cursor(&document);
    int number = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++number) {
        // The first block has no break before it; it holds the kind of the first break, which a
        // line started in it takes.
        const int kind = number == 0 ? breaks.front() : breaks[size_t(number - 1)];
        if (kind == lineFeed)
            continue;
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(breakBeforeProperty, kind);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    document.setUndoRedoEnabled(undoWasEnabled);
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
        if (block != document.begin()) {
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

QString RawPlainText::textBetween(const QTextDocument& document, int from, int to) {
    QTextCursor range(const_cast<QTextDocument*>(&document));
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    // The selection's raw characters, its block breaks as paragraph separators.
    QString raw = range.selectedText();
    raw.replace(QChar(paragraphSeparatorChar), QLatin1Char('\n'));
    return raw;
}
