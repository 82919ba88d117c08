/*
 * Converts between colours and hexadecimal text. Writing gives "#" and six digits and drops the
 * alpha. Reading trims the ends, scans a number from what is left and lets the count of
 * characters, not the size of the number, decide how its bits are split into channels. Text of
 * another length than 3, 6 or 8 gives a fixed blue.
 */
#include "store/ColorHex.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace ColorHex {

std::optional<QString> toHex(const QColor& color) {
    if (!color.isValid())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    // A component of 0.5 becomes 127.5, rounds to 128 and prints as 80. The clamp also keeps each
    // channel to two digits.
    auto channel = [](float component) {
        // Single precision, halves away from zero; out-of-range components are clamped.
        const long value = std::lround(component * 255.0f);
        return std::clamp(value, 0L, 255L);
    };
    return QString::asprintf("#%02lX%02lX%02lX", channel(static_cast<float>(rgb.redF())),
                             channel(static_cast<float>(rgb.greenF())),
                             channel(static_cast<float>(rgb.blueF())));
}

namespace {

// Only the ends are trimmed: " #FF8800;" becomes "FF8800", while a sign between letters stays.
// Text with no letter or digit comes out empty.
QString trimNonAlphanumeric(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    // Whole code points, so a letter outside the basic plane is not cut in half.
    while (start < end) {
        const char32_t c = text.at(start).isHighSurrogate() && start + 1 < end
                               ? QChar::surrogateToUcs4(text.at(start), text.at(start + 1))
                               : text.at(start).unicode();
        if (QChar::isLetterOrNumber(c))
            break;
        start += c > 0xFFFF ? 2 : 1;
    }
    while (end > start) {
        // Seen from the end, the low surrogate comes first; a lone one is handled as a single
        // unit.
        const bool pair =
            end - 2 >= start && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate();
        const char32_t c =
            pair ? QChar::surrogateToUcs4(text.at(end - 2), text.at(end - 1)) : text.at(end - 1).unicode();
        if (QChar::isLetterOrNumber(c))
            break;
        end -= pair ? 2 : 1;
    }
    return text.mid(start, end - start);
}

// Counted as a reader counts characters: one per grapheme cluster.
qsizetype characterCount(const QString& text) {
    // The finder starts at position 0, so each step passes one cluster and empty text counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Returns -1 for anything but an ASCII hex digit; a letter such as "z" survives the trimming but
// ends the scan.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// An unsigned hexadecimal number at the start of the text (optional 0x), 0 when there is none;
// scanning stops at the first other character.
quint64 scanHex(const QString& text) {
    qsizetype i = 0;
    // The prefix is skipped only when a hex digit follows it; otherwise the scan reads the 0 and
    // stops at the x.
    if (text.size() > 2 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X') &&
        hexDigit(text.at(2)) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text.at(i));
        if (digit < 0)
            break;
        // Once another shift would push bits out at the top, the value sticks at the maximum
        // instead of wrapping round.
        value = value > (~quint64(0) >> 4) ? ~quint64(0) : (value << 4) | static_cast<quint64>(digit);
    }
    return value;
}

} // namespace

QColor fromHex(const QString& text) {
    const QString trimmed = trimNonAlphanumeric(text);
    const quint64 v = scanHex(trimmed);
    switch (characterCount(trimmed)) {
    case 3:
        // Multiplying by 17 doubles the digit: "F80" gives 15, 8 and 0, so 255, 136 and 0, the
        // same as "FF8800".
        return QColor(static_cast<int>(((v >> 8) & 15) * 17), static_cast<int>(((v >> 4) & 15) * 17),
                      static_cast<int>((v & 15) * 17), 255);
    case 6:
        return QColor(static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                      static_cast<int>(v & 255), 255);
    case 8:
        // Alpha comes first: "80FF0000" is red 255 with alpha 128.
        return QColor(static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                      static_cast<int>(v & 255), static_cast<int>((v >> 24) & 255));
    default:
        return QColor(0, 122, 255, 255);
    }
}

} // namespace ColorHex
