/*
 * Checks how a Markdown body is split into blocks, how media references find their attachment, and
 * how a parse is cancelled. Most rules sit in one table: a row's body is parsed, describe() turns
 * each block into a tagged line, and comparing the lists checks number, order and content
 * together. The tests after the table cover what those lines leave out, such as inline styles,
 * block ids and texts that must survive later parses. An empty optional means the parse was
 * cancelled, while a body without blocks gives an empty list.
 */
#include "markdown/ContentBlock.h"
#include "Utf16Text.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QtConcurrent>

#include <string>
#include <vector>

namespace {

const QUuid photoId = QUuid::fromString(QStringLiteral("{6F1C9B2E-3A4D-4E5F-8A9B-0C1D2E3F4A5B}"));
const QUuid videoId = QUuid::fromString(QStringLiteral("{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}"));
const QUuid otherId = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));

// The names differ from each other even when case is ignored, so a table row can match one entry
// at most. The mixed case of Clip.MOV lets rows show that a reference may be spelled differently
// from the stored name.
QList<AttachmentSnapshot> attachments() {
    return {
        {photoId, QStringLiteral("abc.jpg"), QStringLiteral("photo")},
        {videoId, QStringLiteral("Clip.MOV"), QStringLiteral("video")},
        {otherId, QStringLiteral("a.jpg"), QStringLiteral("photo")},
    };
}

// One line per block: a kind tag, its fields, and the visible text (the inline conversion's
// attributes are the inline parser's tests' business).
std::string describe(const ContentBlock& block) {
    // There is one overload per block kind and no catch-all, so a kind added to the variant stops
    // the build here until it gets a tag of its own.
    struct Visitor {
        std::string operator()(const ContentBlock::Paragraph& b) {
            return "P|" + b.text.text().toString().toStdString();
        }
        std::string operator()(const ContentBlock::Quote& b) {
            return "Q|" + b.text.text().toString().toStdString();
        }
        std::string operator()(const ContentBlock::CodeBlock& b) { return "C|" + b.text.toStdString(); }
        std::string operator()(const ContentBlock::Header& b) {
            return "H" + std::to_string(b.level) + "|" + b.text.text().toString().toStdString();
        }
        // Videos get this tag too. The name printed is the attachment's own and not the
        // reference's spelling, so a reference to ABC.JPG shows up as Photo|abc.jpg.
        std::string operator()(const ContentBlock::Photo& b) {
            return "Photo|" + b.attachment.filename.toStdString();
        }
        std::string operator()(const ContentBlock::BulletItem& b) {
            return "B" + std::to_string(b.level) + "|" + b.text.text().toString().toStdString();
        }
        // The number comes first and the nesting level second: "12. Twelve" without indentation
        // gives N12/0|Twelve.
        std::string operator()(const ContentBlock::NumberItem& b) {
            return "N" + std::to_string(b.number) + "/" + std::to_string(b.level) + "|" +
                   b.text.text().toString().toStdString();
        }
        std::string operator()(const ContentBlock::TaskItem& b) {
            return std::string(b.isChecked ? "T[x]" : "T[ ]") + std::to_string(b.level) + "|" +
                   b.text.text().toString().toStdString();
        }
        std::string operator()(const ContentBlock::Divider&) { return "HR"; }
    };
    return std::visit(Visitor{}, block.kind);
}

std::vector<std::string> describe(const QList<ContentBlock>& blocks) {
    std::vector<std::string> lines;
    for (const ContentBlock& block : blocks)
        lines.push_back(describe(block));
    return lines;
}

