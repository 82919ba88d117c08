#include "markdown/PreviewSnippet.h"

#include "platform/CharacterSets.h"
#include "platform/Utf16Scan.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <bit>
#include <cstring>

namespace {

// The snippet rule is defined by three patterns in the syntax of ICU's engine, under which "." and
// a multi-line "^" know every Unicode line end and "\s" is the Unicode White_Space property. PCRE2
// gets the line ends from the (*ANY) convention. Its Unicode "\s" also matches U+180E, which has
// not been white space since Unicode 6.3, so "\s" is spelled out as the exact class instead.
QRegularExpression icuCompatible(QString pattern) {
    static const QString whiteSpace =
        QStringLiteral("[\\t-\\r\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}"
                       "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]");
    pattern.replace(QLatin1String("\\s"), whiteSpace);
    QRegularExpression expression(QLatin1String("(*ANY)") + pattern);
    expression.optimize();
    return expression;
}

struct SnippetPatterns {
    // "![](…)" and "[Photo](…)"-style links up to the first ")" on their line, and bare
    // "photo:<file>" / "video:<file>". A target between angle brackets (an odd file name such as
    // "<we)ird (1).jpeg>") goes whole, up to its closing ">)".
    QRegularExpression mediaReference = icuCompatible(QStringLiteral(
        "(?:!\\[\\]|\\[(?:Video|Photo|video|photo)\\])\\(<(?:[^<>\\\\\\n\\r]|\\\\.)*>\\)|"
        "!\\[\\]\\(.*?\\)|\\[(?:Video|Photo|video|photo)\\]\\(.*?\\)|(?:video|photo):[A-Za-z0-9\\.\\-_]+"));
    // Its last alternative alone, for stretches of a line where the others cannot match.
    QRegularExpression bareMediaReference =
        icuCompatible(QStringLiteral("(?:video|photo):[A-Za-z0-9\\.\\-_]+"));
    // One to six "#" at a line start and every blank after them, line ends included.
    QRegularExpression headingMark = icuCompatible(QStringLiteral("(?m)^#{1,6}\\s*"));
    // The third pattern, "\\*\\*|__|\\*|_|~~|`|(?m)^>\\s*", removes emphasis, code and strike marks
    // anywhere and a quote mark with the blanks after it at a line start (the inline flag reaches
    // the last alternative alone). Only that last alternative depends on the engine; the others
    // are literal marks that never overlap it, and removeMarksAndFlatten takes them out in one pass:
    // run match by match, the engine spent most of the rule's time on them.
    QRegularExpression quoteMark = icuCompatible(QStringLiteral("(?m)^>\\s*"));
};

const SnippetPatterns& patterns() {
    static const SnippetPatterns compiled; // built once, thread-safe; only read afterwards
    return compiled;
}

// What one look at the body tells about which passes can change it. Removing text never adds a
// character, so what the body lacks, every later stage lacks too.
struct Survey {
    bool mediaSyntax = false;  // "[" or ":"
    bool headingMark = false;  // "#"
    bool quoteMark = false;    // ">"
    bool crowdedLines = false; // see removeMediaReferences
};

// The media pattern never matches across a line end, and its bracketed forms end at the first ")"
// after them on their line. After the last ")" of a line only the bare "photo:<file>" form can
// match, yet the engine still tries the bracketed forms at every "[" there, each time reading on
// to the line end: quadratic on a long line full of brackets. Such stretches go to the bare form's
// pattern alone, which finds the same matches there.
constexpr qsizetype crowdingLimit = 1 << 22; // characters the engine may reread in one stretch

// Line ends, for the vector scans below.
inline auto isNewlineLane(Utf16Scan::Lanes c) {
    return (c - 0x0A <= 3) | (c == 0x85) | (c - 0x2028 <= 1);
}

Survey survey(const QString& text) {
    Survey found;
    qsizetype firstBracket = -1; // the first "[" after the last ")" of the line
    qsizetype brackets = 0;
    const qsizetype size = text.size();
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i <= size; ++i) {
        i = Utf16Scan::skipOrdinary(data, i, size, [](Utf16Scan::Lanes c) {
            return ~((c == u'[') | (c == u':') | (c == u')') | (c == u'#') | (c == u'>') | isNewlineLane(c));
        });
        const char16_t c = i < size ? data[i] : u'\n';
        switch (c) {
        case u'[':
            found.mediaSyntax = true;
            if (brackets++ == 0)
                firstBracket = i;
            break;
        case u':':
            found.mediaSyntax = true;
            break;
        case u')':
            brackets = 0;
            break;
        case u'#':
            found.headingMark = true;
            break;
        case u'>':
            found.quoteMark = true;
            break;
        default:
            if (CharacterSets::isNewline(c)) {
                if (brackets > 0 && brackets * (i - firstBracket) > crowdingLimit)
                    found.crowdedLines = true;
                brackets = 0;
            }
        }
    }
    return found;
}

