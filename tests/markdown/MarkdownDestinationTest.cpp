/*
 * Writes attachment names as Markdown link targets and reads them back. A plain name must come out
 * unchanged, while one that would end the link early goes inside angle brackets. For each odd name
 * the one written target is then handed to read(), the inline parser, the block parser and the
 * snippet maker, so a disagreement between them about where the target ends fails here.
 */
#include "platform/MarkdownDestination.h"
#include "markdown/ContentBlock.h"
#include "markdown/InlineMarkdownParser.h"
#include "markdown/PreviewSnippet.h"

#include <gtest/gtest.h>

namespace {

// File names a media link must carry whole: blanks, parentheses, angle brackets, backslashes.
const char* const oddNames[] = {"we)ird (1).jpeg",   "holiday (2).mov", "a b.pdf", "x(.png",        "<x>.jpg",
                                "back\\slash).jpeg", "a\\(b.jpg",       "end\\",   "tab\there.jpg", "((.jpg"};

TEST(MarkdownDestination, OrdinaryNamesAreWrittenAsTheyAre) {
    // The last name holds $1, \1 and $&, which a regular-expression replacement could expand; it
    // must come through literally.
    for (const char* name :
         {"ABC.jpeg", "photo:1A2B.jpg", "3F2504E0-4F89-11D3-9A0C-0305E82C3301.mov", "cash$1\\1$&.png"})
        EXPECT_EQ(MarkdownDestination::written(QString::fromUtf8(name)), QString::fromUtf8(name));
    EXPECT_EQ(MarkdownDestination::written(QStringLiteral("we)ird (1).jpeg")),
              QStringLiteral("<we)ird (1).jpeg>"));
}

// What the user sees of a link to an odd name: the Markdown reader takes its target back whole,
// the preview shows the attachment, and the entry list's snippet loses the whole link.
TEST(MarkdownDestination, OddNamesReadBackWholeEverywhere) {
    // This is the text built at the end of the loop with nothing between its blank lines, so
    // equality means the link left no trace, not even a stray bracket.
    const QString snippetWithout = makePreviewSnippet(QStringLiteral("Before\n\n\n\nAfter"));
    for (const char* raw : oddNames) {
        const QString name = QString::fromUtf8(raw);
        const QString target = MarkdownDestination::written(name);
        EXPECT_EQ(MarkdownDestination::read(target), name) << raw;

        InlineMarkdownParser parser;
        const AttributedText link =
            parser.parse(QStringLiteral("[Video](") + target + QStringLiteral(") after"));
        EXPECT_EQ(link.text(), QStringLiteral("Video after")) << raw;
        ASSERT_FALSE(link.runs().empty()) << raw;
        EXPECT_EQ(link.link(link.runs().front()), name) << raw;

        const QUuid id = QUuid::createUuid();
        // The list holds the name as it was before writing, so a Photo with this id shows that the
        // target was decoded before the lookup.
        const auto blocks = ContentBlock::parseBlocks(QStringLiteral("![](") + target + QStringLiteral(")"),
                                                      {{id, name, QStringLiteral("photo")}});
        ASSERT_TRUE(blocks && blocks->size() == 1) << raw;
        const auto* photo = std::get_if<ContentBlock::Photo>(&blocks->front().kind);
        ASSERT_TRUE(photo) << raw;
        EXPECT_EQ(photo->attachment.id, id);

        for (const QString& form : {QStringLiteral("![](") + target + QLatin1Char(')'),
                                    QStringLiteral("[Video](") + target + QLatin1Char(')')}) {
            EXPECT_EQ(makePreviewSnippet(QStringLiteral("Before\n\n") + form + QStringLiteral("\n\nAfter")),
                      snippetWithout)
                << form.toStdString();
        }
    }
}

} // namespace
