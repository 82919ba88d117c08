#include "entrylist/PreviewSnippet.h"

#include "platform/CharacterSets.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

// The snippet rule is defined by three patterns in the syntax of ICU's engine, under which "." and
// a multi-line "^" know every Unicode line end and "\s" is the Unicode White_Space property. PCRE2
// gets the line ends from the (*ANY) convention. Its Unicode "\s" also matches U+180E, which has
// not been white space since Unicode 6.3, so "\s" is spelled out as the exact class instead.
QRegularExpression icuCompatible(QString pattern) {
    static const QString whiteSpace = QStringLiteral("[\\t-\\r\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{"
                                                     "200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]");
    pattern.replace(QLatin1String("\\s"), whiteSpace);
    QRegularExpression expression(QLatin1String("(*ANY)") + pattern);
    expression.optimize();
    return expression;
}

struct SnippetPatterns {
    // "![](…)" and "[Photo](…)"-style links up to the first ")" on their line, and bare
    // "photo:<file>" / "video:<file>".
    QRegularExpression mediaReference = icuCompatible(QStringLiteral(
        "!\\[\\]\\(.*?\\)|\\[(?:Video|Photo|video|photo)\\]\\(.*?\\)|(?:video|photo):[A-Za-z0-9\\.\\-_]+"));
    // Its last alternative alone, for stretches of a line where the others cannot match.
    QRegularExpression bareMediaReference =
        icuCompatible(QStringLiteral("(?:video|photo):[A-Za-z0-9\\.\\-_]+"));
    // One to six "#" at a line start and every blank after them, line ends included.
    QRegularExpression headingMark = icuCompatible(QStringLiteral("(?m)^#{1,6}\\s*"));
    // Emphasis, code and strike marks anywhere; a quote mark and its blanks at a line start only
    // (the inline flag reaches the last alternative alone).
    QRegularExpression inlineMark = icuCompatible(QStringLiteral("\\*\\*|__|\\*|_|~~|`|(?m)^>\\s*"));
};

const SnippetPatterns& patterns() {
    static const SnippetPatterns compiled; // built once, thread-safe; only read afterwards
    return compiled;
}

bool containsAny(const QString& text, QStringView characters) {
    for (const QChar c : text) {
        if (characters.contains(c))
            return true;
    }
    return false;
}

// A pass whose expression cannot match is skipped: the same result, without a regex run.
void removeAll(QString& text, const QRegularExpression& expression, QStringView required) {
    if (expression.isValid() && containsAny(text, required))
        text.remove(expression);
}

// The media pattern never matches across a line end, and its bracketed forms end at the first ")"
// after them on their line. After the last ")" of a line only the bare "photo:<file>" form can
// match, yet the engine still tries the bracketed forms at every "[" there, each time reading on
// to the line end: quadratic on a long line full of brackets. Such stretches go to the bare form's
// pattern alone, which finds the same matches there; everything else keeps the one full pass.
void removeMediaReferences(QString& text, const SnippetPatterns& p) {
    constexpr qsizetype costLimit = 1 << 22; // characters the engine may reread in one stretch
    struct Stretch {
        qsizetype start;
        qsizetype end;
    };
    std::vector<Stretch> bareOnly;
    const qsizetype size = text.size();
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
            if (brackets > 0 && brackets * (i - firstBracket) > costLimit)
                bareOnly.push_back(Stretch{afterParenthesis, i});
            afterParenthesis = i + 1;
            brackets = 0;
        }
    }
    if (bareOnly.empty()) {
        removeAll(text, p.mediaReference, u"[:");
        return;
    }
    QString result;
    result.reserve(size);
    qsizetype position = 0;
    const auto append = [&](qsizetype end, const QRegularExpression& expression) {
        QString part = text.sliced(position, end - position);
        removeAll(part, expression, u"[:");
        result += part;
        position = end;
    };
    for (const Stretch& stretch : bareOnly) {
        append(stretch.start, p.mediaReference);
        append(stretch.end, p.bareMediaReference);
    }
    append(size, p.mediaReference);
    text = result;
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
    removeMediaReferences(text, p);
    removeAll(text, p.headingMark, u"#");
    removeAll(text, p.inlineMark, u"*_~`>");

    QString snippet;
    snippet.reserve(text.size());
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    qsizetype lineStart = 0;
    while (lineStart <= size) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < size && !CharacterSets::isNewline(data[lineEnd].unicode()))
            ++lineEnd;
        const QStringView line =
            CharacterSets::trimmedWhitespace(QStringView(data + lineStart, lineEnd - lineStart));
        if (!line.isEmpty()) {
            if (!snippet.isEmpty())
                snippet += u' ';
            snippet += line;
        }
        lineStart = lineEnd + 1;
    }
    const QStringView trimmed = CharacterSets::trimmedWhitespaceAndNewlines(snippet);
    return trimmed.size() == snippet.size() ? snippet : trimmed.toString();
}

qint64 countWords(const QString& bodyText) {
    // Word boundaries are decided per grapheme cluster. A cluster can mix white space and other
    // characters only around a space separator (a combining mark after it, a prepended mark
    // before it); elsewhere code points decide the same way, much faster.
    const QChar* data = bodyText.constData();
    const qsizetype size = bodyText.size();
    qint64 words = 0;
    bool inWord = false;
    char32_t previous = 0;
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = data[i].unicode();
        const qsizetype start = i;
        if (data[i].isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(data[i], data[i + 1]);
            ++i;
        }
        if (CharacterSets::isWhiteSpaceProperty(c)) {
            if (CharacterSets::isSpaceSeparator(c)) {
                char32_t next = 0;
                if (i + 1 < size) {
                    next = data[i + 1].unicode();
                    if (data[i + 1].isHighSurrogate() && i + 2 < size && data[i + 2].isLowSurrogate())
                        next = QChar::surrogateToUcs4(data[i + 1], data[i + 2]);
                }
                if ((start > 0 && CharacterSets::mayPrependCluster(previous)) ||
                    CharacterSets::mayExtendCluster(next))
                    return countWordsByCharacters(bodyText);
            }
            inWord = false;
        } else if (!inWord) {
            ++words;
            inWord = true;
        }
        previous = c;
    }
    return words;
}
