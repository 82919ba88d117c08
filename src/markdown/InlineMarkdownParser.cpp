/*
 * Turns inline Markdown into AttributedText: the visible characters plus runs that carry styles,
 * links and images. A first scan looks for a character that can start syntax, and a text without
 * one skips the rest. Otherwise parseInBatch cuts the text into tokens in text order, while open
 * delimiter runs, brackets and underline tags are noted on the side and refer to tokens by index.
 * Pairs that match become ranges between two tokens, and flatten then writes the tokens out and
 * turns the ranges into runs. Texts parsed between beginBatch and endBatch share one storage, and
 * parse wraps a single text in a batch of its own.
 */
#include "markdown/InlineMarkdownParser.h"

#include "markdown/HtmlEntities.h"
#include "platform/CharacterSets.h"
#include "platform/Utf16Scan.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <utility>

namespace {

// Characters that can start inline syntax. "]" and "!" only matter after a "[", so a text
// without any of these converts to itself.
constexpr std::array<bool, 128> makeStartTable() {
    std::array<bool, 128> table{};
    for (const char c : {'\\', '`', '*', '_', '~', '=', '[', ']', '!', '<', '&'})
        table[size_t(c)] = true;
    return table;
}
// Has 128 entries, so a code unit must be tested to be below 128 before it is used as an index.
constexpr std::array<bool, 128> startsSyntax = makeStartTable();

// The position of the first character at or after `position` that can start inline syntax.
qsizetype findSyntax(const QChar* text, qsizetype position, qsizetype size) {
    const char16_t* units = reinterpret_cast<const char16_t*>(text);
    // "! & * < = [ \\ ] _ ` ~", and "^" with them for a shorter test.
    position = Utf16Scan::skipOrdinary(units, position, size, [](Utf16Scan::Lanes c) {
        // Two comparisons cover ranges: "<" and "=" together, and the six units from 0x5B to 0x60,
        // which is how "^" gets in.
        return ~((c == u'!') | (c == u'&') | (c == u'*') | (c - u'<' < 2) | (c - u'[' < 6) | (c == u'~'));
    });
    // The skip above can stop at a character that starts nothing, such as "^", so the exact table
    // decides here, unit by unit.
    for (; position < size; ++position) {
        const char16_t c = units[position];
        if (c < 128 && startsSyntax[c])
            break;
    }
    return position;
}

// The four ASCII ranges around the digits and letters, 32 characters in total. These are the ones
// a backslash can escape; before anything else, except a line break, the backslash stays text.
constexpr bool isAsciiPunctuation(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

constexpr bool isAsciiAlphanumeric(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool isAsciiLetter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// What delimiter runs are judged by: a line end or the ends of the text count as white space.
bool isFlankingWhitespace(char32_t c) {
    // codePointBefore and codePointAt answer with a line feed beyond the ends of the text, which
    // is how those ends come to count as white space here.
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || CharacterSets::isSpaceSeparator(c);
}

// ASCII symbols such as "$", "+" and "|" count as punctuation, but beyond ASCII the Unicode
// punctuation categories decide, so a currency sign such as "€" does not count.
bool isPunctuation(char32_t c) {
    if (c < 0x80)
        return isAsciiPunctuation(c);
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

// Tells which characters may stand before the "@" of an address in angle brackets. The test
// against 0x80 has to come before the narrowing to char: U+012E would otherwise shrink to 0x2E and
// pass as a dot.
bool isEmailLocalCharacter(char16_t c) {
    constexpr std::string_view others = ".!#$%&'*+/=?^_`{|}~-";
    return c < 0x80 && (isAsciiAlphanumeric(c) || others.find(char(c)) != std::string_view::npos);
}

// Numbers the delimiter characters from 0 to 3 for the key in processEmphasis. Anything unlisted
// counts as "=", so it must be called with one of the four delimiter characters.
int delimiterKind(char16_t c) {
    switch (c) {
    case '*':
        return 0;
    case '_':
        return 1;
    case '~':
        return 2;
    default:
        return 3; // '='
    }
}

// Storages of finished parses, kept per thread for later parses to write into. The preview parses
// a body again after every pause in typing; memory the process already uses spares the page
// faults of fresh memory, which cost more than the parse itself on a long body. A storage is
// reused only once no text refers to it any more, and dropped when it is far larger than what
// the parses on this thread now need.
class StorageRecycler {
public:
    // Hands out the roomiest storage that no text refers to any more, emptied, or a new one when
    // both slots are empty or still in use.
    QExplicitlySharedDataPointer<AttributedTextStorage> take(qsizetype expectedCharacters) {
        QExplicitlySharedDataPointer<AttributedTextStorage>* best = nullptr;
        for (auto& kept : m_kept) {
            // Only this thread holds it, so nobody can take a new reference meanwhile.
            if (!kept || kept->ref.loadAcquire() != 1)
                continue;
            // For 1,000 expected characters the limit is 64,000 + 1,048,576, so a free storage
            // with room for more than 1,112,576 characters is released here.
            if (kept->characters.capacity() > 64 * expectedCharacters + (1 << 20)) {
                kept.reset();
                continue;
            }
            if (!best || kept->characters.capacity() > (*best)->characters.capacity())
                best = &kept;
        }
        if (!best)
            return QExplicitlySharedDataPointer<AttributedTextStorage>(new AttributedTextStorage);
        QExplicitlySharedDataPointer<AttributedTextStorage> storage;
        // The swap leaves the slot empty, so the storage is not offered again while it is being
        // written, and keep finds a free place for it afterwards.
        storage.swap(*best);
        storage->source = QString();
        // resize(0) holds on to the allocated memory, which is the point of recycling; clear() on
        // a QString would give it up.
        storage->characters.resize(0);
        storage->runs.clear();
        storage->destinations.clear();
        return storage;
    }

    // Fills an empty slot first, and otherwise overwrites the two slots in turn. A storage pushed
    // out this way lives on for as long as a text still refers to it.
    void keep(const QExplicitlySharedDataPointer<AttributedTextStorage>& storage) {
        for (auto& kept : m_kept) {
            if (!kept) {
                kept = storage;
                return;
            }
        }
        m_kept[m_next] = storage;
        m_next = (m_next + 1) % m_kept.size();
    }

private:
    std::array<QExplicitlySharedDataPointer<AttributedTextStorage>, 2> m_kept;
    size_t m_next = 0;
};

// One per thread, so the slots need no lock. Texts may be released on other threads, but that
// touches just the reference count, which take reads with acquire order.
thread_local StorageRecycler recycler;

} // namespace

// Must not be called while a batch is open: beginBatch would replace that batch's storage without
// cutting its characters to length.
AttributedText InlineMarkdownParser::parse(QStringView text) {
    beginBatch(text.size());
    AttributedText result = parseInBatch(text);
    endBatch();
    return result;
}

// While a batch runs, the storage's characters are written at m_used (the string is kept longer
// than that); endBatch cuts it to its length.
void InlineMarkdownParser::beginBatch(qsizetype expectedCharacters, const QString& source) {
    m_batch = recycler.take(expectedCharacters);
    // The QString assignment shares the caller's buffer, so a view into that text still points
    // into this copy. plainInBatch relies on this to refer to pieces of the source instead of
    // copying them.
    m_batch->source = source;
    // Sets the length, not just the capacity, so that batchSpace can hand out pointers into the
    // string. What lies beyond m_used has no meaning until it is written.
    m_batch->characters.resize(expectedCharacters);
    // Runs and characters are reserved at once rather than grown by copying; pages never written
    // cost nothing.
    m_batch->runs.reserve(expectedCharacters / 8);
    m_used = 0;
}

// Closes the batch: the characters are cut to what was written before the storage goes to the
// recycler. Dropping m_batch afterwards matters as well, since take reuses a storage only when the
// recycler's reference is the last one. Without an open batch this does nothing.
void InlineMarkdownParser::endBatch() {
    if (!m_batch)
        return;
    m_batch->characters.resize(m_used);
    recycler.keep(m_batch);
    m_batch.reset(); // the texts own it now; nothing may grow it any more
}

// Returns where the next `count` characters go, growing the string if needed: with 90 of 100 used
// and 20 wanted, it becomes 200 long. It does not advance m_used; the caller does that after
// writing. The pointer holds only until the next call, which may move the string.
QChar* InlineMarkdownParser::batchSpace(qsizetype count) {
    QString& characters = m_batch->characters;
    if (m_used + count > characters.size())
        characters.resize(std::max(m_used + count, characters.size() * 2));
    return characters.data() + m_used;
}

// Makes a text without runs. A view that lies within the batch's source is described by its offset
// there and costs no copy; anything else is copied behind the characters already written.
AttributedText InlineMarkdownParser::plainInBatch(QStringView text) {
    const QChar* source = m_batch->source.constData();
    if (text.data() >= source && text.data() + text.size() <= source + m_batch->source.size())
        return AttributedText(m_batch, true, text.data() - source, text.size(), m_batch->runs.size(), 0);
    std::copy_n(text.data(), text.size(), batchSpace(text.size()));
    const AttributedText result(m_batch, false, m_used, text.size(), m_batch->runs.size(), 0);
    m_used += text.size();
    return result;
}

// Parses one text into the open batch. If none is open it starts one, which then stays open until
// endBatch is called. In the loop, `textStart` marks the start of plain text not yet turned into a
// token, and it must be pushed before a token for later characters, because flatten writes tokens
// in the order they were pushed.
AttributedText InlineMarkdownParser::parseInBatch(QStringView text) {
    if (!m_batch)
        beginBatch(text.size());
    m_text = text.constData();
    m_size = text.size();

    qsizetype position = findSyntax(m_text, 0, m_size);
    if (position == m_size)
        return plainInBatch(text);

    // Clears what the previous text left behind. The short path above returns before this, as it
    // uses none of that state.
    reset();
    qsizetype textStart = 0;
    while (position < m_size) {
        const char16_t c = m_text[position].unicode();
        if (c >= 128 || !startsSyntax[c]) {
            position = findSyntax(m_text, position + 1, m_size);
            continue;
        }
        qsizetype next = -1; // where the text goes on after syntax that was taken
        switch (c) {
        case '\\':
            // For "a\*b" this pushes "a", then the "*" alone, and goes on at "b". The escaped
            // character is stepped over, so it cannot start syntax itself.
            if (position + 1 < m_size && isAsciiPunctuation(m_text[position + 1].unicode())) {
                pushText(textStart, position);
                pushToken(TokenKind::Source, position + 1, 1);
                m_altered = true;
                next = position + 2;
            } else if (position + 1 < m_size && m_text[position + 1] == u'\n') {
                // A hard line break: the backslash goes, the line break stays.
                pushText(textStart, position);
                m_altered = true;
                textStart = position + 1;
                position += 1;
                continue;
            }
            break;
        case '`':
            pushText(textStart, position);
            next = handleBackticks(position);
            textStart = position; // the run stays text when it opens no code span
            if (next < 0) {
                // The whole run is stepped over. In "``a`" the pair has no partner, and advancing
                // by one character would let its second backtick open a span with the last one.
                while (position < m_size && m_text[position] == u'`')
                    ++position;
                continue;
            }
            break;
        case '*':
        case '_':
        case '~':
        case '=':
            pushText(textStart, position);
            next = handleDelimiterRun(position);
            textStart = position;
            if (next < 0) {
                // Here too the run stays whole: in "~~~a~~" the three tildes mark nothing, and
                // their last two must not be tried again as a pair.
                while (position < m_size && m_text[position].unicode() == c)
                    ++position;
                continue;
            }
            break;
        case '!':
            if (position + 1 < m_size && m_text[position + 1] == u'[') {
                pushText(textStart, position);
                // The opening mark goes in as ordinary text, since it stays visible unless a
                // matching "](...)" turns up. handleCloseBracket hides it in that case.
                const int token = pushToken(TokenKind::Source, position, 2);
                m_brackets.push_back(Bracket{token, m_delimiterTail, true, true});
                next = position + 2;
            }
            break;
        case '[': {
            pushText(textStart, position);
            const int token = pushToken(TokenKind::Source, position, 1);
            // Remembers the last delimiter run before the bracket, so that emphasis inside the
            // link can later be settled without touching runs in front of it.
            m_brackets.push_back(Bracket{token, m_delimiterTail, false, true});
            next = position + 1;
            break;
        }
        case ']':
            if (!m_brackets.empty()) {
                pushText(textStart, position);
                // Set before the call so that the "]" counts as text again if no link comes of it.
                textStart = position;
                next = handleCloseBracket(position);
            }
            break;
        case '<':
            pushText(textStart, position);
            textStart = position;
            next = handleAngleBracket(position);
            break;
        case '&':
            pushText(textStart, position);
            textStart = position;
            next = handleEntity(position);
            break;
        default:
            break;
        }
        if (next < 0) {
            ++position;
        } else {
            position = next;
            textStart = next;
        }
    }
    pushText(textStart, m_size);
    // With -1 the whole remaining delimiter list is paired. Runs inside finished links are gone
    // from it by now.
    processEmphasis(-1);

    // Marks that paired with nothing leave m_altered unset, as in "2 * 3". The text then stands
    // exactly as written, and the tokens are not needed.
    if (!m_altered)
        return plainInBatch(text);
    return flatten(text);
}

// Prepares the state for a new text. The backtick positions are not cleared here: m_backticksSeen
// makes scanClosingBackticks fill them when a text first has a backtick.
void InlineMarkdownParser::reset() {
    m_altered = false;
    m_tokens.clear();
    m_delimiters.clear();
    m_delimiterHead = -1;
    m_delimiterTail = -1;
    m_brackets.clear();
    m_openUnderlines.clear();
    m_ranges.clear();
    m_destinations.clear();
    m_scratch.resize(0);
    m_scannedAllBackticks = false;
    m_backticksSeen = false;
    m_titleScans.fill(TitleScan{});
}

// Ranges are listed on the tokens where they start and end, so that the output is written in one
// pass over the tokens.
void InlineMarkdownParser::addRange(const Range& range) {
    m_altered = true; // its marks are gone from the text, even when it holds nothing
    // For "[](x)" the closing token directly follows the opening one, so no range is kept, yet the
    // marks must still vanish. That is why m_altered is set first.
    if (range.openToken + 1 >= range.closeToken)
        return; // no token in between: nothing to attribute
    const int index = int(m_ranges.size());
    m_ranges.push_back(range);
    Range& added = m_ranges.back();
    // The new range becomes the head of each token's list, so several ranges can hang on one
    // token, as the two of "***a***" do. Their order has no effect, because flatten counts styles,
    // and each link or image has tokens of its own.
    added.nextOpening = std::exchange(m_tokens[range.openToken].opening, index);
    added.nextClosing = std::exchange(m_tokens[range.closeToken].closing, index);
}

void InlineMarkdownParser::pushText(qsizetype start, qsizetype end) {
    if (end > start)
        pushToken(TokenKind::Source, start, end - start);
}

// Returns the token's index. Keep the index rather than a reference across calls, since adding a
// token can move the others in memory.
int InlineMarkdownParser::pushToken(TokenKind kind, qsizetype start, qsizetype length, InlineStyles styles) {
    m_tokens.push_back(Token{kind, styles, start, length});
    return int(m_tokens.size()) - 1;
}

// Joins a surrogate pair into one code point, so that punctuation beyond the basic plane is judged
// correctly. A lone surrogate is returned as it is.
char32_t InlineMarkdownParser::codePointBefore(qsizetype position) const {
    if (position <= 0)
        return U'\n';
    const QChar c = m_text[position - 1];
    if (c.isLowSurrogate() && position >= 2 && m_text[position - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(m_text[position - 2], c);
    return c.unicode();
}

char32_t InlineMarkdownParser::codePointAt(qsizetype position) const {
    if (position >= m_size)
        return U'\n';
    const QChar c = m_text[position];
    if (c.isHighSurrogate() && position + 1 < m_size && m_text[position + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, m_text[position + 1]);
    return c.unicode();
}

// ---- code spans ----

qsizetype InlineMarkdownParser::handleBackticks(qsizetype position) {
    qsizetype end = position;
    while (end < m_size && m_text[end] == u'`')
        ++end;
    const qsizetype length = end - position;
    // The closing run must have exactly the opening length: "``a`b``" closes at the final pair,
    // and the single backtick inside is content.
    const qsizetype closing = scanClosingBackticks(end, length);
    if (closing < 0)
        return -1;

    qsizetype contentStart = end;
    qsizetype contentEnd = closing;
    // One space inside each end is padding ("`` ` ``"), unless the span is spaces only.
    if (contentEnd - contentStart >= 2 && m_text[contentStart] == u' ' && m_text[contentEnd - 1] == u' ') {
        bool onlySpaces = true;
        for (qsizetype i = contentStart; i < contentEnd && onlySpaces; ++i)
            onlySpaces = m_text[i] == u' ';
        if (!onlySpaces) {
            ++contentStart;
            --contentEnd;
        }
    }
    // The content is pushed untouched, and the main loop goes on after the closing run, so
    // backslashes and marks inside code mean nothing. The style sits on the token itself, with no
    // range needed.
    if (contentEnd > contentStart)
        pushToken(TokenKind::Source, contentStart, contentEnd - contentStart, InlineStyle::Code);
    m_altered = true;
    return closing + length;
}

// Finds the start of the next run of exactly `length` backticks at or after `from`, or returns -1.
// Longer and shorter runs are stepped over whole.
qsizetype InlineMarkdownParser::scanClosingBackticks(qsizetype from, qsizetype length) {
    if (!m_backticksSeen) {
        m_lastBackticks.fill(-1);
        m_backticksSeen = true;
    }
    // Also keeps `length` within the bounds of m_lastBackticks. Longer runs open no code span and
    // stay text.
    if (length > maximumBackticks)
        return -1;
    if (m_scannedAllBackticks && m_lastBackticks[length] < from)
        return -1;
    qsizetype position = from;
    while (position < m_size) {
        if (m_text[position] != u'`') {
            ++position;
            continue;
        }
        const qsizetype start = position;
        while (position < m_size && m_text[position] == u'`')
            ++position;
        const qsizetype count = position - start;
        if (count <= maximumBackticks)
            m_lastBackticks[count] = start;
        if (count == length)
            return start;
    }
    m_scannedAllBackticks = true;
    return -1;
}

// ---- emphasis, strikethrough, highlight ----

qsizetype InlineMarkdownParser::handleDelimiterRun(qsizetype position) {
    const char16_t c = m_text[position].unicode();
    qsizetype end = position;
    while (end < m_size && m_text[end].unicode() == c)
        ++end;
    const qsizetype length = end - position;
    // Only a pair of tildes or equals signs marks anything.
    if ((c == u'~' || c == u'=') && length != 2)
        return -1;

    const char32_t before = codePointBefore(position);
    const char32_t after = codePointAt(end);
    const bool beforeIsSpace = isFlankingWhitespace(before);
    const bool afterIsSpace = isFlankingWhitespace(after);
    const bool beforeIsPunctuation = isPunctuation(before);
    const bool afterIsPunctuation = isPunctuation(after);
    // In "a*b" the star has letters on both sides and is both left and right flanking, so it may
    // open or close. In "2 * 3" it is neither and stays text.
    const bool leftFlanking = !afterIsSpace && (!afterIsPunctuation || beforeIsSpace || beforeIsPunctuation);
    const bool rightFlanking = !beforeIsSpace && (!beforeIsPunctuation || afterIsSpace || afterIsPunctuation);
    bool canOpen = leftFlanking;
    bool canClose = rightFlanking;
    // Underscores inside words must stay: in "snake_case" the run flanks both ways with no
    // punctuation beside it, so it can neither open nor close.
    if (c == u'_') {
        canOpen = leftFlanking && (!rightFlanking || beforeIsPunctuation);
        canClose = rightFlanking && (!leftFlanking || afterIsPunctuation);
    }
    if (!canOpen && !canClose)
        return -1;

    // The token covers the whole run. matchDelimiters shortens it as marks are used up, and what
    // is left is written out as text.
    const int token = pushToken(TokenKind::Delimiter, position, length);
    appendDelimiter(
        Delimiter{token, c, int(std::min<qsizetype>(length, 1 << 30)), canOpen, canClose, -1, -1});
    return end;
}

// Adds a run at the end of a doubly linked list whose links are indices into m_delimiters. Entries
// are unlinked but not erased while a text is parsed, so the indices held by brackets and
// neighbours stay valid.
void InlineMarkdownParser::appendDelimiter(const Delimiter& delimiter) {
    m_delimiters.push_back(delimiter);
    const int index = int(m_delimiters.size()) - 1;
    m_delimiters[index].previous = m_delimiterTail;
    if (m_delimiterTail >= 0)
        m_delimiters[m_delimiterTail].next = index;
    else
        m_delimiterHead = index;
    m_delimiterTail = index;
}

// Takes a run out of the list, which leaves its remaining marks as text. Its own links are cleared
// as well, so a caller walking the list must read `next` before calling this.
void InlineMarkdownParser::removeDelimiter(int index) {
    Delimiter& d = m_delimiters[index];
    if (d.previous >= 0)
        m_delimiters[d.previous].next = d.next;
    else
        m_delimiterHead = d.next;
    if (d.next >= 0)
        m_delimiters[d.next].previous = d.previous;
    else
        m_delimiterTail = d.previous;
    d.previous = d.next = -1;
}

// Pairs the delimiter runs that follow stackBottom, innermost first, the way CommonMark does.
void InlineMarkdownParser::processEmphasis(int stackBottom) {
    // Per kind of closer (character, whether it can also open, length mod 3): below this point no
    // opener can match it, so later closers of that kind need not look further down.
    std::array<int, 4 * 2 * 3> openersBottom;
    openersBottom.fill(stackBottom);

    int closer = stackBottom < 0 ? m_delimiterHead : m_delimiters[stackBottom].next;
    while (closer >= 0) {
        const Delimiter& c = m_delimiters[closer];
        if (!c.canClose) {
            closer = c.next;
            continue;
        }
        // Gives each kind of closer its own entry from 0 to 23. A "**" that can also open has 0 *
        // 6 + 3 + 2 = 5.
        const int key = delimiterKind(c.character) * 6 + (c.canOpen ? 3 : 0) + c.originalLength % 3;
        int opener = c.previous;
        bool found = false;
        while (opener >= 0 && opener != stackBottom && opener != openersBottom[key]) {
            const Delimiter& o = m_delimiters[opener];
            if (o.canOpen && o.character == c.character) {
                // When either run can both open and close, their lengths must not add up to a
                // multiple of three unless both are multiples themselves. In "*foo**bar*" the
                // middle run (1 + 2 = 3) therefore pairs with neither star; the outer two pair and
                // "**" stays as text between them.
                const bool oddMatch = (c.canOpen || o.canClose) &&
                                      (o.originalLength + c.originalLength) % 3 == 0 &&
                                      !(o.originalLength % 3 == 0 && c.originalLength % 3 == 0);
                if (!oddMatch) {
                    found = true;
                    break;
                }
            }
            opener = o.previous;
        }
        if (found) {
            closer = matchDelimiters(opener, closer);
        } else {
            const int unmatched = closer;
            closer = c.next;
            // The search has covered everything from here down to the old limit, so the next
            // closer of this kind can stop at this point.
            openersBottom[key] = m_delimiters[unmatched].previous;
            // A run that can also open is kept, because a later closer may still pair with it.
            if (!m_delimiters[unmatched].canOpen)
                removeDelimiter(unmatched);
        }
    }
    // Whatever found no partner leaves the list. After a link this keeps runs inside its text from
    // pairing with runs that come later.
    while (m_delimiterTail >= 0 && m_delimiterTail != stackBottom)
        removeDelimiter(m_delimiterTail);
}

// Uses up one or two marks from each run, records the range and returns the closer to go on with.
// For "***a***" the first call takes two marks from each side for Strong, and the second takes the
// remaining one for Emphasis.
int InlineMarkdownParser::matchDelimiters(int opener, int closer) {
    Token& openToken = m_tokens[m_delimiters[opener].token];
    Token& closeToken = m_tokens[m_delimiters[closer].token];
    const char16_t c = m_delimiters[closer].character;
    InlineStyle style;
    qsizetype used = 1;
    if (c == u'~') {
        style = InlineStyle::Strikethrough;
        used = 2;
    } else if (c == u'=') {
        style = InlineStyle::Highlight;
        used = 2;
    } else {
        used = (openToken.length >= 2 && closeToken.length >= 2) ? 2 : 1;
        style = used == 2 ? InlineStyle::Strong : InlineStyle::Emphasis;
    }
    // Shortening the length is enough, whichever end the marks are taken from, because the
    // characters of a run are identical.
    openToken.length -= used;
    closeToken.length -= used;
    addRange(Range{m_delimiters[opener].token, m_delimiters[closer].token, RangeKind::Style, style, -1});

    // Runs between the pair can no longer pair across it: they stay text.
    int between = m_delimiters[opener].next;
    while (between >= 0 && between != closer) {
        const int next = m_delimiters[between].next;
        removeDelimiter(between);
        between = next;
    }
    if (openToken.length == 0)
        removeDelimiter(opener);
    if (closeToken.length == 0) {
        // Read before the removal, which clears the closer's links.
        const int next = m_delimiters[closer].next;
        removeDelimiter(closer);
        return next;
    }
    // The closer still has marks, so it is tried again with the openers further out.
    return closer;
}

// ---- links and images ----

qsizetype InlineMarkdownParser::handleCloseBracket(qsizetype position) {
    // The bracket is taken off the stack whatever follows, so if this "]" makes no link, its "["
    // can no longer pair with a later one.
    const Bracket bracket = m_brackets.back();
    m_brackets.pop_back();
    if (!bracket.active)
        return -1;

    QString destination;
    const qsizetype end = scanInlineLink(position + 1, destination);
    if (end < 0)
        return -1;

    // Nothing can fail from here on, so the opening mark may be hidden. The closing token has no
    // length and serves as the end of the range.
    m_tokens[bracket.token].kind = TokenKind::Hidden;
    const int closeToken = pushToken(TokenKind::Hidden, position, 0);
    // Settles the emphasis within the link text, down to the run that preceded the bracket, so
    // that no pair reaches across the link's edge.
    processEmphasis(bracket.delimiterBottom);
    m_destinations.push_back(std::move(destination));
    addRange(Range{bracket.token, closeToken, bracket.image ? RangeKind::Image : RangeKind::Link,
                   InlineStyle::Emphasis, int(m_destinations.size()) - 1});
    // Images are exempt: an image may stand inside a link and may itself hold links.
    if (!bracket.image) {
        // A link holds no other link: brackets opened before it can no longer make one.
        for (auto it = m_brackets.rbegin(); it != m_brackets.rend(); ++it) {
            if (it->image)
                continue;
            // An inactive link bracket means that the ones below it were switched off earlier, so
            // the walk can stop. In "[a [b](c) d](e)" the inner link switches off the outer
            // bracket, and "(e)" stays text.
            if (!it->active)
                break;
            it->active = false;
        }
    }
    return end;
}

qsizetype InlineMarkdownParser::skipSpaces(qsizetype position) const {
    while (position < m_size) {
        const char16_t c = m_text[position].unicode();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != 0x0B && c != 0x0C)
            break;
        ++position;
    }
    return position;
}

// "(destination "title")" right after a "]": returns the position after ")" or -1.
qsizetype InlineMarkdownParser::scanInlineLink(qsizetype position, QString& destination) {
    if (position >= m_size || m_text[position] != u'(')
        return -1;
    qsizetype p = skipSpaces(position + 1);

    qsizetype destinationStart = p;
    qsizetype destinationEnd = p;
    // The form in angle brackets may contain spaces and unbalanced parentheses, but no line end
    // and no second "<". With "<>" the destination is empty.
    if (p < m_size && m_text[p] == u'<') {
        qsizetype q = p + 1;
        for (;;) {
            if (q >= m_size)
                return -1;
            const char16_t c = m_text[q].unicode();
            if (c == '\\' && q + 1 < m_size && isAsciiPunctuation(m_text[q + 1].unicode())) {
                q += 2;
                continue;
            }
            if (c == '>')
                break;
            if (c == '<' || c == '\n' || c == '\r')
                return -1;
            ++q;
        }
        destinationStart = p + 1;
        destinationEnd = q;
        p = q + 1;
    } else {
        qsizetype q = p;
        // Parentheses inside a bare destination must balance, so "(a(b)c)" gives "a(b)c". Nesting
        // deeper than 32 makes it no link.
        int depth = 0;
        while (q < m_size) {
            const char16_t c = m_text[q].unicode();
            if (c == '\\' && q + 1 < m_size && isAsciiPunctuation(m_text[q + 1].unicode())) {
                q += 2;
                continue;
            }
            if (c == '(') {
                if (++depth > 32)
                    return -1;
            } else if (c == ')') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c <= 0x20 || c == 0x7F) {
                if (q == p)
                    return -1;
                break;
            }
            ++q;
        }
        if (q >= m_size || depth != 0)
            return -1;
        destinationStart = p;
        destinationEnd = q;
        p = q;
    }

    const qsizetype afterDestination = p;
    p = skipSpaces(p);
    // A title needs white space in front of it. It is scanned merely to find where it ends; its
    // text is not kept.
    if (p > afterDestination && p < m_size) {
        const char16_t c = m_text[p].unicode();
        if (c == '"' || c == '\'' || c == '(') {
            const qsizetype closing = scanTitle(p);
            if (closing >= 0)
                p = skipSpaces(closing + 1);
        }
    }
    // An unclosed title leaves `p` at its opening quote, so this check rejects the link as well.
    // The destination is written only after it passes.
    if (p >= m_size || m_text[p] != u')')
        return -1;
    destination = unescaped(destinationStart, destinationEnd);
    return p + 1;
}

// The position of the quote or parenthesis that closes the title opened at `open`, or -1.
qsizetype InlineMarkdownParser::scanTitle(qsizetype open) {
    const char16_t quote = m_text[open].unicode();
    const qsizetype from = open + 1;
    // A title in parentheses cannot nest: another unescaped "(" ends the search without a result.
    if (quote == '(') {
        for (qsizetype q = from; q < m_size; ++q) {
            const char16_t c = m_text[q].unicode();
            if (c == '\\' && q + 1 < m_size && isAsciiPunctuation(m_text[q + 1].unicode()))
                ++q;
            else if (c == ')')
                return q;
            else if (c == '(' || c == 0)
                return -1;
        }
        return -1;
    }
    // A later search starts just after an opening quote, so it never lands between a backslash
    // and the character it escapes: from there on it would read exactly what the last one read.
    TitleScan& memo = m_titleScans[quote == '"' ? 0 : 1];
    // If a search from 10 found its quote at 40, one from 25 gets 40 without reading again, while
    // one from 41 has to scan anew.
    if (memo.from >= 0 && from >= memo.from && (memo.closing < 0 || from <= memo.closing))
        return memo.closing;
    qsizetype closing = -1;
    for (qsizetype q = from; q < m_size; ++q) {
        const char16_t c = m_text[q].unicode();
        if (c == '\\' && q + 1 < m_size && isAsciiPunctuation(m_text[q + 1].unicode())) {
            ++q;
        } else if (c == quote) {
            closing = q;
            break;
        } else if (c == 0) {
            break;
        }
    }
    memo = TitleScan{from, closing};
    return closing;
}

// The text between start and end with backslash escapes and character references resolved.
QString InlineMarkdownParser::unescaped(qsizetype start, qsizetype end) const {
    const QStringView raw(m_text + start, end - start);
    if (!raw.contains(u'\\') && !raw.contains(u'&'))
        return raw.toString();
    QString result;
    result.reserve(end - start);
    QString decoded;
    for (qsizetype i = start; i < end; ++i) {
        const char16_t c = m_text[i].unicode();
        if (c == '\\' && i + 1 < end && isAsciiPunctuation(m_text[i + 1].unicode())) {
            result += m_text[++i];
        } else if (c == '&') {
            const qsizetype after = matchEntity(i, decoded);
            // matchEntity reads on to the end of the whole text, so a reference that runs past the
            // destination must be refused here.
            if (after > 0 && after <= end) {
                result += decoded;
                // One short of the end, because the loop adds one itself.
                i = after - 1;
            } else {
                result += m_text[i];
            }
        } else {
            result += m_text[i];
        }
    }
    return result;
}

// ---- autolinks, underline tags, character references ----

qsizetype InlineMarkdownParser::handleAngleBracket(qsizetype position) {
    // Setting bit 0x20 folds "U" (0x55) onto "u" (0x75), and no other character lands there.
    // Positions past the end give 0.
    const auto lowerAt = [this](qsizetype i) { return i < m_size ? (m_text[i].unicode() | 0x20) : 0; };
    if (position + 2 < m_size && lowerAt(position + 1) == 'u' && m_text[position + 2] == u'>') {
        // Stays visible text until a "</u>" turns up; the innermost open tag is then hidden
        // together with it.
        m_openUnderlines.push_back(pushToken(TokenKind::Source, position, 3));
        return position + 3;
    }
    if (position + 3 < m_size && m_text[position + 1] == u'/' && lowerAt(position + 2) == 'u' &&
        m_text[position + 3] == u'>') {
        if (m_openUnderlines.empty())
            return -1;
        const int open = m_openUnderlines.back();
        m_openUnderlines.pop_back();
        m_tokens[open].kind = TokenKind::Hidden;
        const int close = pushToken(TokenKind::Hidden, position, 4);
        addRange(Range{open, close, RangeKind::Style, InlineStyle::Underline, -1});
        return position + 4;
    }

    // <scheme:anything-without-spaces>
    qsizetype q = position + 1;
    if (q < m_size && isAsciiLetter(m_text[q].unicode())) {
        qsizetype schemeEnd = q + 1;
        // The loop can run to a 33rd character, so a scheme that is too long shows up as such in
        // the length test below. One letter is too short: "<a:b>" is no link.
        while (schemeEnd < m_size && schemeEnd - q <= 32) {
            const char16_t c = m_text[schemeEnd].unicode();
            if (!(isAsciiAlphanumeric(c) || c == '+' || c == '.' || c == '-'))
                break;
            ++schemeEnd;
        }
        const qsizetype schemeLength = schemeEnd - q;
        if (schemeLength >= 2 && schemeLength <= 32 && schemeEnd < m_size && m_text[schemeEnd] == u':') {
            qsizetype e = schemeEnd + 1;
            while (e < m_size) {
                const char16_t c = m_text[e].unicode();
                if (c <= 0x20 || c == '<' || c == '>' || c == 0x7F)
                    break;
                ++e;
            }
            if (e < m_size && m_text[e] == u'>') {
                const int open = pushToken(TokenKind::Hidden, position, 0);
                pushToken(TokenKind::Source, q, e - q);
                const int close = pushToken(TokenKind::Hidden, e, 0);
                // Taken literally: backslashes and character references have no meaning in this
                // form, and the same characters serve as text and destination.
                m_destinations.push_back(QString(m_text + q, e - q));
                addRange(Range{open, close, RangeKind::Link, InlineStyle::Emphasis,
                               int(m_destinations.size()) - 1});
                return e + 1;
            }
        }
    }

    // <local@domain>
    qsizetype e = position + 1;
    while (e < m_size && isEmailLocalCharacter(m_text[e].unicode()))
        ++e;
    if (e == position + 1 || e >= m_size || m_text[e] != u'@')
        return -1;
    qsizetype label = e + 1;
    for (;;) {
        qsizetype labelEnd = label;
        // Counts up to 64 so that a label over the limit of 63 can be told from one that just
        // fits.
        while (labelEnd < m_size && labelEnd - label < 64) {
            const char16_t c = m_text[labelEnd].unicode();
            if (!(isAsciiAlphanumeric(c) || c == '-'))
                break;
            ++labelEnd;
        }
        const qsizetype length = labelEnd - label;
        // The test for an empty label comes first, which keeps the reads of its first and last
        // character within the text.
        if (length == 0 || length > 63 || m_text[label] == u'-' || m_text[labelEnd - 1] == u'-')
            return -1;
        if (labelEnd >= m_size)
            return -1;
        if (m_text[labelEnd] == u'.') {
            label = labelEnd + 1;
            continue;
        }
        if (m_text[labelEnd] != u'>')
            return -1;
        const int open = pushToken(TokenKind::Hidden, position, 0);
        pushToken(TokenKind::Source, position + 1, labelEnd - position - 1);
        const int close = pushToken(TokenKind::Hidden, labelEnd, 0);
        // The prefix goes into the destination alone; the visible text is the bare address.
        m_destinations.push_back(QLatin1String("mailto:") +
                                 QString(m_text + position + 1, labelEnd - position - 1));
        addRange(Range{open, close, RangeKind::Link, InlineStyle::Emphasis, int(m_destinations.size()) - 1});
        return labelEnd + 1;
    }
}

qsizetype InlineMarkdownParser::handleEntity(qsizetype position) {
    QString decoded;
    const qsizetype end = matchEntity(position, decoded);
    if (end < 0)
        return -1;
    // The token stores an offset because m_scratch may move as it grows. Decoded characters do not
    // pass through the syntax scan, so "&#42;a&#42;" comes out as "*a*" without emphasis.
    const qsizetype start = m_scratch.size();
    m_scratch += decoded;
    pushToken(TokenKind::Scratch, start, decoded.size());
    m_altered = true;
    return end;
}

// "&name;", "&#123;" or "&#x1F;" at position: the end of the reference and its characters, or -1.
qsizetype InlineMarkdownParser::matchEntity(qsizetype position, QString& decoded) const {
    qsizetype p = position + 1;
    if (p < m_size && m_text[p] == u'#') {
        ++p;
        const bool hex = p < m_size && (m_text[p] == u'x' || m_text[p] == u'X');
        if (hex)
            ++p;
        const qsizetype digitsStart = p;
        char32_t value = 0;
        // Six hex or seven decimal digits at most, which keeps `value` far from overflow. With one
        // digit more, the check for ";" below fails and the reference stays text.
        while (p < m_size && p - digitsStart < (hex ? 6 : 7)) {
            const char16_t c = m_text[p].unicode();
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                digit = (c | 0x20) - 'a' + 10;
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + char32_t(digit);
            ++p;
        }
        if (p == digitsStart || p >= m_size || m_text[p] != u';')
            return -1;
        // Zero, surrogates and values beyond Unicode are no valid characters, so "&#0;" decodes to
        // U+FFFD rather than being refused.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = QChar::ReplacementCharacter;
        decoded = QString::fromUcs4(&value, 1);
        return p + 1;
    }
    const qsizetype nameStart = p;
    while (p < m_size && p - nameStart <= HtmlEntities::maximumNameLength &&
           isAsciiAlphanumeric(m_text[p].unicode()))
        ++p;
    // The semicolon is required: "&copy" without it stays as written.
    if (p == nameStart || p >= m_size || m_text[p] != u';')
        return -1;
    const QStringView characters = HtmlEntities::lookup(QStringView(m_text + nameStart, m_text + p));
    if (characters.isEmpty())
        return -1;
    decoded = characters.toString();
    return p + 1;
}

// ---- output ----

AttributedText InlineMarkdownParser::flatten(QStringView text) {
    // Every token is a distinct part of the text or of the decoded references, so the result is
    // at most as long as both.
    QChar* const begin = batchSpace(text.size() + m_scratch.size());
    QChar* out = begin;
    QList<TextRun>& runs = m_batch->runs;
    // Earlier texts of the batch have their runs in the same list. This text's runs begin here,
    // with positions counted from its own first character.
    const qsizetype firstRun = runs.size();
    QStringList& destinations = m_batch->destinations;
    // Destination indices start at 0 for each text, so they are shifted by the number already in
    // the storage. The appending loop at the end must keep the same order for this to hold.
    const qint32 base = qint32(destinations.size());

    // Counts the open ranges per style bit, since ranges of one style may nest and underline may
    // cross emphasis. A style goes off when its last range closes.
    std::array<int, 6> styleDepth{};
    InlineStyles styles;
    m_openLinks.clear();
    m_openImages.clear();
    const auto apply = [&](const Range& r, bool start) {
        switch (r.kind) {
        case RangeKind::Style: {
            const int bit = std::countr_zero(unsigned(r.style));
            styleDepth[bit] += start ? 1 : -1;
            styles.setFlag(r.style, styleDepth[bit] > 0);
            break;
        }
        case RangeKind::Link:
        case RangeKind::Image: {
            std::vector<qint32>& open = r.kind == RangeKind::Link ? m_openLinks : m_openImages;
            // An empty destination still pushes an entry, -1, so that the pop at the range's end
            // stays balanced.
            if (start)
                open.push_back(m_destinations[r.destination].isEmpty() ? -1 : base + r.destination);
            else
                open.pop_back();
            break;
        }
        }
    };
    for (int t = 0; t < int(m_tokens.size()); ++t) {
        // Ranges ending here close before those that start after the previous token open, so that
        // a link's text never mixes with the next link's.
        for (int r = m_tokens[t].closing; r >= 0; r = m_ranges[r].nextClosing)
            apply(m_ranges[r], false);
        // A range opens after its opening token and closes before its closing one, so leftover
        // marks stay outside: "***a**" gives a plain "*" and a strong "a".
        if (t > 0) {
            for (int r = m_tokens[t - 1].opening; r >= 0; r = m_ranges[r].nextOpening)
                apply(m_ranges[r], true);
        }

        const Token& token = m_tokens[t];
        // Hidden tokens are skipped only after their ranges were applied above, since they are
        // where links and underlines begin and end.
        if (token.kind == TokenKind::Hidden || token.length == 0)
            continue;
        const QChar* from =
            (token.kind == TokenKind::Scratch ? m_scratch.constData() : text.data()) + token.start;
        const qsizetype start = out - begin;
        out = std::copy_n(from, token.length, out);

        const InlineStyles runStyles = styles | token.styles;
        const qint32 link = m_openLinks.empty() ? -1 : m_openLinks.back();
        const qint32 image = m_openImages.empty() ? -1 : m_openImages.back();
        // A link to nowhere ("[a]()") leaves its text plain.
        if (!runStyles && link < 0 && image < 0)
            continue;
        // Neighbouring tokens that look alike share a run: "**a\*b**" has three text tokens but
        // gives one run of length 3. The check against firstRun keeps the previous text's last run
        // from being extended.
        if (runs.size() > firstRun) {
            TextRun& last = runs.back();
            if (last.start + last.length == start && last.styles == runStyles && last.link == link &&
                last.image == image) {
                last.length += token.length;
                continue;
            }
        }
        runs.append(TextRun{start, token.length, runStyles, link, image});
    }
    const qsizetype length = out - begin;
    // Destinations without a range are appended too, because leaving one out would shift the
    // indices of those after it.
    for (QString& destination : m_destinations)
        destinations.append(std::move(destination));
    // Built before m_used moves on, as m_used is still the offset of this text's first character.
    const AttributedText result(m_batch, false, m_used, length, firstRun, runs.size() - firstRun);
    m_used += length;
    return result;
}