void removeAll(QString& text, const QRegularExpression& expression) {
    if (expression.isValid())
        text.remove(expression);
}

void removeMediaReferences(QString& text, const SnippetPatterns& p, bool crowdedLines) {
    if (!crowdedLines) {
        removeAll(text, p.mediaReference);
        return;
    }
    const qsizetype size = text.size();
    QString result;
    result.reserve(size);
    qsizetype position = 0;
    const auto append = [&](qsizetype end, const QRegularExpression& expression) {
        QString part = text.sliced(position, end - position);
        removeAll(part, expression);
        result += part;
        position = end;
    };
    qsizetype afterParenthesis = 0; // start of the part of the line after its last ")"
    qsizetype firstBracket = -1;
    qsizetype brackets = 0;
    for (qsizetype i = 0; i <= size; ++i) {
        const char16_t c = i < size ? text[i].unicode() : u'\n';
        if (c == u'[') {
            if (brackets++ == 0)
                firstBracket = i;
        } else if (c == u')') {
            afterParenthesis = i + 1;
            brackets = 0;
        } else if (CharacterSets::isNewline(c)) {
            if (brackets > 0 && brackets * (i - firstBracket) > crowdingLimit) {
                append(afterParenthesis, p.mediaReference);
                append(i, p.bareMediaReference);
            }
            afterParenthesis = i + 1;
            brackets = 0;
        }
    }
    append(size, p.mediaReference);
    text = result;
}

// The last pattern's removals and the flattening into one line, in one pass. Every "*", "_" and
// "`" goes ("**" and "__" are only pairs of them), a run of "~" loses its pairs from the left (an
// odd run keeps one), and a quote mark at a line start goes with the blanks after it. The quote
// mark's matches start at a ">" and hold only blanks after it, so they never touch another mark:
// the result is the one of the whole pattern. The lines of what is left are then trimmed of
// blanks, the empty ones dropped and the rest joined by single spaces.
QString removeMarksAndFlatten(const QString& text, const QRegularExpression& quoteMark, bool hasQuoteMark) {
    std::vector<std::pair<qsizetype, qsizetype>> quotes;
    if (hasQuoteMark && quoteMark.isValid()) {
        QRegularExpressionMatchIterator matches = quoteMark.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            quotes.emplace_back(match.capturedStart(), match.capturedEnd());
        }
    }
    QString snippet(text.size(), Qt::Uninitialized);
    QChar* const begin = snippet.data();
    QChar* out = begin;
    QChar* lineBegin = nullptr; // where the current line's text starts in the snippet; none yet
    const auto endLine = [&] {
        if (!lineBegin)
            return;
        while (out > lineBegin && CharacterSets::isWhitespace(out[-1].unicode()))
            --out;
        lineBegin = nullptr;
    };
    const QChar* in = text.constData();
    const qsizetype size = text.size();
    size_t nextQuote = 0;
    for (qsizetype i = 0; i < size;) {
        if (nextQuote < quotes.size() && i == quotes[nextQuote].first) {
            i = quotes[nextQuote++].second;
            continue;
        }
        if (lineBegin) {
            // Inside a line, everything up to the next mark, line end or quote mark is copied as
            // it stands.
            const qsizetype limit = nextQuote < quotes.size() ? quotes[nextQuote].first : size;
            const qsizetype stop = Utf16Scan::skipOrdinary(
                reinterpret_cast<const char16_t*>(in), i, limit, [](Utf16Scan::Lanes c) {
                    return ~((c == u'*') | (c == u'_') | (c == u'`') | (c == u'~') | isNewlineLane(c));
                });
            out = std::copy(in + i, in + stop, out);
            i = stop;
            if (i >= size || i == limit)
                continue;
        }
        char16_t c = in[i++].unicode();
        if (c == u'*' || c == u'_' || c == u'`')
            continue;
        if (c == u'~') {
            qsizetype run = 1;
            while (i < size && in[i] == u'~') {
                ++run;
                ++i;
            }
            if (run % 2 == 0)
                continue;
        }
        if (CharacterSets::isNewline(c)) {
            endLine();
            continue;
        }
        if (!lineBegin) {
            if (CharacterSets::isWhitespace(c))
                continue;
            if (out != begin)
                *out++ = u' ';
            lineBegin = out;
        }
        *out++ = QChar(c);
    }
    endLine();
    snippet.truncate(out - begin);
    return snippet;
}

