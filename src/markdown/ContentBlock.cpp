#include "markdown/ContentBlock.h"

#include "markdown/InlineMarkdownParser.h"
#include "platform/CharacterSets.h"
#include "platform/MarkdownDestination.h"
#include "platform/Utf16Scan.h"

#include <QRandomGenerator>
#include <QTextBoundaryFinder>

#include <bit>

namespace {

// Block ids only need to be unique: a generator per thread, seeded from the system, is far
// cheaper than asking the system for every id of a long body.
QUuid freshId() {
    // xoshiro256**, seeded from the system's random source once per thread.
    struct Generator {
        quint64 state[4];
        Generator() {
            do
                QRandomGenerator::system()->fillRange(state);
            while ((state[0] | state[1] | state[2] | state[3]) == 0);
        }
        quint64 next() {
            const quint64 result = std::rotl(state[1] * 5, 7) * 9;
            const quint64 t = state[1] << 17;
            state[2] ^= state[0];
            state[3] ^= state[1];
            state[1] ^= state[2];
            state[0] ^= state[3];
            state[2] ^= t;
            state[3] = std::rotl(state[3], 45);
            return result;
        }
    };
    thread_local Generator generator;
    const quint64 high = generator.next();
    const quint64 low = generator.next();
    // Version 4 (random) in the high nibble of the third field, variant 10 in the fourth.
    return QUuid(uint(high >> 32), ushort(high >> 16), ushort((high & 0x0FFF) | 0x4000),
                 uchar(((low >> 56) & 0x3F) | 0x80), uchar(low >> 48), uchar(low >> 40), uchar(low >> 32),
                 uchar(low >> 24), uchar(low >> 16), uchar(low >> 8), uchar(low));
}

template <typename Kind> void appendBlock(QList<ContentBlock>& blocks, Kind&& kind) {
    blocks.append(ContentBlock{freshId(), std::forward<Kind>(kind)});
}

// The end of the line starting at `from`. Also notes an unpaired surrogate, which the body is
// then cleaned of before it is parsed again: every character of every line passes here.
qsizetype findLineEnd(const QChar* data, qsizetype from, qsizetype size, bool* loneSurrogate) {
    const char16_t* units = reinterpret_cast<const char16_t*>(data);
    qsizetype i = from;
    for (;;) {
        i = Utf16Scan::skipOrdinary(units, i, size, [](Utf16Scan::Lanes c) {
            return (c - 0x0E <= 0x76) | ((c >= 0x86) & (c - 0xD800 >= 0x800) & (c - 0x2028 >= 2));
        });
        if (i >= size)
            return size;
        const char16_t c = units[i];
        if (CharacterSets::isNewline(c))
            return i;
        if (QChar::isSurrogate(c)) {
            if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(units[i + 1]))
                ++i;
            else
                *loneSurrogate = true;
        }
        ++i;
    }
}

// The lines of a paragraph, each followed by "\n". They usually follow one another in the body
// with "\n" between them, and then the paragraph is that stretch of the body itself; other line
// ends make a copy.
class ParagraphLines {
public:
    explicit ParagraphLines(const QChar* body) : m_body(body) {}

    void append(qsizetype start, qsizetype end) {
        if (m_end < 0) {
            m_start = start;
            m_end = end;
        } else if (!m_copy && start == m_end + 1 && m_body[m_end] == u'\n') {
            m_end = end;
        } else {
            if (!m_copy) {
                m_copy = true;
                m_text.append(m_body + m_start, m_end - m_start);
                m_text += u'\n';
            }
            m_text.append(m_body + start, end - start);
            m_text += u'\n';
        }
    }

    // Without the last line's "\n", which trimming would remove anyway.
    QStringView text() const {
        return m_copy ? QStringView(m_text)
                      : QStringView(m_body + m_start, std::max<qsizetype>(m_end - m_start, 0));
    }

    void clear() {
        m_end = -1;
        m_copy = false;
        m_text.resize(0);
    }

private:
    const QChar* m_body;
    qsizetype m_start = 0;
    qsizetype m_end = -1;
    bool m_copy = false;
    QString m_text;
};

