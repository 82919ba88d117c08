#include "editor/PreviewDocumentLayout.h"
#include "editor/PreviewDocument.h"
#include "window/WidgetTestHelpers.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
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

// Qt's own layout of a preview document at a width, laid out completely.
std::unique_ptr<QTextDocument> buildWithQtsLayout(const QString& body, qreal width) {
    auto document = build(body);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    document->setPageSize(QSizeF(width, -1));
    document->documentLayout()->documentSize();
    return document;
}

std::vector<PreviewDocumentLayout::LineSpan> qtsLines(const QTextBlock& block) {
    std::vector<PreviewDocumentLayout::LineSpan> spans;
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        spans.push_back({line.textStart(), line.textLength(), line.rect().translated(layout->position())});
    }
    return spans;
}

void expectSameLines(const std::vector<PreviewDocumentLayout::LineSpan>& actual,
                     const std::vector<PreviewDocumentLayout::LineSpan>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i].start, expected[i].start) << "line " << i;
        ASSERT_EQ(actual[i].length, expected[i].length) << "line " << i;
        ASSERT_NEAR(actual[i].rect.top(), expected[i].rect.top(), 0.5) << "line " << i;
        ASSERT_NEAR(actual[i].rect.left(), expected[i].rect.left(), 0.5) << "line " << i;
    }
}

// One paragraph of about `length` characters with emphasis, code and links in it, and a text
// indent's worth of nothing: what a long journal paragraph holds.
QString longParagraph(int length) {
    QString paragraph;
    for (int i = 0; paragraph.size() < length; ++i) {
        paragraph += QStringLiteral("word after word in one long paragraph, ");
        if (i % 7 == 0)
            paragraph += QStringLiteral("**strong words** and *a little emphasis*, ");
        if (i % 11 == 0)
            paragraph += QStringLiteral("`some code` beside [a link](https://example.org/%1) ").arg(i);
        if (i % 13 == 0)
            paragraph += QStringLiteral(
                "aVeryLongWordWithoutAnySpaceThatMayHaveToBeBrokenAnywhereWhenTheLineIsNarrow ");
    }
    return paragraph + QStringLiteral("the end.");
}

