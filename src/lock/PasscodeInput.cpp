/*
 * Walks typed text one grapheme cluster at a time, so that filtering and counting agree on what
 * one character is, and keeps the characters whose first code point is numeric.
 */
#include "lock/PasscodeInput.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace {

bool hasNumericType(char32_t codePoint) {
    return u_getIntPropertyValue(UChar32(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Calls `visit` with each user-perceived character of `text` until it returns false.
template <class Visit> void forEachCharacter(const QString& text, Visit visit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // No further boundary is reported as -1; taking the rest of the text then ends the loop.
        if (end <= start)
            end = text.size();
        if (!visit(QStringView(text).mid(start, end - start)))
            return;
        start = end;
    }
}

} // namespace

namespace PasscodeInput {

QString filter(const QString& typed) {
    QString kept;
    int count = 0;
    forEachCharacter(typed, [&](QStringView character) {
        const char32_t first = character.toUcs4().value(0);
        if (hasNumericType(first)) {
            kept += character;
            ++count;
        }
        // Stops at the fourth kept character: "12a345" gives "1234" and the 5 is not visited.
        return count < length;
    });
    return kept;
}

int characterCount(const QString& filtered) {
    int count = 0;
    forEachCharacter(filtered, [&](QStringView) {
        ++count;
        return true;
    });
    return count;
}

} // namespace PasscodeInput
