#include "editor/RawPlainText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <array>

namespace {

// A block's user state names the break after it; unset (-1) is a line feed.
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
    // Every break becomes a line feed in the document; the block before it remembers which.
    QString normalized;
    normalized.reserve(text.size());
    std::vector<std::pair<int, int>> otherBreaks; // (block number, break)
    int blockNumber = 0;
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
        if (kind != lineFeed)
            otherBreaks.emplace_back(blockNumber, kind);
        ++blockNumber;
    }
    document.setPlainText(normalized);
    for (const auto& [number, kind] : otherBreaks) {
        QTextBlock block = document.findBlockByNumber(number);
        if (block.isValid())
            block.setUserState(kind);
    }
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
        result.append(block.text());
        if (block.next().isValid())
            result.append(breakText(block.userState()));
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
