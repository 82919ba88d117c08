#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// The character classes that entry bodies are split and trimmed by. They are fixed lists rather
// than QChar::isSpace(), whose notion of white space differs from each of them, so that what
// counts as a line or a blank is the same on every Qt version.
namespace CharacterSets {

// Line feed, vertical tab, form feed, carriage return, next line, line and paragraph separator.
constexpr bool isNewline(char32_t c) noexcept {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The space separators (general category Zs).
constexpr bool isSpaceSeparator(char32_t c) noexcept {
    if (c < 0x80)
        return c == 0x20;
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Tab and the space separators: the blanks that may surround text on one line.
constexpr bool isWhitespace(char32_t c) noexcept {
    return c == 0x09 || isSpaceSeparator(c);
}

constexpr bool isWhitespaceOrNewline(char32_t c) noexcept {
    return isWhitespace(c) || isNewline(c);
}

// The Unicode White_Space property: the blanks and line ends above. U+180E stopped being white
// space in Unicode 6.3, which is why PCRE2's Unicode \s (which still has it) is not used.
constexpr bool isWhiteSpaceProperty(char32_t c) noexcept {
    return isWhitespaceOrNewline(c);
}

// Every class above lies in the Basic Multilingual Plane, so testing single UTF-16 units is exact:
// a surrogate never belongs to any of them.
template <bool (*Belongs)(char32_t)> QStringView trimmed(QStringView text) noexcept {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && Belongs(text[begin].unicode()))
        ++begin;
    while (end > begin && Belongs(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

inline QStringView trimmedWhitespace(QStringView text) noexcept {
    return trimmed<isWhitespace>(text);
}
inline QStringView trimmedWhitespaceAndNewlines(QStringView text) noexcept {
    return trimmed<isWhitespaceOrNewline>(text);
}

// Grapheme clusters, cheaply: whether a character might belong to the cluster of the character
// before it (a combining mark, a joiner, an emoji modifier, a clinging vowel), and whether one
// might draw the character after it into its own cluster (a prepended mark). False is certain;
// true means only that the caller should ask QTextBoundaryFinder.
bool mayExtendClusterSlow(char32_t c);
bool mayPrependClusterSlow(char32_t c);
inline bool mayExtendCluster(char32_t c) {
    return c >= 0x300 && mayExtendClusterSlow(c);
}
inline bool mayPrependCluster(char32_t c) {
    return c >= 0x600 && mayPrependClusterSlow(c);
}

// A copy of the text in which every unpaired surrogate is replaced by U+FFFD. Text that came
// through UTF-8 never holds one, but QString can; the regular-expression engine refuses to match
// such a string at all, and a lone surrogate is no character a user could have typed.
QString withoutLoneSurrogates(const QString& text);

} // namespace CharacterSets
