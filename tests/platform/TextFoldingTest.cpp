/*
 * Checks two foldings that treat accents in opposite ways. For searching, the text and the search
 * term each go through searchForm before containsSearchForm compares them, so case and the
 * encoding of an accent stop mattering while the accent itself still counts. withoutAccents goes
 * further and reduces a name to plain lower-case letters.
 */
#include "platform/TextFolding.h"

#include <gtest/gtest.h>

TEST(TextFoldingTest, SearchFindsTextHoweverItWasTyped) {
    struct Case {
        QString text;
        QString search;
        bool found;
    };
    // The same word in four code units and in five, the second with a combining mark, so a plain
    // comparison finds them different.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    const Case cases[] = {
        {QStringLiteral("Notes from the ") + decomposed, composed, true}, // composed finds decomposed
        {QStringLiteral("Notes from the ") + composed, decomposed, true}, // and the other way
        {QStringLiteral("Das ist die STRASSE"), QStringLiteral("stra\u00dfe"), true},
        {QStringLiteral("Die Stra\u00dfe"), QStringLiteral("STRASSE"), true},
        {QStringLiteral("\u039f\u0394\u039f\u03a3"), QStringLiteral("\u03bf\u03b4\u03bf\u03c2"),
         true}, // final sigma
        {QStringLiteral("Walk"), QStringLiteral("wALK"), true},
        // Accents stay significant, also where the text has the accent as a mark of its own.
        {decomposed, QStringLiteral("cafe"), false},
        {composed, QStringLiteral("cafe"), false},
        {QStringLiteral("cafe"), composed, false},
        {QStringLiteral("anything"), QString(), true},
    };
    for (const Case& c : cases) {
        // A bare substring test would find cafe inside the five-unit spelling and leave its mark
        // over; the table wants no match there.
        EXPECT_EQ(TextFolding::containsSearchForm(TextFolding::searchForm(c.text),
                                                  TextFolding::searchForm(c.search)),
                  c.found)
            << c.text.toStdString() << " / " << c.search.toStdString();
    }
}

TEST(TextFoldingTest, NamesReadTheSameWithOrWithoutAccents) {
    // Dropping combining marks is not enough here: the stroked L and O and the sharp s have no
    // decomposition and need mappings of their own.
    const std::pair<const char*, const char*> names[] = {
        {"Z\u00fcrich", "zurich"},       {"M\u00fcnchen", "munchen"}, {"K\u00f6ln", "koln"},
        {"Malm\u00f6", "malmo"},         {"Krak\u00f3w", "krakow"},   {"Montr\u00e9al", "montreal"},
        {"Reykjav\u00edk", "reykjavik"}, {"Gda\u0144sk", "gdansk"},   {"\u0141\u00f3d\u017a", "lodz"},
        {"Stra\u00dfe", "strasse"},      {"\u00d8rsted", "orsted"},   {"ZURICH", "zurich"},
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ(TextFolding::withoutAccents(QString::fromUtf8(name)), QLatin1String(expected)) << name;
}