// Whether a grapheme cluster starts at `position`, which follows an ASCII mark character. Marks
// are matched as whole characters: "> " followed by a combining accent is not a quote mark,
// because the space and the accent are one character.
bool startsCharacter(QStringView text, qsizetype position) {
    if (position >= text.size())
        return true;
    const QChar unit = text[position];
    const char32_t c = unit.isHighSurrogate() && position + 1 < text.size()
                           ? QChar::surrogateToUcs4(unit, text[position + 1])
                           : char32_t(unit.unicode());
    if (!CharacterSets::mayExtendCluster(c))
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    finder.setPosition(position);
    return finder.isAtBoundary();
}

// Marks are ASCII: compared unit by unit, which QStringView::startsWith does not inline.
template <qsizetype N> bool startsWithMark(QStringView line, const char16_t (&mark)[N]) {
    constexpr qsizetype length = N - 1;
    if (line.size() < length)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        if (line[i].unicode() != mark[i])
            return false;
    }
    return startsCharacter(line, length);
}

template <qsizetype N> bool equals(QStringView line, const char16_t (&text)[N]) {
    return line.size() == N - 1 && startsWithMark(line, text);
}

bool isQuoteLine(QStringView trimmed) {
    return equals(trimmed, u">") || startsWithMark(trimmed, u"> ");
}

QStringView quoteText(QStringView trimmed) {
    return trimmed.size() >= 2 ? trimmed.sliced(2) : QStringView();
}

// Spaces and tabs at the start of the line, two to a level.
qsizetype listLevel(QStringView line) {
    qsizetype count = 0;
    while (count < line.size() && (line[count] == u' ' || line[count] == u'\t'))
        ++count;
    return count / 2;
}

char32_t codePointAt(QStringView text, qsizetype position, qsizetype* units) {
    const QChar c = text[position];
    if (c.isHighSurrogate() && position + 1 < text.size() && text[position + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[position + 1]);
    }
    *units = 1;
    return c.unicode();
}

// Matches "^\d+\.\s": Unicode decimal digits, a full stop and one white-space character.
// Returns the length of the match, or 0.
qsizetype matchNumberMark(QStringView trimmed, qint64* number) {
    qsizetype position = 0;
    bool asciiOnly = true;
    while (position < trimmed.size()) {
        qsizetype units = 1;
        const char32_t c = codePointAt(trimmed, position, &units);
        if (!QChar::isDigit(c))
            break;
        asciiOnly = asciiOnly && c < 0x80;
        position += units;
    }
    const qsizetype digits = position;
    if (digits == 0 || position >= trimmed.size() || trimmed[position] != u'.')
        return 0;
    ++position;
    if (position >= trimmed.size())
        return 0;
    qsizetype units = 1;
    if (!CharacterSets::isWhiteSpaceProperty(codePointAt(trimmed, position, &units)))
        return 0;
    position += units;

    // Digits of other scripts and numbers beyond 64 bits read as 1.
    *number = 1;
    if (asciiOnly) {
        bool ok = false;
        const qint64 value = trimmed.first(digits).toLongLong(&ok, 10);
        if (ok)
            *number = value;
    }
    return position;
}

// The heading level of a line that starts with 1 to 6 "#" and a space, else 0.
int headingLevel(QStringView trimmed) {
    int count = 0;
    while (count < trimmed.size() && trimmed[count] == u'#')
        ++count;
    if (count < 1 || count > 6 || count >= trimmed.size() || trimmed[count] != u' ')
        return 0;
    return startsCharacter(trimmed, count + 1) ? count : 0;
}

// Media references are compared in lower case with each attachment's file name and id. The lower
// case keys are made on the first reference, so bodies without any cost nothing.
class MediaMatcher {
public:
    explicit MediaMatcher(const QList<AttachmentSnapshot>& attachments) : m_attachments(attachments) {}

