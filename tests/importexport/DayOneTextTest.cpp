// The import's text rules: escapes, the title split, the weather summary and the media names.
#include "importexport/DayOneImporter.h"

#include <gtest/gtest.h>

TEST(DayOneTextTest, RemovesOnlyTheFourteenMarkdownEscapes) {
    struct Case {
        QString text;
        QString expected;
    };
    // The first row needs the delimiter x because its expected text contains )" and would end a
    // plain raw string early.
    const Case cases[] = {
        {R"x(\!\.\?\#\*\_\-\[\]\(\)\"\'\`)x", R"x(!.?#*_-[]()"'`)x"},
        {R"(a\b \1 \/ \\)", R"(a\b \1 \/ \\)"}, // letters, digits, slashes keep their backslash
        {R"(\\.)", R"(\.)"},                    // of two backslashes only the second goes
        {R"(C:\Users)", R"(C:\Users)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DayOneImporter::removeMarkdownEscapes(c.text), c.expected) << c.text.toStdString();
}

TEST(DayOneTextTest, SplitsTitleFromBody) {
    struct Case {
        QString text;
        QString title;
        QString body;
    };
    // A heading line loses every # in it, so "## Notes #2" gives "Notes 2". A blank first line is
    // not skipped: the title falls back to "Untitled Entry" and the text after the break is still
    // the body. Both parts lose their outer whitespace.
    const Case cases[] = {
        {"# Summer trip\n\nWe went to the sea.", "Summer trip", "We went to the sea."},
        {"## Notes #2\nbody", "Notes 2", "body"},
        {"One line", "One line", ""},
        {"", "Untitled Entry", ""},
        {"   \nRest of it\n\n", "Untitled Entry", "Rest of it"},
        {"\t Title \t\n  body  ", "Title", "body"},
        {"###\nbody", "Untitled Entry", "body"},
        {"C# tips\nx", "C# tips", "x"}, // only a first line starting with "#" is a heading
        // Windows line ends are single breaks: the body keeps its lines, not doubled.
        {"Title\r\nline 1\r\nline 2", "Title", "line 1\nline 2"},
        {"Title\u2028body", "Title", "body"},
    };
    for (const Case& c : cases) {
        const auto [title, body] = DayOneImporter::splitTitleAndBody(c.text);
        EXPECT_EQ(title, c.title) << c.text.toStdString();
        EXPECT_EQ(body, c.body) << c.text.toStdString();
    }
    // An escaped heading mark becomes a heading once escapes are gone.
    EXPECT_EQ(DayOneImporter::splitTitleAndBody(DayOneImporter::removeMarkdownEscapes("\\#Word")).first,
              "Word");
}

TEST(DayOneTextTest, WeatherSummaryPrefersConditionsThenRoundsTemperature) {
    struct Case {
        std::optional<double> temperature;
        std::optional<QString> conditions;
        std::optional<QString> expected;
    };
    // Halves round away from zero, so 21.5 gives 22 and -0.5 gives -1, while -0.4 must print as 0
    // without a minus sign. Conditions win whenever they are present, even empty: 12.0 with an
    // empty string gives an empty summary, not 12°C. 1e300 fits no integer type and gives no
    // summary.
    const Case cases[] = {
        {21.5, std::nullopt, QStringLiteral("22°C")},
        {-0.5, std::nullopt, QStringLiteral("-1°C")},
        {-0.4, std::nullopt, QStringLiteral("0°C")},
        {12.0, QStringLiteral(""), QStringLiteral("")},
        {12.0, QStringLiteral("Sunny"), QStringLiteral("Sunny")},
        {std::nullopt, std::nullopt, std::nullopt},
        {1e300, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DayOneImporter::weatherSummary({c.temperature, c.conditions}), c.expected)
            << c.temperature.value_or(0);
}

TEST(DayOneTextTest, CandidateExtensionsStartWithTheRecordsType) {
    using L = QStringList;
    // The record's type is lowercased and put ahead of the fixed photo list without removing
    // duplicates, so "JPEG" yields "jpeg" twice. The parentheses around the list keep its commas
    // from splitting the macro's arguments.
    EXPECT_EQ(DayOneImporter::candidateExtensions(AttachmentType::photo, QStringLiteral("JPEG")),
              (L{"jpeg", "jpeg", "jpg", "png", "heic"}));
    EXPECT_EQ(DayOneImporter::candidateExtensions(AttachmentType::video, std::nullopt),
              (L{"mp4", "mov", "m4v"}));
    // An empty type counts as none, so no empty extension leads the list.
    EXPECT_EQ(DayOneImporter::candidateExtensions(AttachmentType::pdf, QStringLiteral("")), (L{"pdf"}));
}

TEST(DayOneTextTest, LinkFormFollowsKindAndExtension) {
    // The photo kind gives an image link even for .mov. For the other kinds a picture extension,
    // matched in any case, overrides the kind.
    EXPECT_EQ(DayOneImporter::mediaLink("a.mov", AttachmentType::photo), "![](a.mov)");
    EXPECT_EQ(DayOneImporter::mediaLink("a.JPEG", AttachmentType::video), "![](a.JPEG)");
    EXPECT_EQ(DayOneImporter::mediaLink("a.mov", AttachmentType::video), "[Video](a.mov)");
    EXPECT_EQ(DayOneImporter::mediaLink("a.pdf", AttachmentType::pdf), "[Document](a.pdf)");
    EXPECT_EQ(DayOneImporter::mediaLink("a.webp", AttachmentType::pdf), "![](a.webp)");
}
