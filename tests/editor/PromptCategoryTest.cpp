/*
 * Pins down the fixed data behind the prompt categories: their order, the exact strings that parse
 * into them, the prompt table, and the random draw from it. The tests share no state and can run
 * in any order. Adding, removing or rewording a category or prompt can mean changing the counts,
 * positions and literals here too.
 */
#include "editor/PromptCategory.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

TEST(PromptCategory, CasesRawValuesAndTheirParsing) {
    const QList<PromptCategory>& cases = PromptCategory::allCases();
    // Stops the test on a wrong count, since at(3) below needs four elements.
    ASSERT_EQ(cases.size(), 4);
    EXPECT_EQ(cases.at(0), PromptCategory::wouldYouRather);
    EXPECT_EQ(cases.at(3), PromptCategory::reflective);

    // Parsing is exact: the last four rows differ by case, a missing word, a leading space or
    // having no text, and each must give nullopt.
    const struct {
        QString raw;
        std::optional<PromptCategory> expected;
    } rows[] = {
        {QStringLiteral("Would You Rather?"), PromptCategory::wouldYouRather},
        {QStringLiteral("Morning Prompts"), PromptCategory::morning},
        {QStringLiteral("Creative Journal"), PromptCategory::creative},
        {QStringLiteral("Reflective"), PromptCategory::reflective},
        {QStringLiteral("reflective"), std::nullopt},
        {QStringLiteral("Morning"), std::nullopt},
        {QStringLiteral(" Reflective"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw.toStdString());
        const std::optional<PromptCategory> parsed = PromptCategory::fromRawValue(row.raw);
        // Must be an ASSERT: a row that parsed against expectation would otherwise dereference an
        // empty expected below.
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        if (parsed) {
            EXPECT_EQ(*parsed, *row.expected);
            EXPECT_EQ(parsed->rawValue(), row.raw);
            EXPECT_EQ(parsed->id(), row.raw);
        }
    }
}

TEST(PromptCategory, TableHoldsSixtyOnePromptsInFourCategories) {
    const auto& table = PromptCategory::prompts();
    EXPECT_EQ(table.size(), 4);
    // The four sizes add up to the total in the test's name: 21 + 6 + 29 + 5 = 61.
    EXPECT_EQ(table.value(PromptCategory::wouldYouRather).size(), 21);
    EXPECT_EQ(table.value(PromptCategory::morning).size(), 6);
    EXPECT_EQ(table.value(PromptCategory::creative).size(), 29);
    EXPECT_EQ(table.value(PromptCategory::reflective).size(), 5);

    EXPECT_EQ(table.value(PromptCategory::morning).first(),
              QStringLiteral("What am I looking forward to today?"));
    EXPECT_EQ(table.value(PromptCategory::reflective).last(),
              QStringLiteral("What were the sights, sounds, and smells I experienced today?"));
    // The two prompts written with a typographic apostrophe keep it.
    EXPECT_TRUE(
        table.value(PromptCategory::wouldYouRather).at(10).contains(QString::fromUtf8("it\xE2\x80\x99s")));
    // The hex escape ends at the v; a following letter from a to f would be read as part of it.
    EXPECT_TRUE(table.value(PromptCategory::creative).at(13).contains(QString::fromUtf8("I\xE2\x80\x99ve")));
    EXPECT_EQ(table.value(PromptCategory::creative).at(23),
              QStringLiteral("Write about a pet you've had or a pet you'd want."));
    for (const QStringList& prompts : table) {
        for (const QString& prompt : prompts)
            EXPECT_FALSE(prompt.trimmed().isEmpty());
    }
}

TEST(PromptCategory, RandomPromptDrawsEveryPromptOfItsCategory) {
    const QStringList morning = PromptCategory::prompts().value(PromptCategory::morning);
    QSet<QString> seen;
    for (int i = 0; i < 600; ++i) {
        const QString prompt = PromptCategory(PromptCategory::morning).randomPrompt();
        // Keeps seen a subset of the morning list, so six distinct prompts at the end mean all
        // were drawn.
        ASSERT_TRUE(morning.contains(prompt)) << prompt.toStdString();
        seen.insert(prompt);
    }
    EXPECT_EQ(seen.size(), 6);
}

} // namespace