    // The attachment that a line starting with "![" refers to, or none.
    const AttachmentSnapshot* match(QStringView trimmed) {
        const qsizetype open = trimmed.indexOf(u"](");
        if (open < 0)
            return nullptr;
        const qsizetype close = trimmed.lastIndexOf(u')');
        if (close <= open + 2)
            return nullptr;
        const QStringView written =
            CharacterSets::trimmedWhitespaceAndNewlines(trimmed.sliced(open + 2, close - open - 2));
        if (const AttachmentSnapshot* found = matchTarget(written))
            return found;
        // An odd file name is written between angle brackets or with backslash escapes.
        if (!written.startsWith(u'<') && !written.contains(u'\\'))
            return nullptr;
        return matchTarget(MarkdownDestination::read(written));
    }

private:
    // The attachment named by a reference's target ("photo:<file>", "<file>" or an id).
    const AttachmentSnapshot* matchTarget(QStringView reference) {
        const qsizetype colon = reference.indexOf(u':');
        if (colon >= 0)
            reference = reference.sliced(colon + 1);
        const QString wanted = reference.toString().toLower();
        if (m_keys.isEmpty() && !m_attachments.isEmpty()) {
            m_keys.reserve(m_attachments.size() * 2);
            for (const AttachmentSnapshot& attachment : m_attachments) {
                m_keys.append(attachment.filename.toLower());
                m_keys.append(attachment.id.toString(QUuid::WithoutBraces).toLower());
            }
        }
        for (qsizetype i = 0; i < m_attachments.size(); ++i) {
            if (wanted == m_keys[2 * i] || wanted == m_keys[2 * i + 1])
                return &m_attachments[i];
        }
        return nullptr;
    }

    const QList<AttachmentSnapshot>& m_attachments;
    QStringList m_keys;
};

} // namespace

std::optional<QList<ContentBlock>> ContentBlock::parseBlocks(const QString& body,
                                                             const QList<AttachmentSnapshot>& attachments,
                                                             const CancellationToken& cancellation) {
    return parseBlocks(body, attachments, [&cancellation] { return cancellation.isCancelled(); });
}

std::optional<QList<ContentBlock>> ContentBlock::parseBlocks(const QString& body,
                                                             const QList<AttachmentSnapshot>& attachments,
                                                             const CancellationCheck& isCancelled) {
    bool loneSurrogate = false;
    auto blocks = parse(body, attachments, isCancelled, &loneSurrogate);
    if (!loneSurrogate)
        return blocks;
    // A lone surrogate is no character anyone typed: read it as U+FFFD, as UTF-8 decoding would.
    loneSurrogate = false;
    return parse(CharacterSets::withoutLoneSurrogates(body), attachments, isCancelled, &loneSurrogate);
}