// The body is UTF-16 so that a row can hold an unpaired surrogate. The expected lines are in the
// format of describe().
struct BlockCase {
    const char* name;
    const char16_t* body;
    std::vector<std::string> expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of BlockCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseBlocksTable : public testing::TestWithParam<BlockCase> {};

TEST_P(ParseBlocksTable, GivesTheBlocks) {
    const BlockCase& c = GetParam();
    const auto blocks = ContentBlock::parseBlocks(u(c.body), attachments());
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(blocks.has_value());
    EXPECT_EQ(describe(*blocks), c.expected);
}

// Several results follow from counting. A list level is half the number of leading tabs and
// spaces, rounded down: four spaces give 2, three characters give 1, one tab gives 0, and a
// no-break space does not count. Carriage return and line feed each end a line, so the pair leaves
// an empty line between, which is enough to split a quote in two. Item numbers are kept up to
// 9223372036854775807, the largest signed 64-bit value; a twenty-digit number beyond it reads as
// 1. A reference that matches nothing stays in the paragraph, where inline conversion leaves only
// its description.
const BlockCase blockCases[] = {
    // Paragraphs: only block lines end them; blank lines and indentation inside stay.
    {"EmptyText", u"", {}},
    {"BlankLinesOnly", u"\n  \n\t\n\u3000", {}},
    {"BlankLineInsideParagraph", u"a\n\nb", {"P|a\n\nb"}},
    {"LaterLinesKeepIndentation", u"  a\n  b  ", {"P|a\n  b"}},
    {"EveryLineSeparator", u"a\u2028b\u2029c\u0085d\ve\ff\rg", {"P|a\nb\nc\nd\ne\nf\ng"}},
    {"CrLfMakesEmptyLines", u"a\r\nb", {"P|a\n\nb"}},
    {"CrLfSplitsQuotes", u"> a\r\n> b", {"Q|a", "Q|b"}},
    {"UnpairedSurrogateReadsAsReplacement", u"a\xD800 *b*\n- \xDC00", {"P|a\uFFFD b", "B0|\uFFFD"}},

    // Fences.
    {"FenceDropsLanguageAndIndentation", u"```swift\n  let x = 1\n```", {"C|let x = 1"}},
    {"EmptyFence", u"```\n```", {"C|"}},
    {"UnclosedFenceTakesTheRest",
     u"```\n# h\n- x\n![](photo:abc.jpg)\n> q",
     {"C|# h\n- x\n![](photo:abc.jpg)\n> q"}},
    {"IndentedFenceAndWordOnClosingFence",
     u"text\n   ```\ncode\n``` end\nafter",
     {"P|text", "C|code", "P|after"}},

    // Quotes.
    {"QuoteRunThenParagraph", u"> a\n> b\nc", {"Q|a\nb", "P|c"}},
    {"BlankLineEndsQuote", u"> a\n\n> b", {"Q|a", "Q|b"}},
    {"BareQuoteMark", u">", {"Q|"}},
    {"QuoteMarkWithoutSpace", u">a", {"P|>a"}},
    {"MediaReferenceInQuoteOrBulletIsText", u"> ![x](photo:a.jpg)\n- ![y](photo:a.jpg)", {"Q|x", "B0|y"}},

    // Lists.
    {"UncheckedTask", u"- [ ] buy milk", {"T[ ]0|buy milk"}},
    {"CheckedTaskAtLevelTwo", u"    - [X] done\n- [x] too", {"T[x]2|done", "T[x]0|too"}},
    {"TaskMarkWithoutTextIsBullet", u"- [ ]", {"B0|[ ]"}},
    {"BulletMarks", u"- a\n* b\n+ c", {"B0|a", "B0|b", "B0|c"}},
    {"NoBulletWithoutSpace", u"-a\n-", {"P|-a\n-"}},
    {"SpacedRulesAreBullets", u"- - -\n* * *", {"B0|- -", "B0|* *"}},
    {"TabsAndSpacesCountForLevel", u"\t- a\n\t\t- b\n  \t- c\n\u00A0 - d", {"B0|a", "B1|b", "B1|c", "B0|d"}},
    {"MarkJoinedToCombiningAccentIsText", u"- \u0301x", {"P|- \u0301x"}},

    // Numbered items.
    {"NumberedItem", u"12. Twelve", {"N12/0|Twelve"}},
    {"ExtraSpacesStayInText", u"1.  x", {"N1/0| x"}},
    {"NumberWithTabOrNoBreakSpace", u"7.\tSeven\n  8.\u00A0Eight", {"N7/0|Seven", "N8/1|Eight"}},
    {"NumberWithoutTextOrSpace", u"3.\n3.x", {"P|3.\n3.x"}},
    {"TwentyDigitsReadAsOne", u"12345678901234567890. big", {"N1/0|big"}},
    {"LargestNumber", u"9223372036854775807. max", {"N9223372036854775807/0|max"}},
    {"OtherScriptDigitsReadAsOne", u"\u0663. three", {"N1/0|three"}},

    // Headings and rules.
    {"HeadingLevels", u"# T\n###### T\n#  T", {"H1|T", "H6|T", "H1| T"}},
    {"NotHeadings", u"####### T\n#T\n#\n#\tT", {"P|####### T\n#T\n#\n#\tT"}},
    {"Rules", u"---\n***\n___\n----\n \u00A0---\t", {"HR", "HR", "HR", "P|----", "HR"}},

    // Media references.
    {"MatchesFileNameIgnoringCase", u"![](photo:ABC.JPG)", {"Photo|abc.jpg"}},
    {"MatchesLowerCaseId", u"![](video:0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9)", {"Photo|Clip.MOV"}},
    {"MatchesWithoutKindWord", u"![](clip.mov)", {"Photo|Clip.MOV"}},
    {"AltTextAndTailIgnored", u"![alt](photo:a.jpg) and more", {"Photo|a.jpg"}},
    {"LastParenthesisBelongsToTail", u"![](photo:a.jpg) (b)", {"P| (b)"}},
    {"UnknownReferenceStaysInParagraph", u"intro\n![](photo:missing.jpg)\noutro", {"P|intro\n\noutro"}},
    {"DayOneMomentNeverMatches", u"![](dayone-moment://abc.jpg)", {"P|"}},
    {"EmptyParenthesesAreNoReference", u"![]()\n![x]( )", {"P|\nx"}},
    {"SameAttachmentTwice", u"![](photo:a.jpg)\n![](photo:a.jpg)", {"Photo|a.jpg", "Photo|a.jpg"}},
    {"PhotoEndsParagraph",
     u"before\n  ![](photo:abc.jpg)  \nafter",
     {"P|before", "Photo|abc.jpg", "P|after"}},
};

INSTANTIATE_TEST_SUITE_P(ContentBlock, ParseBlocksTable, testing::ValuesIn(blockCases),
                         [](const testing::TestParamInfo<BlockCase>& info) {
                             // The row name becomes part of the test name, so it must be unique in
                             // the table and made of letters and digits.
                             return std::string(info.param.name);
                         });

TEST(ContentBlock, ReferenceMatchesFirstAttachmentInOrder) {
    const QList<AttachmentSnapshot> twins = {{photoId, QStringLiteral("same.jpg"), QStringLiteral("photo")},
                                             {otherId, QStringLiteral("SAME.jpg"), QStringLiteral("gif")}};
    // The spelling equals neither stored name exactly, so both match only when case is ignored and
    // the position in the list decides.
    const auto blocks = ContentBlock::parseBlocks(QStringLiteral("![](photo:Same.JPG)"), twins);
    ASSERT_TRUE(blocks.has_value());
    ASSERT_EQ(blocks->size(), 1);
    const auto* photo = std::get_if<ContentBlock::Photo>(&blocks->first().kind);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->attachment, twins.first());

