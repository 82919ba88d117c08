/*
 * Checks the conversion of inline Markdown into plain text with attributed runs, and the HTML made
 * from it. A table row is parsed, describe() writes the runs back into the text as braces, and the
 * result is compared as one string; the same test then checks the rules that the list of runs must
 * keep. Separate tests cover a parser used for several texts in turn and the escaping done by
 * toHtml().
 */
#include "markdown/InlineMarkdownParser.h"
#include "Utf16Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text with each attributed run written as {styles@link!image:text}; styles are
// i(talic) b(old) c(ode) s(trike) h(ighlight) u(nderline).
std::string describe(const AttributedText& attributed) {
    std::string out;
    // Marks the end of the last run written. Text between runs is copied without braces, so "a b"
    // with an italic run on each letter becomes {i:a} {i:b}.
    qsizetype position = 0;
    const QStringView text = attributed.text();
    for (const TextRun& run : attributed.runs()) {
        // The slice needs a length of zero or more, so the runs must come in order and must not
        // overlap.
        out += text.sliced(position, run.start - position).toString().toStdString();
        out += "{";
        // Letters are written in the order of this array and not in that of the marks in the
        // source, so text that is both italic and bold always reads ib.
        const std::pair<InlineStyle, char> letters[] = {
            {InlineStyle::Emphasis, 'i'},      {InlineStyle::Strong, 'b'},    {InlineStyle::Code, 'c'},
            {InlineStyle::Strikethrough, 's'}, {InlineStyle::Highlight, 'h'}, {InlineStyle::Underline, 'u'}};
        for (const auto& [style, letter] : letters) {
            if (run.styles.testFlag(style))
                out += letter;
        }
        // A link with an empty destination looks like plain text here, which is why [c]() is
        // expected as just c.
        if (!attributed.link(run).isEmpty())
            out += "@" + attributed.link(run).toStdString();
        if (!attributed.image(run).isEmpty())
            out += "!" + attributed.image(run).toStdString();
        out += ":" + text.sliced(run.start, run.length).toString().toStdString() + "}";
        position = run.start + run.length;
    }
    return out + text.sliced(position).toString().toStdString();
}

struct InlineCase {
    const char* name;
    const char16_t* markdown;
    const char* expected;
};

void PrintTo(const InlineCase& c, std::ostream* os) {
    *os << c.name;
}

class InlineTable : public testing::TestWithParam<InlineCase> {};

TEST_P(InlineTable, Converts) {
    InlineMarkdownParser parser;
    const AttributedText result = parser.parse(u(GetParam().markdown));
    EXPECT_EQ(describe(result), GetParam().expected);
    // Runs are ordered, inside the text, never empty, and neighbours differ.
    qsizetype end = 0;
    const auto runs = result.runs();
    for (size_t i = 0; i < runs.size(); ++i) {
        const TextRun& run = runs[i];
        EXPECT_GE(run.start, end);
        EXPECT_GT(run.length, 0);
        EXPECT_LE(run.start + run.length, result.text().size());
        // Touching runs with equal attributes should have been one run. In the row "*a `*` b*"
        // three runs touch, but the middle one adds code to the emphasis, so each differs from its
        // neighbour.
        if (i > 0 && runs[i - 1].start + runs[i - 1].length == run.start) {
            EXPECT_FALSE(run.hasSameAttributes(runs[i - 1]));
        }
        end = run.start + run.length;
    }
}

