#pragma once

#include "markdown/AttributedText.h"

#include <QString>
#include <QStringView>

#include <array>
#include <vector>

// Converts the text of one block into AttributedText by the inline rules of CommonMark:
// emphasis and strong emphasis, code spans, inline links and images, autolinks, backslash escapes
// and character references, plus "~~" strikethrough, "==" highlight and <u>…</u> underline.
// Block syntax means nothing here, and every space and line break of the text is kept; unknown or
// unmatched syntax stays as typed. Link reference definitions do not exist in a single block, so
// "[a][b]" stays text.
//
// One parser object is reused for all blocks of a parse: it keeps its working buffers between
// calls. Separate objects may run on separate threads.
class InlineMarkdownParser {
public:
    // Never fails: any text converts, in time linear in its length. The result has a storage of
    // its own.
    AttributedText parse(QStringView text);

private:
    // The blocks of one body share a storage: parseInBatch adds to the storage made by the last
    // beginBatch. The texts may be read only after endBatch, since the storage moves while it
    // grows and takes its final form at the end.
    friend struct ContentBlock;
    // Texts that are slices of `source` and need no conversion stay where they are.
    void beginBatch(qsizetype expectedCharacters, const QString& source = QString());
    AttributedText parseInBatch(QStringView text);
    void endBatch();
    QChar* batchSpace(qsizetype count);

    enum class TokenKind : quint8 { Source, Scratch, Delimiter, Hidden };
    struct Token {
        TokenKind kind;
        InlineStyles styles; // the token's own styles (a code span)
        qsizetype start;     // into the text (Source, Delimiter) or m_scratch (Scratch)
        qsizetype length;    // for a Delimiter: the characters of the run not used as marks
        int opening = -1;    // the first range that opens after this token (listed through Range)
        int closing = -1;    // the first range that closes before this token
    };
    struct Delimiter {
        int token;
        char16_t character;
        int originalLength;
        bool canOpen;
        bool canClose;
        int previous;
        int next;
    };
    struct Bracket {
        int token;
        int delimiterBottom; // the last delimiter before the bracket
        bool image;
        bool active;
    };
    enum class RangeKind : quint8 { Style, Link, Image };
    struct Range {
        int openToken; // attributes hold for the tokens strictly between open and close
        int closeToken;
        RangeKind kind;
        InlineStyle style;
        int destination; // into m_destinations, for links and images
        int nextOpening = -1;
        int nextClosing = -1;
    };
    struct TitleScan {
        qsizetype from = -1;
        qsizetype closing = -1;
    };

    void reset();
    void addRange(const Range& range);
    // The helpers below run for nearly every character of marked-up text; they are defined in
    // the implementation file, the only place that calls them.
    Q_ALWAYS_INLINE void pushText(qsizetype start, qsizetype end);
    Q_ALWAYS_INLINE int pushToken(TokenKind kind, qsizetype start, qsizetype length,
                                  InlineStyles styles = {});

    qsizetype handleBackticks(qsizetype position);
    qsizetype handleDelimiterRun(qsizetype position);
    qsizetype handleCloseBracket(qsizetype position);
    qsizetype handleAngleBracket(qsizetype position);
    qsizetype handleEntity(qsizetype position);

    qsizetype scanClosingBackticks(qsizetype from, qsizetype length);
    qsizetype scanInlineLink(qsizetype position, QString& destination);
    qsizetype scanTitle(qsizetype open);
    qsizetype skipSpaces(qsizetype position) const;
    qsizetype matchEntity(qsizetype position, QString& decoded) const;
    QString unescaped(qsizetype start, qsizetype end) const;

    Q_ALWAYS_INLINE char32_t codePointBefore(qsizetype position) const;
    Q_ALWAYS_INLINE char32_t codePointAt(qsizetype position) const;

    Q_ALWAYS_INLINE void appendDelimiter(const Delimiter& delimiter);
    Q_ALWAYS_INLINE void removeDelimiter(int index);
    void processEmphasis(int stackBottom);
    int matchDelimiters(int opener, int closer);

    AttributedText plainInBatch(QStringView text);
    AttributedText flatten(QStringView text);

    QExplicitlySharedDataPointer<AttributedTextStorage> m_batch;
    qsizetype m_used = 0;
    const QChar* m_text = nullptr;
    qsizetype m_size = 0;
    bool m_altered = false;

    std::vector<Token> m_tokens;
    std::vector<Delimiter> m_delimiters;
    int m_delimiterHead = -1;
    int m_delimiterTail = -1;
    std::vector<Bracket> m_brackets;
    std::vector<int> m_openUnderlines;
    std::vector<Range> m_ranges;
    std::vector<QString> m_destinations;
    QString m_scratch;
    std::vector<qint32> m_openLinks; // as indexes into the storage's destinations
    std::vector<qint32> m_openImages;

    // Where the last run of each backtick count was seen, so that a run with no partner costs
    // one scan of the text in all rather than one per run.
    static constexpr int maximumBackticks = 80;
    std::array<qsizetype, maximumBackticks + 1> m_lastBackticks{};
    bool m_scannedAllBackticks = false;
    bool m_backticksSeen = false;
    // The last search for the end of a quoted link title, per quote character; an unclosed title
    // would otherwise be searched for again from every later link.
    std::array<TitleScan, 2> m_titleScans{};
};