    const auto none = ContentBlock::parseBlocks(QStringLiteral("![](photo:same.jpg)"), {});
    ASSERT_TRUE(none.has_value());
    // The unmatched reference has no description to show, yet its line is not blank, so a
    // paragraph with empty text remains where blank lines would give no block.
    EXPECT_EQ(describe(*none), std::vector<std::string>{"P|"});
}

TEST(ContentBlock, BlockTextsCarryInlineStyles) {
    const auto blocks = ContentBlock::parseBlocks(QStringLiteral("# A **b**\n- [x] ~~c~~"), {});
    ASSERT_TRUE(blocks.has_value());
    ASSERT_EQ(blocks->size(), 2);
    const auto& header = std::get<ContentBlock::Header>(blocks->at(0).kind);
    EXPECT_EQ(header.text.text(), u"A b");
    // Unstyled text carries no run: in "A b" only the b has one.
    ASSERT_EQ(header.text.runs().size(), 1u);
    EXPECT_EQ(header.text.runs()[0].styles, InlineStyles(InlineStyle::Strong));
    const auto& task = std::get<ContentBlock::TaskItem>(blocks->at(1).kind);
    EXPECT_EQ(task.text.text(), u"c");
    ASSERT_EQ(task.text.runs().size(), 1u);
    EXPECT_EQ(task.text.runs()[0].styles, InlineStyles(InlineStyle::Strikethrough));

    // Code is never converted.
    const auto code = ContentBlock::parseBlocks(QStringLiteral("```\n**x** &amp;\n```"), {});
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(std::get<ContentBlock::CodeBlock>(code->first().kind).text, QStringLiteral("**x** &amp;"));
}

