/*
 * Checks the conversion between hex text and QColor in both directions. fromHex picks the layout
 * by the number of characters left once the ends are trimmed, and a length without a layout gives
 * the fallback (0, 122, 255). toHex writes only red, green and blue, so a colour read from eight
 * digits loses its alpha on the way back.
 */
#include "store/ColorHex.h"

#include <gtest/gtest.h>

TEST(ColorHex, ReadsThreeSixOrEightDigitsAndFallsBackForOtherLengths) {
    struct Case {
        const char* text;
        int r, g, b, a;
    };
    // Three digits are each doubled, so F80 reads as FF8800; eight put alpha first. Inner spaces
    // count towards the length, so 12 34 56 is taken as eight digits of value 0x12, which lands in
    // blue and leaves alpha 0.
    const Case cases[] = {
        {"#FF8800", 255, 136, 0, 255},   {"FF8800", 255, 136, 0, 255},    {"F80", 255, 136, 0, 255},
        {"#80FF8800", 255, 136, 0, 128}, {"", 0, 122, 255, 255},          {"#12345", 0, 122, 255, 255},
        {"#1234567", 0, 122, 255, 255},  {"GGGGGG", 0, 0, 0, 255}, // nothing scanned: v = 0
        {"#12 34 56", 0, 0, 18, 0},                                // 8 characters, only "12" scanned
        {"#ff8800", 255, 136, 0, 255},   {"  #00ff00  ", 0, 255, 0, 255}, {"#FF8800!!", 255, 136, 0, 255},
    };
    for (const auto& c : cases) {
        const QColor color = ColorHex::fromHex(QString::fromUtf8(c.text));
        EXPECT_EQ(color.red(), c.r) << c.text;
        EXPECT_EQ(color.green(), c.g) << c.text;
        EXPECT_EQ(color.blue(), c.b) << c.text;
        EXPECT_EQ(color.alpha(), c.a) << c.text;
    }
}

TEST(ColorHex, WritesSixUpperCaseDigitsWithoutOpacity) {
    EXPECT_EQ(ColorHex::toHex(ColorHex::fromHex(QStringLiteral("#ff8800"))), QStringLiteral("#FF8800"));
    EXPECT_EQ(ColorHex::toHex(QColor(0, 122, 255)), QStringLiteral("#007AFF"));
    EXPECT_EQ(ColorHex::toHex(QColor(18, 52, 86, 0)), QStringLiteral("#123456")); // transparent keeps its RGB
    EXPECT_EQ(ColorHex::toHex(QColor()), std::nullopt);
    // A colour held as HSV is written by its RGB values: hue 0.5 is 180 degrees, cyan.
    EXPECT_EQ(ColorHex::toHex(QColor::fromHsvF(0.5f, 1.0f, 1.0f)), QStringLiteral("#00FFFF"));
    // Every six-digit text comes back as itself in upper case.
    for (const char* text : {"000000", "ffffff", "a1B2c3", "7f7f80", "010203"}) {
        EXPECT_EQ(ColorHex::toHex(ColorHex::fromHex(QString::fromLatin1(text))),
                  QStringLiteral("#") + QString::fromLatin1(text).toUpper());
    }
}
