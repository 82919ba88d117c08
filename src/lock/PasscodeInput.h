#pragma once

#include <QString>

// The rule both passcode fields apply to what is typed or pasted into them.
namespace PasscodeInput {

// A passcode has this many characters.
inline constexpr int length = 4;

// Keeps, in order, the characters (user-perceived characters, so a digit with a combining mark
// stays whole) whose first code point has a Unicode numeric type: the decimal digits of every
// script, and also fractions, Roman numerals, superscript digits and numeric ideographs. Of
// those it keeps the first four. Running it again on its result changes nothing.
QString filter(const QString& typed);

// The number of characters in a filtered entry: what the dots show.
int characterCount(const QString& filtered);

} // namespace PasscodeInput
