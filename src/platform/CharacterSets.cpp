/*
 * Judges by Unicode category whether a character might share a grapheme cluster with its
 * neighbour, and replaces unpaired surrogates in UTF-16 text. The header's inline range checks
 * spare low code points the category lookup. The replacement searches first and copies only once a
 * fault is found.
 */
#include "platform/CharacterSets.h"

#include "platform/Utf16Scan.h"

namespace CharacterSets {

bool mayExtendClusterSlow(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        return c == 0x0E33 || c == 0x0EB3; // Thai and Lao vowels that cling to the letter before
    }
}

bool mayPrependClusterSlow(char32_t c) {
    return QChar::category(c) == QChar::Other_Format || c == 0x0D4E || (c >= 0x11000 && c < 0x12000);
}

QString withoutLoneSurrogates(const QString& text) {
    const qsizetype size = text.size();
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    // Nearly every text is valid; find the first fault before copying anything.
    qsizetype i =
        Utf16Scan::skipOrdinary(data, 0, size, [](Utf16Scan::Lanes c) { return (c & 0xF800) != 0xD800; });
    for (; i < size; ++i) {
        if ((data[i] & 0xF800) != 0xD800)
            continue;
        // A valid pair is passed as a whole: with its high half at 4, i becomes 5 here and 6 in
        // the loop, so the low half is never judged alone.
        if (QChar::isHighSurrogate(data[i]) && i + 1 < size && QChar::isLowSurrogate(data[i + 1])) {
            ++i;
            continue;
        }
        break;
    }
    if (i == size)
        return text;

    // i still marks the first fault, so everything before it is kept as it is; data() detaches the
    // copy, leaving the caller's text unchanged.
    QString result = text;
    QChar* out = result.data();
    for (; i < size; ++i) {
        const QChar c = out[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < size && out[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        out[i] = QChar::ReplacementCharacter;
    }
    return result;
}

} // namespace CharacterSets
