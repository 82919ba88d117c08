/*
 * Feeds random and deliberately awkward text to the block parser and the inline parser, and mostly
 * checks the structure of the result instead of its exact content. The block overload of
 * expectWellFormed looks into each block and passes styled text on to the run overload. The random
 * test stops at the first text that breaks a rule and prints it.
 */
#include "markdown/ContentBlock.h"
#include "markdown/InlineMarkdownParser.h"
#include "support/RandomText.h"

#include <gtest/gtest.h>

namespace {

// Runs must be non-empty, in ascending order, free of overlap and inside the text. Gaps are
// allowed: runs covering 0 to 3 and 5 to 7 pass, while 0 to 3 and 2 to 4 fail because 2 is below
// the previous end.
void expectWellFormed(const AttributedText& attributed) {
    qsizetype end = 0;
    for (const TextRun& run : attributed.runs()) {
        ASSERT_GE(run.start, end);
        ASSERT_GT(run.length, 0);
        ASSERT_LE(run.start + run.length, attributed.text().size());
        end = run.start + run.length;
    }
}

void expectWellFormed(const QList<ContentBlock>& blocks, const QList<AttachmentSnapshot>& attachments) {
    for (const ContentBlock& block : blocks) {
        ASSERT_FALSE(block.id.isNull());
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                // A Photo may only carry an attachment from the list the parser was given. Header
                // has its own branch for the level; other kinds are checked only if they have text
                // with runs(), so a new kind without it passes unexamined.
                if constexpr (std::is_same_v<Kind, ContentBlock::Photo>) {
                    EXPECT_TRUE(attachments.contains(kind.attachment));
                } else if constexpr (std::is_same_v<Kind, ContentBlock::Header>) {
                    EXPECT_GE(kind.level, 1);
                    EXPECT_LE(kind.level, 6);
                    expectWellFormed(kind.text);
                } else if constexpr (requires { kind.text.runs(); }) {
                    expectWellFormed(kind.text);
                }
            },
            block.kind);
    }
}

TEST(MarkdownRobustness, RandomTextAlwaysParses) {
    const QList<AttachmentSnapshot> attachments = {
        {QUuid::createUuid(), QStringLiteral("x.jpg"), QStringLiteral("photo")},
        {QUuid::createUuid(), QStringLiteral("1"), QStringLiteral("video")},
    };
    RandomText random(20240611);
    InlineMarkdownParser inlineParser;
    for (int i = 0; i < 4000; ++i) {
        const QString text = random.next(i % 100 == 0 ? 20000 : 400);
        const auto blocks = ContentBlock::parseBlocks(text, attachments);
        ASSERT_TRUE(blocks.has_value());
        expectWellFormed(*blocks, attachments);
        // One parser object serves all the texts, so state left over from an earlier parse would
        // show up here.
        expectWellFormed(inlineParser.parse(text));
        // A failed ASSERT in a helper returns from that helper only, so the loop has to look for
        // failures itself to stop and report the text.
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "text: " << text.toStdString();
            return;
        }
    }
}

// Inputs that make naive parsers rescan the text again and again; each must finish in time
// linear in its length (a quadratic parser would not finish within the test time-out).
TEST(MarkdownRobustness, PathologicalInputsFinish) {
    // At this count a quadratic pass takes about 40 billion steps over even the shortest input,
    // against a few hundred thousand for a linear one.
    const qsizetype n = 200000;
    const QString inputs[] = {
        QString(n, u'[') + QString(n, u']'),
        QStringLiteral("*a").repeated(n),
        QStringLiteral("_a*").repeated(n),
        QStringLiteral("**a_").repeated(n),
        QStringLiteral("[a](").repeated(n),
        QStringLiteral("[a](b \"").repeated(n),
        QStringLiteral("[a](b '").repeated(n),
        QStringLiteral("[a](<b").repeated(n),
        QStringLiteral("[(").repeated(n),
        QStringLiteral("<a").repeated(n),
        QStringLiteral("<a@b").repeated(n),
        QStringLiteral("`a").repeated(n),
        QStringLiteral("~~a=").repeated(n),
        QStringLiteral("&#").repeated(n),
        QStringLiteral("<u>").repeated(n) + QStringLiteral("</u>").repeated(n),
        QStringLiteral("> q\n").repeated(n),
        QStringLiteral("a\n").repeated(n),
        QString(n, u' ') + QStringLiteral("- deep"),
        QString(n, u'#') + QStringLiteral(" x"),
        QString(n, u'1') + QStringLiteral(". x"),
    };
    for (const QString& input : inputs) {
        const auto blocks = ContentBlock::parseBlocks(input, {});
        ASSERT_TRUE(blocks.has_value());
        // With no attachments to match, a Photo block of any kind fails this check.
        expectWellFormed(*blocks, {});
    }

    // Backtick runs of every length, none with a partner.
    QString backticks;
    // A code span closes only at a backtick run of the same length. The lengths 1 to 399 each
    // occur once, so nothing may close and the text must come back unchanged.
    for (int length = 1; length < 400; ++length)
        backticks += QString(length, u'`') + u'a';
    InlineMarkdownParser parser;
    EXPECT_EQ(parser.parse(backticks).text(), backticks);
}

} // namespace