TEST(ContentBlock, EveryParseMakesFreshRandomIds) {
    const QString body = QStringLiteral("a\n- b\n> c\n---\n# d");
    const auto first = ContentBlock::parseBlocks(body, {});
    const auto second = ContentBlock::parseBlocks(body, {});
    ASSERT_TRUE(first && second);
    // The body gives five blocks, so two parses must put ten ids into the set. A repeated id would
    // be swallowed by the set and leave it smaller than the sum of the two lists.
    QSet<QUuid> ids;
    for (const auto* blocks : {&*first, &*second}) {
        for (const ContentBlock& block : *blocks) {
            EXPECT_EQ(block.id.version(), QUuid::Random);
            EXPECT_EQ(block.id.variant(), QUuid::DCE);
            ids.insert(block.id);
        }
    }
    EXPECT_EQ(ids.size(), first->size() + second->size());
    // Equal descriptions show that the ids are all that changes between the parses, as far as
    // describe() can see.
    EXPECT_EQ(describe(*first), describe(*second));
}

// Texts of one parse share storage that later parses may reuse once nobody holds it: results must
// stay as they were however many parses follow, on this thread or others.
TEST(ContentBlock, ResultsOutliveLaterParses) {
    const QString first = QStringLiteral("# *Kept*\nplain line\n- [x] **done**");
    const auto kept = ContentBlock::parseBlocks(first, {});
    ASSERT_TRUE(kept.has_value());
    // Both this and the header below are deep copies taken before any further parse. A view into
    // the parsed text would change along with it and hide the very damage the test looks for.
    const std::vector<std::string> expected = describe(*kept);
    const QString header = std::get<ContentBlock::Header>(kept->at(0).kind).text.text().toString();

    for (int i = 0; i < 50; ++i) {
        // The length cycles through one to seven lines, so storage is asked for in varying sizes.
        // A single arg() call fills every repeated %1.
        const QString other = QStringLiteral("**other %1** text\n").repeated(1 + i % 7).arg(i);
        ASSERT_TRUE(ContentBlock::parseBlocks(other, {}).has_value());
    }
    // Blocks until all eight inputs are done, so the checks below run with no parse still in
    // progress.
    QList<QList<ContentBlock>> fromWorkers =
        QtConcurrent::blockingMapped(QList<int>{0, 1, 2, 3, 4, 5, 6, 7}, [](int i) {
            // Each assignment lets go of the previous round's result, making its storage available
            // to later rounds, while the last result leaves the worker and is read on the test's
            // thread.
            QList<ContentBlock> last;
            for (int round = 0; round < 20; ++round)
                last = *ContentBlock::parseBlocks(
                    QStringLiteral("~~w%1~~ [x](y)\n").repeated(round + 1).arg(i), {});
            return last;
        });
    EXPECT_EQ(describe(*kept), expected);
    EXPECT_EQ(std::get<ContentBlock::Header>(kept->at(0).kind).text.text(), header);
    for (int i = 0; i < fromWorkers.size(); ++i) {
        ASSERT_EQ(fromWorkers[i].size(), 1);
        // The final round repeats the line twenty times. All lines form one paragraph, and the
        // expected text loses its last line break because a paragraph does not keep the one that
        // ends it.
        EXPECT_EQ(std::get<ContentBlock::Paragraph>(fromWorkers[i][0].kind).text.text(),
                  QStringLiteral("w%1 x\n").repeated(20).arg(i).chopped(1));
    }
}

TEST(ContentBlock, CancellationIsAskedBeforeEachLineAndYieldsNoBlocks) {
    int asked = 0;
    const auto counting = [&asked] {
        ++asked;
        return false;
    };
    // Quote continuation lines are taken without asking; fence lines are asked for.
    ASSERT_TRUE(ContentBlock::parseBlocks(QStringLiteral("> a\n> b\nc\n```\nx\n```"), {}, counting));
    // The questions come at "> a", at "c", at the opening fence, at "x" and at the closing fence;
    // "> b" is taken along with the quote.
    EXPECT_EQ(asked, 5);

    // Even an empty body asks once, so cancelling it gives no value instead of an empty list.
    EXPECT_FALSE(ContentBlock::parseBlocks(QString(), {}, [] { return true; }).has_value());
    CancellationToken token;
    token.cancel();
    EXPECT_FALSE(ContentBlock::parseBlocks(QStringLiteral("a\nb"), {}, token).has_value());

    int lines = 0;
    // Answers false three times and true on the fourth call, part way through a body of six lines.
    const auto cancelAfterThree = [&lines] { return ++lines > 3; };
    const auto cancelled =
        ContentBlock::parseBlocks(QStringLiteral("a\n---\nb\n---\nc\n---"), {}, cancelAfterThree);
    EXPECT_FALSE(cancelled.has_value());
    // Exactly four calls show that parsing stops at the first true. The blocks already found for
    // the first three lines are dropped, not returned as a partial result.
    EXPECT_EQ(lines, 4);
}

} // namespace