qint64 countWordsByCharacters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 words = 0;
    bool inWord = false;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QChar first = text[start];
        const char32_t c = first.isHighSurrogate() && start + 1 < end
                               ? QChar::surrogateToUcs4(first, text[start + 1])
                               : char32_t(first.unicode());
        if (CharacterSets::isWhiteSpaceProperty(c)) {
            inWord = false;
        } else if (!inWord) {
            ++words;
            inWord = true;
        }
        start = end;
    }
    return words;
}

} // namespace

QString makePreviewSnippet(const QString& bodyText) {
    QString text = CharacterSets::withoutLoneSurrogates(bodyText);
    const SnippetPatterns& p = patterns();
    const Survey found = survey(text);
    if (found.mediaSyntax)
        removeMediaReferences(text, p, found.crowdedLines);
    if (found.headingMark)
        removeAll(text, p.headingMark);
    return removeMarksAndFlatten(text, p.quoteMark, found.quoteMark);
}

qint64 countWords(const QString& bodyText) {
    // Word boundaries are decided per grapheme cluster. A cluster can mix white space and other
    // characters only around a space separator (a combining mark after it, a prepended mark
    // before it); elsewhere code points decide the same way, much faster.
    const QChar* data = bodyText.constData();
    const qsizetype size = bodyText.size();
    const auto codePointAt = [&](qsizetype i) -> char32_t {
        if (data[i].isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(data[i], data[i + 1]);
        return data[i].unicode();
    };
    const auto codePointBefore = [&](qsizetype i) -> char32_t {
        if (data[i - 1].isLowSurrogate() && i >= 2 && data[i - 2].isHighSurrogate())
            return QChar::surrogateToUcs4(data[i - 2], data[i - 1]);
        return data[i - 1].unicode();
    };
    const char16_t* units = reinterpret_cast<const char16_t*>(data);
    qint64 words = 0;
    bool inWord = false;
    qsizetype i = 0;
    while (i < size) {
        // Eight ASCII units at a time, when no neighbour can join a space's cluster: a word
        // starts at each unit that is no blank but follows one.
        if (i + 8 <= size && (i == 0 || units[i - 1] < 0x600) && (i + 8 == size || units[i + 8] < 0x300)) {
            Utf16Scan::Lanes c;
            std::memcpy(&c, units + i, sizeof c);
            const auto nonAscii = c >= 0x80;
            quint64 halves[2];
            std::memcpy(halves, &nonAscii, sizeof halves);
            if ((halves[0] | halves[1]) == 0) {
                const auto blank = (c == u' ') | (c - 0x09 <= 0x04);
                quint64 blanks[2];
                std::memcpy(blanks, &blank, sizeof blanks);
                const quint64 before[2] = {(blanks[0] << 16) | (inWord ? 0 : 0xFFFF),
                                           (blanks[1] << 16) | (blanks[0] >> 48)};
                words += (std::popcount(~blanks[0] & before[0]) + std::popcount(~blanks[1] & before[1])) / 16;
                inWord = (blanks[1] >> 48) == 0;
                i += 8;
                continue;
            }
        }
        // Otherwise unit by unit, up to the next group of eight.
        for (const qsizetype stop = std::min(size, i + 8); i < stop; ++i) {
            const qsizetype start = i;
            const char32_t c = codePointAt(i);
            if (c > 0xFFFF)
                ++i;
            if (!CharacterSets::isWhiteSpaceProperty(c)) {
                words += !inWord;
                inWord = true;
                continue;
            }
            if (CharacterSets::isSpaceSeparator(c) &&
                ((start > 0 && CharacterSets::mayPrependCluster(codePointBefore(start))) ||
                 (i + 1 < size && CharacterSets::mayExtendCluster(codePointAt(i + 1)))))
                return countWordsByCharacters(bodyText);
            inWord = false;
        }
    }
    return words;
}