// A paragraph too long for one slice is laid out a few lines at a time as well: its first lines
// come at once, its height grows as the rest follows, and it ends with the lines Qt's own layout
// gives the whole paragraph, every character on a line, the same positions under the same points.
TEST(PreviewDocumentLayout, ALongParagraphIsLaidOutInSlicesToQtsLines) {
    const QString paragraph = longParagraph(120000);
    auto document = buildLaidOut(paragraph, 700);
    auto* layout = qobject_cast<PreviewDocumentLayout*>(document->documentLayout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(document->blockCount(), 1);
    const QTextBlock block = document->begin();
    for (const qreal width : {300.0, 555.0}) {
        SCOPED_TRACE(width);
        document->setPageSize(QSizeF(width, -1));
        EXPECT_TRUE(layout->hasPendingLayout()) << "not laid out in one go";
        EXPECT_FALSE(layout->lineSpans(block).empty()) << "its first lines are there at once";
        const qreal partial = layout->documentSize().height();
        ASSERT_TRUE(waitUntil([&] { return !layout->hasPendingLayout(); }));
        EXPECT_GT(layout->documentSize().height(), partial);

        const auto qts = buildWithQtsLayout(paragraph, width);
        const auto expected = qtsLines(qts->begin());
        const auto actual = layout->lineSpans(block);
        expectSameLines(actual, expected);
        EXPECT_EQ(actual.back().start + actual.back().length, block.length() - 1)
            << "every character is on a line";
        const QRectF rect = layout->blockBoundingRect(block);
        const QRectF qtsRect = qts->documentLayout()->blockBoundingRect(qts->begin());
        EXPECT_NEAR(rect.top(), qtsRect.top(), 0.5);
        EXPECT_NEAR(rect.height(), qtsRect.height(), 1);
        EXPECT_NEAR(layout->documentSize().height(), qts->documentLayout()->documentSize().height(), 1);
        for (size_t i = 0; i < expected.size(); i += 97) {
            for (const QPointF point : {expected[i].rect.center(), expected[i].rect.topLeft() + QPointF(3, 3),
                                        expected[i].rect.topRight() + QPointF(-3, 3)}) {
                for (const auto accuracy : {Qt::FuzzyHit, Qt::ExactHit})
                    ASSERT_EQ(layout->hitTest(point, accuracy),
                              qts->documentLayout()->hitTest(point, accuracy))
                        << "line " << i;
            }
        }
        // The end of the text is found under the last line.
        EXPECT_EQ(layout->hitTest(actual.back().rect.bottomRight() - QPointF(1, 1), Qt::FuzzyHit),
                  block.position() + block.length() - 1);
    }
}

// Within one turn of the event loop, what drawing, hit tests and a block's rectangle lay out on
// demand shares the turn's budget with the slice: once it is spent they add no lines to a long
// paragraph part-way (each asking for its own budget kept the main thread for several in one
// paint), and the slices of the next turns go on with it to Qt's lines.
TEST(PreviewDocumentLayout, WorkAskedForInATurnSharesItsBudgetAndTheSlicesGoOn) {
    const QString paragraph = longParagraph(120000);
    auto document = buildLaidOut(paragraph, 700);
    auto* layout = qobject_cast<PreviewDocumentLayout*>(document->documentLayout());
    ASSERT_NE(layout, nullptr);
    const QTextBlock block = document->begin();
    layout->setTurnBudgetMs(0);
    const qreal width = 300;
    document->setPageSize(QSizeF(width, -1)); // the first slice: one step
    const size_t first = layout->lineSpans(block).size();
    ASSERT_GT(first, 0u);
    ASSERT_TRUE(layout->hasPendingLayout());

    layout->blockBoundingRect(block);
    layout->hitTest(QPointF(10, 3000), Qt::FuzzyHit);
    QImage image(int(width), 400, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, 2000, width, 400);
    layout->draw(&painter, context);
    EXPECT_EQ(layout->lineSpans(block).size(), first) << "nothing more in the same turn";

    ASSERT_TRUE(waitUntil([&] { return layout->lineSpans(block).size() > first; }));
    ASSERT_TRUE(waitUntil([&] { return !layout->hasPendingLayout(); }));
    expectSameLines(layout->lineSpans(block), qtsLines(buildWithQtsLayout(paragraph, width)->begin()));
}

// A long paragraph keeps its text from one width to the next; a change to its text (the same
// length, the breaks moved) is laid out with the new text, at this width and the next.
TEST(PreviewDocumentLayout, ALongParagraphChangedInPlaceIsLaidOutWithItsNewText) {
    const QString paragraph = longParagraph(60000);
    auto ours = buildLaidOut(paragraph, 700);
    auto* layout = qobject_cast<PreviewDocumentLayout*>(ours->documentLayout());
    ASSERT_NE(layout, nullptr);
    auto qts = buildWithQtsLayout(paragraph, 700);
    const QString joined = QString(400, QLatin1Char('j')); // no break inside: the lines change
    for (QTextDocument* document : {ours.get(), qts.get()}) {
        QTextCursor cursor(document);
        cursor.setPosition(20000);
        cursor.setPosition(20000 + int(joined.size()), QTextCursor::KeepAnchor);
        cursor.insertText(joined);
    }
    for (const qreal width : {700.0, 420.0}) {
        SCOPED_TRACE(width);
        ours->setPageSize(QSizeF(width, -1));
        qts->setPageSize(QSizeF(width, -1));
        qts->documentLayout()->documentSize();
        ASSERT_TRUE(waitUntil([&] { return !layout->hasPendingLayout(); }));
        expectSameLines(layout->lineSpans(ours->begin()), qtsLines(qts->begin()));
    }
}

// A long paragraph laid out in pieces draws as Qt's layout of the whole paragraph does, a
// selection across the pieces' seams included.
TEST(PreviewDocumentLayout, ALongParagraphDrawsAsOneWithItsSelection) {
    const QString paragraph = longParagraph(60000);
    const qreal width = 420;
    auto ours = buildLaidOut(paragraph, width);
    auto qts = buildWithQtsLayout(paragraph, width);
    const QTextBlock block = ours->begin();
    const int length = block.length() - 1;
    const auto draw = [&](QTextDocument& document, qreal top) {
        QImage image(int(width), 500, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, -top);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, top, width, image.height());
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(&document);
        selection.cursor.setPosition(length / 3);
        selection.cursor.setPosition(2 * length / 3, QTextCursor::KeepAnchor);
        selection.format.setBackground(Qt::blue);
        selection.format.setForeground(Qt::white);
        context.selections.append(selection);
        document.documentLayout()->draw(&painter, context);
        return image;
    };
    const qreal height = qts->documentLayout()->documentSize().height();
    for (const qreal top : {0.0, height / 3 - 250, height / 2, height - 500}) {
        SCOPED_TRACE(top);
        EXPECT_EQ(draw(*ours, top), draw(*qts, top));
    }
}

} // namespace