std::optional<QList<ContentBlock>> ContentBlock::parse(const QString& text,
                                                       const QList<AttachmentSnapshot>& attachments,
                                                       const CancellationCheck& isCancelled,
                                                       bool* loneSurrogate) {
    const QChar* data = text.constData();
    const qsizetype size = text.size();

    InlineMarkdownParser inlineParser;
    MediaMatcher media(attachments);
    // The texts of the body share one storage; plain ones are slices of the body itself.
    inlineParser.beginBatch(size, text);
    const auto convert = [&inlineParser](QStringView view) { return inlineParser.parseInBatch(view); };

    QList<ContentBlock> blocks;
    blocks.reserve(size / 48 + 8); // more than journal text needs; pages never written cost nothing
    ParagraphLines paragraph(data);
    // Ends the paragraph gathered so far: trimmed of blanks and line breaks, it becomes a block
    // when anything is left. The lines are gone afterwards in every case.
    const auto flushParagraph = [&] {
        const QStringView trimmed = CharacterSets::trimmedWhitespaceAndNewlines(paragraph.text());
        if (!trimmed.isEmpty())
            appendBlock(blocks, Paragraph{convert(trimmed)});
        paragraph.clear();
    };
    QString code;
    QString quote;
    bool inFence = false;

    qsizetype lineStart = 0;
    for (;;) {
        if (isCancelled && isCancelled())
            return std::nullopt;
        qsizetype lineEnd = findLineEnd(data, lineStart, size, loneSurrogate);
        if (*loneSurrogate)
            return std::nullopt;
        const QStringView line(data + lineStart, lineEnd - lineStart);
        const QStringView trimmed = CharacterSets::trimmedWhitespace(line);
        const AttachmentSnapshot* attachment = nullptr;
        qint64 number = 1;
        qsizetype numberMark = 0;
        int heading = 0;

        // Each rule needs its own first character; testing that first keeps the common lines
        // (plain text) from going through every rule.
        const char16_t first = trimmed.isEmpty() ? 0 : trimmed[0].unicode();
        if (first == u'`' && startsWithMark(trimmed, u"```")) {
            if (!inFence) {
                flushParagraph();
                inFence = true;
            } else {
                appendBlock(blocks, CodeBlock{CharacterSets::trimmedWhitespaceAndNewlines(code).toString()});
                code.resize(0);
                inFence = false;
            }
        } else if (inFence) {
            code += line;
            code += u'\n';
        } else if (first == u'!' && startsWithMark(trimmed, u"![") && (attachment = media.match(trimmed))) {
            flushParagraph();
            appendBlock(blocks, Photo{*attachment});
        } else if (first == u'>' && isQuoteLine(trimmed)) {
            flushParagraph();
            quote.resize(0);
            quote += quoteText(trimmed);
            quote += u'\n';
            // The run goes on while the following lines are quote lines; the first other line
            // is left for the next round.
            while (lineEnd < size) {
                const qsizetype nextStart = lineEnd + 1;
                const qsizetype nextEnd = findLineEnd(data, nextStart, size, loneSurrogate);
                if (*loneSurrogate)
                    return std::nullopt;
                const QStringView next =
                    CharacterSets::trimmedWhitespace(QStringView(data + nextStart, nextEnd - nextStart));
                if (!isQuoteLine(next))
                    break;
                quote += quoteText(next);
                quote += u'\n';
                lineEnd = nextEnd;
            }
            appendBlock(blocks, Quote{convert(CharacterSets::trimmedWhitespaceAndNewlines(quote))});
        } else if (first == u'-' &&
                   (startsWithMark(trimmed, u"- [ ] ") || startsWithMark(trimmed, u"- [x] ") ||
                    startsWithMark(trimmed, u"- [X] "))) {
            flushParagraph();
            appendBlock(blocks, TaskItem{convert(trimmed.sliced(6)), trimmed[3] != u' ', listLevel(line)});
        } else if ((first == u'-' || first == u'*' || first == u'+') &&
                   startsWithMark(trimmed.sliced(1), u" ")) {
            flushParagraph();
            appendBlock(blocks, BulletItem{convert(trimmed.sliced(2)), listLevel(line)});
        } else if ((first >= u'0' && (first <= u'9' || first >= 0x80)) &&
                   (numberMark = matchNumberMark(trimmed, &number)) > 0) {
            flushParagraph();
            appendBlock(blocks, NumberItem{convert(trimmed.sliced(numberMark)), number, listLevel(line)});
        } else if (first == u'#' && (heading = headingLevel(trimmed)) > 0) {
            flushParagraph();
            appendBlock(blocks, Header{convert(trimmed.sliced(heading + 1)), heading});
        } else if (trimmed.size() == 3 && (first == u'-' || first == u'*' || first == u'_') &&
                   trimmed[1] == first && trimmed[2] == first) {
            flushParagraph();
            appendBlock(blocks, Divider{});
        } else {
            paragraph.append(lineStart, lineEnd);
        }

        if (lineEnd >= size)
            break;
        lineStart = lineEnd + 1;
    }

    if (inFence)
        appendBlock(blocks, CodeBlock{CharacterSets::trimmedWhitespaceAndNewlines(code).toString()});
    else
        flushParagraph();
    inlineParser.endBatch();
    return blocks;
}
