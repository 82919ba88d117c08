#include "editor/PreviewDocumentLayout.h"
#include "editor/PreviewDocument.h"
#include "window/WidgetTestHelpers.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>

using namespace WidgetTestHelpers;

namespace {

const QString everyKind = QStringLiteral(
    "# A header that is long enough to wrap onto a second line at the width of the page\n\n"
    "Para *em* **strong** `code` ==mark== and a [link](https://example.org) in a paragraph that goes on "
    "and on so that it wraps more than once across the narrow page of this test.\n\n"
    "> A quote that also wraps, because it says quite a lot more than fits on one line.\n\n"
    "```\nlet code = \"verbatim\"\n    indented line\n```\n\n"
    "### Small header\n\n"
    "- bullet\n   - nested bullet with enough words to wrap at least once here\n\n"
    "1000. thousand\n\n- [x] done\n- [ ] open\n\n---\n\nLast paragraph.\n");

std::unique_ptr<QTextDocument> build(const QString& body) {
    const auto blocks = ContentBlock::parseBlocks(body, {}).value_or(QList<ContentBlock>());
    return PreviewDocument::build(blocks, {}, PreviewStyle::standard(QApplication::palette()));
}

std::unique_ptr<QTextDocument> buildLaidOut(const QString& body, qreal width) {
    auto document = build(body);
    PreviewDocument::layOut(*document, {width, width, 100000}, QTextOption::WrapAtWordBoundaryOrAnywhere,
                            PreviewStyle().photoHeight);
    return document;
}

std::vector<QRectF> blockRects(const QTextDocument& document) {
    std::vector<QRectF> rects;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        rects.push_back(document.documentLayout()->blockBoundingRect(block));
    return rects;
}

// The preview's own layout places every block where Qt's document layout would, so the preview
// looks as it did, and finds the same positions under the same points.
TEST(PreviewDocumentLayout, PlacesBlocksAndHitsPositionsAsQtsLayout) {
    for (const qreal width : {260.0, 700.0}) {
        SCOPED_TRACE(width);
        auto ours = buildLaidOut(everyKind, width);
        ASSERT_NE(qobject_cast<PreviewDocumentLayout*>(ours->documentLayout()), nullptr);
        auto qts = build(everyKind);
        QTextOption option = qts->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        qts->setDefaultTextOption(option);
        qts->setPageSize(QSizeF(width, -1));
        const QSizeF qtsSize = qts->documentLayout()->documentSize(); // lays it out completely

        const std::vector<QRectF> expected = blockRects(*qts);
        const std::vector<QRectF> actual = blockRects(*ours);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(actual[i].left(), expected[i].left(), 0.5);
            EXPECT_NEAR(actual[i].top(), expected[i].top(), 1);
            EXPECT_NEAR(actual[i].height(), expected[i].height(), 1);
        }
        EXPECT_NEAR(ours->documentLayout()->documentSize().height(), qtsSize.height(), 1);
        EXPECT_EQ(ours->documentLayout()->documentSize().width(), width);

        // A point inside each line of each block with text, and points outside any text.
        for (QTextBlock block = qts->begin(); block.isValid(); block = block.next()) {
            if (block.text().isEmpty())
                continue; // a divider: a click there may go to either side
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const QPointF point = layout->position() + line.rect().center();
                for (const auto accuracy : {Qt::FuzzyHit, Qt::ExactHit})
                    EXPECT_EQ(ours->documentLayout()->hitTest(point, accuracy),
                              qts->documentLayout()->hitTest(point, accuracy))
                        << block.text().toStdString() << " line " << i;
            }
        }
        EXPECT_EQ(ours->documentLayout()->hitTest(QPointF(width - 1, 1), Qt::ExactHit), -1);
        EXPECT_EQ(ours->documentLayout()->hitTest(QPointF(width - 5, 1e6), Qt::FuzzyHit),
                  ours->lastBlock().position() + ours->lastBlock().length() - 1);
    }
}

// The view setting the width the document was laid out at costs nothing; a new width is laid
// out on the main thread a slice at a time and ends where a fresh layout at that width does.
TEST(PreviewDocumentLayout, NewWidthIsLaidOutInSlicesToTheSameResult) {
    QString body;
    for (int i = 0; i < 200; ++i)
        body += everyKind;
    auto document = buildLaidOut(body, 700);
    auto* layout = qobject_cast<PreviewDocumentLayout*>(document->documentLayout());
    ASSERT_NE(layout, nullptr);
    EXPECT_FALSE(layout->hasPendingLayout());
    const std::vector<QRectF> wide = blockRects(*document);

    document->setPageSize(QSizeF(700, -1));
    EXPECT_FALSE(layout->hasPendingLayout());
    EXPECT_EQ(blockRects(*document), wide);

    int sizeChanges = 0;
    QObject::connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, [&] { ++sizeChanges; });
    document->setPageSize(QSizeF(300, -1));
    EXPECT_TRUE(layout->hasPendingLayout()); // the rest comes between events
    ASSERT_TRUE(waitUntil([&] { return !layout->hasPendingLayout(); }));
    QApplication::processEvents();
    EXPECT_GE(sizeChanges, 1);
    EXPECT_EQ(blockRects(*document), blockRects(*buildLaidOut(body, 300)));
    EXPECT_GT(layout->documentSize().height(), wide.back().bottom());
}

// A paragraph too long for one slice is laid out a few lines at a time as well: its first lines
// come at once, its height grows as the rest follows, and it ends as a fresh layout at that width
// does, with every character on a line.
TEST(PreviewDocumentLayout, ALongParagraphIsLaidOutInSlicesToTheSameResult) {
    QString paragraph;
    while (paragraph.size() < 300000)
        paragraph += QStringLiteral("word after word in one long paragraph, ");
    paragraph += QStringLiteral("the end.");
    auto document = buildLaidOut(paragraph, 700);
    auto* layout = qobject_cast<PreviewDocumentLayout*>(document->documentLayout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(document->blockCount(), 1);
    const QTextBlock block = document->begin();

    document->setPageSize(QSizeF(300, -1));
    EXPECT_TRUE(layout->hasPendingLayout()) << "not laid out in one go";
    EXPECT_GT(block.layout()->lineCount(), 0) << "its first lines are there at once";
    const qreal partial = layout->documentSize().height();
    ASSERT_TRUE(waitUntil([&] { return !layout->hasPendingLayout(); }, 30000));
    EXPECT_GT(layout->documentSize().height(), partial);

    const auto fresh = buildLaidOut(paragraph, 300);
    EXPECT_EQ(blockRects(*document), blockRects(*fresh));
    EXPECT_EQ(block.layout()->lineCount(), fresh->begin().layout()->lineCount());
    const QTextLine last = block.layout()->lineAt(block.layout()->lineCount() - 1);
    EXPECT_EQ(last.textStart() + last.textLength(), block.length() - 1) << "every character is on a line";
    // The end of the text is found under the last line.
    const QPointF end = block.layout()->position() + last.rect().bottomRight() - QPointF(1, 1);
    EXPECT_EQ(layout->hitTest(end, Qt::FuzzyHit), block.position() + block.length() - 1);
}

} // namespace