// Some rows turn on which mark wins. In "*foo**bar*" the inner pair could both open and close, and
// its length of two plus the single star makes three, so they may not pair and the inner stars
// stay text. In "**a*" only the star next to the text is used up and the outer one remains. Code
// spans and links bind before emphasis, so a star inside them cannot close one opened outside. A
// character reference for a star gives a literal star and never a mark.
const InlineCase inlineCases[] = {
    {"PlainTextUnchanged", u"just words, 100% plain!", "just words, 100% plain!"},
    {"EmphasisAndStrong", u"*a* _b_ **c** __d__", "{i:a} {i:b} {b:c} {b:d}"},
    {"StrongInsideEmphasis", u"***a*** *a **b***", "{ib:a} {i:a }{ib:b}"},
    {"LeftoverOpeningMarkStaysText", u"**a*", "*{i:a}"},
    {"LeftoverClosingMarkStaysText", u"*b**", "{i:b}*"},
    {"RuleOfThree", u"*foo**bar*", "{i:foo**bar}"},
    {"UnderscoreInsideWordsIsText", u"snake_case_name and __init__", "snake_case_name and {b:init}"},
    {"SpacedStarsAreText", u"2 * 3 * 4 and a*", "2 * 3 * 4 and a*"},
    {"UnicodePunctuationFlanks", u"\u00AB*a*\u00BB", "\u00AB{i:a}\u00BB"},
    {"EmphasisAcrossLineBreak", u"*a\nb*", "{i:a\nb}"},
    {"UnclosedMarks", u"**unclosed and _open", "**unclosed and _open"},

    {"CodeSpanKeepsMarksLiteral", u"`code *x* [y](z) &amp;`", "{c:code *x* [y](z) &amp;}"},
    {"CodeSpanPaddingAndLongerFence", u"`` a`b `` and ` `", "{c:a`b} and {c: }"},
    {"UnmatchedBackticksAreText", u"`one ``two", "`one ``two"},
    {"CodeSpanBeatsEmphasis", u"*a `*` b*", "{i:a }{ic:*}{i: b}"},

    {"Strikethrough", u"~~gone~~ ~one~ ~~~three~~~", "{s:gone} ~one~ ~~~three~~~"},
    {"Highlight", u"==mark== a == b", "{h:mark} a == b"},
    {"Underline", u"<u>under</u> <U>open", "{u:under} <U>open"},
    {"UnderlineAcrossEmphasis", u"<u>a *b</u> c*", "{u:a }{iu:b}{i: c}"},

    {"InlineLink", u"see [link](https://x.org \"title\") now", "see {@https://x.org:link} now"},
    {"LinkWithStyledTextAndAngleDestination", u"[**bold** link](<a b>)", "{b@a b:bold}{@a b: link}"},
    {"LinkTextWithBrackets", u"[a [b] c](x)", "{@x:a [b] c}"},
    {"NoLinkInsideLink", u"[outer [inner](i)](o)", "[outer {@i:inner}](o)"},
    {"DestinationWithBalancedParenthesesAndEscapes", u"[a](b(c)\\)d)", "{@b(c))d:a}"},
    {"VideoLinkFromImport", u"[Video](ABC.mov)", "{@ABC.mov:Video}"},
    {"ImageShowsItsDescription", u"![alt *x*](photo:a.jpg)", "{!photo:a.jpg:alt }{i!photo:a.jpg:x}"},
    {"ImageInsideLink", u"[![i](s)](l)", "{@l!s:i}"},
    {"EmphasisDoesNotLeaveLinkText", u"*[a*](x)", "*{@x:a*}"},
    {"ReferenceStyleIsText", u"[text] [a][b] [c]()", "[text] [a][b] c"},
    {"UnfinishedLinks", u"[a](b [c](d \"e) [f](<g", "[a](b [c](d \"e) [f](<g"},

    {"UriAutolink", u"<https://a.b/c?d=e>", "{@https://a.b/c?d=e:https://a.b/c?d=e}"},
    {"EmailAutolink", u"<me@example.com>", "{@mailto:me@example.com:me@example.com}"},
    {"HtmlIsText", u"<script>alert(1)</script> <b>", "<script>alert(1)</script> <b>"},

    {"BackslashEscapes", u"\\*not\\* \\_x\\_ \\[y\\] a\\b", "*not* _x_ [y] a\\b"},
    {"BackslashLineBreakKeepsTheBreak", u"line\\\nnext", "line\nnext"},
    {"CharacterReferences", u"&amp; &copy; &#35; &#x1F600; &bogus; &#0; AT&T",
     "& \u00A9 # \U0001F600 &bogus; \uFFFD AT&T"},
    {"EntityIsNoMark", u"&#42;a&#42;", "*a*"},
    {"SpacesAndLineBreaksKept", u"a  \n   b\n\n\tc  ", "a  \n   b\n\n\tc  "},
};

INSTANTIATE_TEST_SUITE_P(InlineMarkdownParser, InlineTable, testing::ValuesIn(inlineCases),
                         [](const testing::TestParamInfo<InlineCase>& info) {
                             // Row names become test names, so they must be unique and hold only
                             // letters and digits.
                             return std::string(info.param.name);
                         });

TEST(InlineMarkdownParser, ReusedParserForgetsThePreviousText) {
    InlineMarkdownParser parser;
    // Ends with an emphasis mark still open. The next text starts with a star that could close it,
    // so a leftover opener would show up there as a wrong run.
    EXPECT_EQ(describe(parser.parse(QStringLiteral("[a](x) `b` *c"))), "{@x:a} {c:b} *c");
    EXPECT_EQ(describe(parser.parse(QStringLiteral("c* ``d"))), "c* ``d");
    EXPECT_EQ(describe(parser.parse(QStringLiteral("d\" [e](f \"g\")"))), "d\" {@f:e}");
}

TEST(AttributedText, HtmlEscapesEverythingFromTheBody) {
    InlineMarkdownParser parser;
    const AttributedText text = parser.parse(
        QStringLiteral("<img src=x onerror=alert(1)> & **\"b\"** [x](javascript:\"><script>)\nline"));
    // Quotes are escaped in the destination as well as in the text, since a bare one would end the
    // href attribute early. The line break becomes a br element, and the pre-wrap style keeps runs
    // of spaces visible.
    EXPECT_EQ(
        text.toHtml(),
        QStringLiteral("<span style=\"white-space: pre-wrap;\">&lt;img src=x onerror=alert(1)&gt; &amp; "
                       "<b>&quot;b&quot;</b> <a href=\"javascript:&quot;&gt;&lt;script&gt;\">x</a><br>line"
                       "</span>"));
}

} // namespace