// A paragraph a slice laid out part-way is changed before the next slice. Typed into, typed into
// within an edit block while the slices run (Qt tells the layout of the change only once the edit
// ends), or split in two, it is laid out again from its new text, to Qt's lines; nothing goes on
// from what the change replaced.
TEST(PreviewDocumentLayout, AParagraphChangedPartWayIsLaidOutAgain) {
    enum class Change { typedInto, typedIntoWhileTheSlicesRun, split };
    for (const Change change : {Change::typedInto, Change::typedIntoWhileTheSlicesRun, Change::split}) {
        SCOPED_TRACE(int(change));
        // Many steps long.
        const QString paragraph = longParagraph(60000);
        auto ours = buildLaidOut(paragraph, 700);
        auto* layout = qobject_cast<PreviewDocumentLayout*>(ours->documentLayout());
        ASSERT_NE(layout, nullptr);
        auto qts = buildWithQtsLayout(paragraph, 300);
        layout->setTurnBudgetMs(0);
        ours->setPageSize(QSizeF(300, -1)); // the first slice: one piece
        ASSERT_TRUE(layout->hasPendingLayout());
        ASSERT_FALSE(layout->lineSpans(ours->begin()).empty());

        for (QTextDocument* document : {ours.get(), qts.get()}) {
            QTextCursor cursor(document);
            cursor.setPosition(5000);
            switch (change) {
            case Change::typedInto:
                cursor.insertText(QStringLiteral("typed "));
                break;
            case Change::typedIntoWhileTheSlicesRun:
                cursor.beginEditBlock();
                cursor.insertText(QStringLiteral("typed "));
                if (document == ours.get()) {
                    // Slices run before the edit block ends.
                    QSignalSpy slices(layout, &QAbstractTextDocumentLayout::update);
                    ASSERT_TRUE(waitUntil([&] { return slices.count() >= 3; }));
                }
                cursor.insertText(QStringLiteral("more "));
                cursor.endEditBlock();
                break;
            case Change::split:
                cursor.insertText(QStringLiteral("\n"));
                break;
            }
        }
        ASSERT_TRUE(waitUntil([&] { return !layout->hasPendingLayout(); }));
        qts->documentLayout()->documentSize();
        QTextBlock qtsBlock = qts->begin();
        for (QTextBlock block = ours->begin(); block.isValid();
             block = block.next(), qtsBlock = qtsBlock.next())
            expectSameLines(layout->lineSpans(block), qtsLines(qtsBlock));
    }
}
