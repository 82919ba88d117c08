#include "lock/PasscodeInput.h"

#include <gtest/gtest.h>

TEST(PasscodeInputTest, KeepsTheFirstFourNumericCharacters) {
    const struct {
        QString typed;
        QString kept;
        int count;
    } cases[] = {
        {QStringLiteral("1a23"), QStringLiteral("123"), 3},
        {QStringLiteral("123456"), QStringLiteral("1234"), 4},
        {QStringLiteral("12ab34"), QStringLiteral("1234"), 4},
        {QStringLiteral(" 1-2.3,4 "), QStringLiteral("1234"), 4},
        {QStringLiteral("abc"), QString(), 0},
        // Digits of other scripts, and other numeric characters: fraction, Roman numeral,
        // superscript, numeric ideograph.
        {QStringLiteral("\u0661\u0662\u0663\u0664\u0665"), QStringLiteral("\u0661\u0662\u0663\u0664"), 4},
        {QStringLiteral("\u00BD\u216B\u00B2\u4E09"), QStringLiteral("\u00BD\u216B\u00B2\u4E09"), 4},
        // Characters, not code units or bytes: a digit with a combining mark stays whole, an
        // emoji is dropped whole.
        {QStringLiteral("1\u03012\U0001F600 34"), QStringLiteral("1\u0301234"), 4},
        {QStringLiteral("\U0001D7CE\U0001D7CF"), QStringLiteral("\U0001D7CE\U0001D7CF"),
         2}, // mathematical digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const QString kept = PasscodeInput::filter(c.typed);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(PasscodeInput::characterCount(kept), c.count);
        EXPECT_EQ(PasscodeInput::filter(kept), kept) << "filtering twice changes nothing";
    }
}
