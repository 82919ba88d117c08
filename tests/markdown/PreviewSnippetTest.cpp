/*
 * Compares snippets and word counts with exact expected values, one named test per table row, then
 * tries lines far longer than a usual note. Both functions receive the same raw body, so words are
 * counted before marks and links are taken out and the count can differ from the words left in the
 * snippet.
 */
#include "markdown/PreviewSnippet.h"
#include "Utf16Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SnippetCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // Carries no length: the text ends at its first null unit, so a row cannot test an embedded
    // U+0000.
    const char16_t* body;
    const char16_t* snippet;
    qint64 words;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SnippetCase; without it, the parameter would be printed as raw bytes.
void PrintTo(const SnippetCase& c, std::ostream* os) {
    *os << c.name;
}

class SnippetTable : public testing::TestWithParam<SnippetCase> {};

TEST_P(SnippetTable, GivesSnippetAndWordCount) {
    const SnippetCase& c = GetParam();
    EXPECT_EQ(makePreviewSnippet(u(c.body)), u(c.snippet));
    EXPECT_EQ(countWords(u(c.body)), c.words);
}

// Expected values follow from the order of removal: media references, heading marks, inline and
// quote marks, then trimming and joining of lines. In "####### T" six marks go and the seventh
// stays, giving "# T". In "3 * 4" only the star goes, so both blanks remain. In
// "[Trip](photo:IMG_1.jpg) x" the label is not a media one, so only the bare reference is cut,
// leaving "[Trip]() x".
const SnippetCase snippetCases[] = {
    {"Empty", u"", u"", 0},
    {"BlanksAndLineEndsOnly", u" \t\n\r\n \u00A0\u2028\u3000", u"", 0},

    // Media references.
    {"TwoMediaReferences", u"![](photo:A.jpg)\n![](video:B.mov)", u"", 2},
    {"LinkWithTextPhoto", u"[Photo](photo:A.jpg) one two three", u"one two three", 4},
    {"LinkWithOtherTextLosesOnlyBareReference", u"[Trip](photo:IMG_1.jpg) x", u"[Trip]() x", 2},
    {"ImageWithTextKeepsItsFrame", u"![pic](photo:a.jpg)", u"![pic]()", 1},
    {"ImageWithoutTextGoesWhatever", u"![](pdf:doc.pdf) end", u"end", 2},
    {"BareReferenceBetweenWords", u"one photo:IMG_1.jpg two", u"one  two", 3},
    {"ReferenceEndsAtLineEnd", u"![](photo:a\u2028b)", u"![]( b)", 2},

    // Heading marks.
    {"HeadingBlankLineAndMarks", u"# Title\n\nA **bold** and _it_ word", u"Title A bold and it word", 7},
    {"SevenMarksKeepOne", u"####### T\n#######Seven", u"# T #Seven", 3},
    {"MarkGluedToWordAndMarkInsideLine", u"#Word\na # b", u"Word a # b", 4},
    {"MarksOnlyLineJoinsNext", u"#\n\nnext", u"next", 2},
    {"LineStartAfterLineSeparator", u"x\u2028# h\u0085## i", u"x h i", 5},
    {"NoBreakSpaceAfterMarkGoes", u"#\u00A0T", u"T", 2},
    {"MongolianVowelSeparatorIsNoWhiteSpace", u"#\u180Ex", u"\u180Ex", 1},

    // Inline and quote marks.
    {"ListMarks", u"- item\n* star\n1. num", u"- item star 1. num", 6},
    {"QuoteMarks", u"> quote\n>> two\n  > indented", u"quote > two > indented", 6},
    {"CodeAndStrike", u"`code` ~~del~~ ~one~", u"code del ~one~", 3},
    {"UnderscoresInsideWords", u"snake_case_word", u"snakecaseword", 1},
    {"LoneStarBetweenNumbers", u"3 * 4", u"3  4", 3},
    {"LinkLosesOnlyMarks", u"[my_link](http://a.b/`c`*d*)", u"[mylink](http://a.b/cd)", 1},

    // Line splitting.
    {"LinesTrimmedAndJoined", u"*a*\n\n\n   \n\tb  c \u00A0", u"a b  c", 3},
    {"CrLfLikeLf", u"a\r\nb\r\n\r\nc", u"a b c", 3},
    {"LfOnly", u"a\nb\n\nc", u"a b c", 3},
    {"VerticalTabAndFormFeedEndLines", u"a\vb\fc", u"a b c", 3},
    {"UnpairedSurrogateIsReplaced", u"a\xD800*b*", u"a\uFFFDb", 1},

    // Words are runs of characters, not code points.
    {"SpaceWithCombiningMarkIsOneBlank", u"a \u0301 b", u"a \u0301 b", 2},
    {"PrependedMarkJoinsTheSpace", u"\u0600 x", u"\u0600 x", 1},
    {"IdeographicSpace", u"\u65E5\u672C\u8A9E\u3000\u30C6\u30AD\u30B9\u30C8",
     u"\u65E5\u672C\u8A9E\u3000\u30C6\u30AD\u30B9\u30C8", 2},
    {"EmojiSequence", u"\U0001F468\u200D\U0001F469\u200D\U0001F467 family",
     u"\U0001F468\u200D\U0001F469\u200D\U0001F467 family", 2},
};

INSTANTIATE_TEST_SUITE_P(PreviewSnippet, SnippetTable, testing::ValuesIn(snippetCases),
                         [](const testing::TestParamInfo<SnippetCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PreviewSnippet, LongLinesAreHandledWhole) {
    // No length limit, and a reference longer than any buffer still goes.
    const QString longReference = QStringLiteral("![](photo:") + QString(1 << 20, u'a') + QStringLiteral(")");
    // The blanks on either side of the reference both stay, because blanks inside a line are not
    // merged.
    EXPECT_EQ(makePreviewSnippet(QStringLiteral("x ") + longReference + QStringLiteral(" y")),
              QStringLiteral("x  y"));
    const QString longWord(1 << 20, u'w');
    EXPECT_EQ(makePreviewSnippet(longWord), longWord);

    // A line crowded with unclosed references after its last ")" keeps its bare references' removal.
    QString crowded = QStringLiteral("(ok) ");
    // No link opened here ever finds a ")" on its line, so only "photo:x.jpg" goes from each
    // piece, leaving "![]( [Photo](".
    for (int i = 0; i < 20000; ++i)
        crowded += QStringLiteral("![](photo:x.jpg [Photo](");
    // The ")" on the second line must not close a link opened on the first. That line loses its
    // own link, is trimmed to "b" and is joined with one blank.
    const QString snippet = makePreviewSnippet(crowded + QStringLiteral("\n[Photo](a) b"));
    QString expected = QStringLiteral("(ok) ");
    for (int i = 0; i < 20000; ++i)
        expected += QStringLiteral("![]( [Photo](");
    EXPECT_EQ(snippet, expected + QStringLiteral(" b"));
}

} // namespace
