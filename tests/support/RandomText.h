/*
 * Builds random strings piece by piece until a drawn length is reached. Each piece comes from one
 * of six weighted groups, and each draw uses the same generator, so a seed fixes the whole
 * sequence of texts and a failing input can be made again with the same standard library. The
 * order and number of calls matter too: a text depends on the ones drawn before it.
 */
#pragma once

#include <QString>

#include <random>

// Random text for robustness tests of text parsers: mostly the characters that Markdown and the
// snippet rule give meaning to, mixed with every kind of line end and blank, combining marks,
// characters outside the Basic Multilingual Plane, unpaired surrogates and arbitrary code points.
class RandomText {
public:
    explicit RandomText(quint32 seed) : m_generator(seed) {}

    // The length counts UTF-16 units and is a lower bound for the result, since the last piece is
    // kept whole: with 5 drawn and 4 units present, a fragment of 10 units gives 14. Zero gives an
    // empty text; a negative maximum is not allowed.
    QString next(int maximumLength) {
        const int length = std::uniform_int_distribution<int>(0, maximumLength)(m_generator);
        QString text;
        text.reserve(length * 2);
        while (text.size() < length)
            appendPiece(text);
        return text;
    }

private:
    void appendPiece(QString& text) {
        static const char16_t syntax[] = u"#*_`[]()!<>&;\\~=-+.:/ \t\n\n\n\r|\"'0123456789aAxXu@";
        static const char* const fragments[] = {
            "```",   "- [ ] ", "- [x] ",  "> ", "1. ", "# ", "![](photo:", "](",     "<u>",  "</u>",
            "&amp;", "&#x",    "http://", "**", "~~",  "==", "photo:",     "video:", "\r\n", "    "};
        std::uniform_int_distribution<int> pick(0, 99);
        // Out of 100 draws, about 55 give a syntax character, 15 a fragment, 8 a special
        // character, 6 a supplementary one, 3 a surrogate and 13 an arbitrary unit.
        const int kind = pick(m_generator);
        if (kind < 55) {
            // Minus 2, not 1 as for the other tables: the string literal's size includes its
            // closing null.
            text +=
                QChar(syntax[std::uniform_int_distribution<size_t>(0, std::size(syntax) - 2)(m_generator)]);
        } else if (kind < 70) {
            text += QLatin1String(
                fragments[std::uniform_int_distribution<size_t>(0, std::size(fragments) - 1)(m_generator)]);
        } else if (kind < 78) {
            static const char16_t special[] = {0x2028, 0x2029, 0x0085, 0x000B, 0x000C, 0x00A0,
                                               0x3000, 0x180E, 0x0301, 0x0600, 0x200D, 0x0E33,
                                               0xFEFF, 0x00AB, 0x00BB, 0x0000};
            text +=
                QChar(special[std::uniform_int_distribution<size_t>(0, std::size(special) - 1)(m_generator)]);
        } else if (kind < 84) {
            // Adds two UTF-16 units, a surrogate pair.
            const char32_t astral = std::uniform_int_distribution<char32_t>(0x10000, 0x10FFFF)(m_generator);
            text += QString::fromUcs4(&astral, 1);
        } else if (kind < 87) {
            // Two of these in a row can still happen to form a valid pair.
            text += QChar(char16_t(std::uniform_int_distribution<int>(0xD800, 0xDFFF)(m_generator)));
        } else {
            text += QChar(char16_t(std::uniform_int_distribution<int>(0x20, 0xFFFD)(m_generator)));
        }
    }

    std::mt19937 m_generator;
};
