#include "editor/AsyncBlockRenderer.h"
#include "editor/PreviewDocument.h"
#include "editor/PreviewDocumentLayout.h"
#include "store/LocalMediaManager.h"
#include "support/StoreFixture.h"
#include "ui/EditorStyle.h"
#include "window/WidgetTestHelpers.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

using namespace WidgetTestHelpers;

namespace {

QList<ContentBlock> parse(const QString& body, const QList<AttachmentSnapshot>& attachments = {}) {
    return ContentBlock::parseBlocks(body, attachments).value_or(QList<ContentBlock>());
}

class AsyncBlockRendererTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        renderer = std::make_unique<AsyncBlockRenderer>();
        renderer->resize(600, 700);
        renderer->setLinkOpener([this](const QUrl& url) { opened << url; });
        renderer->show();
    }
    void TearDown() override {
        renderer.reset();
        settle();
        StoreFixture::TearDown();
    }
    void render(const QList<ContentBlock>& blocks,
                std::vector<std::shared_ptr<Attachment>> attachments = {}) {
        renderer->setBlocks(blocks, std::move(attachments));
        ASSERT_TRUE(waitUntil([&] { return !renderer->isBuilding(); }));
        QApplication::processEvents();
    }
    std::vector<PreviewDocument::Decoration> decorations() const {
        std::vector<PreviewDocument::Decoration> result;
        for (QTextBlock block = renderer->document()->begin(); block.isValid(); block = block.next())
            result.push_back(PreviewDocument::decorationOf(block));
        return result;
    }
    // Clicks the middle of the first occurrence of `text`.
    void clickText(const QString& text) {
        const int position = renderer->document()->toPlainText().indexOf(text);
        ASSERT_GE(position, 0);
        QTextCursor cursor(renderer->document());
        cursor.setPosition(position + 1);
        const QPoint point = renderer->cursorRect(cursor).center();
        QTest::mouseClick(renderer->viewport(), Qt::LeftButton, {}, point);
    }

    std::unique_ptr<AsyncBlockRenderer> renderer;
    QList<QUrl> opened;
};

TEST_F(AsyncBlockRendererTest, EveryBlockKindHasItsPlace) {
    render(parse(
        QStringLiteral("Para *em* **strong**\n\n> quoted\n\n```\n**not bold** _x_ `y`\n```\n\n### Head\n\n"
                       "- bullet\n   - nested\n\n1000. thousand\n\n- [x] done\n- [ ] open\n\n---\n")));
    using D = PreviewDocument::Decoration;
    EXPECT_EQ(decorations(), (std::vector<D>{D::none, D::quote, D::codeBlock, D::none, D::bullet, D::bullet,
                                             D::number, D::task, D::task, D::divider}));
    QTextDocument* document = renderer->document();
    // Code is shown verbatim; headers are bold at the level's size; markers are the preview's.
    EXPECT_TRUE(document->toPlainText().contains(QStringLiteral("**not bold** _x_ `y`")));
    QTextBlock block = document->findBlockByNumber(3);
    EXPECT_EQ(block.text(), QStringLiteral("Head"));
    EXPECT_EQ(block.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    const QTextBlockFormat nested = document->findBlockByNumber(5).blockFormat();
    EXPECT_DOUBLE_EQ(nested.doubleProperty(PreviewDocument::markerIndentProperty), 16);
    EXPECT_EQ(
        document->findBlockByNumber(6).blockFormat().stringProperty(PreviewDocument::markerTextProperty),
        QStringLiteral("1000."));
    EXPECT_GT(
        document->findBlockByNumber(6).blockFormat().doubleProperty(PreviewDocument::markerWidthProperty),
        20);
    EXPECT_TRUE(
        document->findBlockByNumber(7).blockFormat().boolProperty(PreviewDocument::isCheckedProperty));
    EXPECT_TRUE(document->findBlockByNumber(7).begin().fragment().charFormat().fontStrikeOut());
    // The first paragraph's styles.
    block = document->findBlockByNumber(0);
    bool sawItalic = false, sawBold = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        sawItalic |= it.fragment().charFormat().fontItalic() && it.fragment().text() == QStringLiteral("em");
        sawBold |= it.fragment().charFormat().fontWeight() == QFont::Bold &&
                   it.fragment().text() == QStringLiteral("strong");
    }
    EXPECT_TRUE(sawItalic);
    EXPECT_TRUE(sawBold);
}

// A quote is muted but readable: at least 4.5:1 against the background it is shown on, on the
// light palette and on a dark one, and still lighter (or darker) than the body text.
TEST_F(AsyncBlockRendererTest, QuoteTextIsReadableOnLightAndDarkPalettes) {
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Window, QColor(0x25, 0x25, 0x25));
    dark.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::PlaceholderText, QColor(0xF0, 0xF0, 0xF0, 110));
    // On the detail column, as the window shows it: a host that fills its background.
    QWidget host;
    host.setAutoFillBackground(true);
    host.setBackgroundRole(QPalette::Base);
    host.resize(600, 700);
    host.show();
    struct RestorePalette {
        QPalette palette;
        ~RestorePalette() { QApplication::setPalette(palette); }
    } restorePalette{light};
    struct GiveBack {
        std::unique_ptr<AsyncBlockRenderer>& renderer;
        ~GiveBack() {
            if (renderer)
                renderer->setParent(nullptr); // the fixture owns it
        }
    } giveBack{renderer};
    for (const QPalette& palette : {light, dark}) {
        // The program as started on a light desktop, and on one in dark mode.
        renderer.reset();
        QApplication::setPalette(palette);
        settle();
        renderer = std::make_unique<AsyncBlockRenderer>();
        renderer->setParent(&host);
        renderer->resize(600, 700);
        renderer->show();
        render(parse(&palette == &light ? QStringLiteral("Body text\n\n> quoted words")
                                        : QStringLiteral("Dark body\n\n> quoted words")));
        const QTextBlock quote = renderer->document()->findBlockByNumber(1);
        ASSERT_EQ(PreviewDocument::decorationOf(quote), PreviewDocument::Decoration::quote);
        const QColor background = palette.color(QPalette::Base);
        // What reaches the screen: the text's colour laid over the background.
        const QColor ink = quote.begin().fragment().charFormat().foreground().color();
        const auto over = [&](qreal a, qreal b) { return a * ink.alphaF() + b * (1 - ink.alphaF()); };
        const QColor shown = QColor::fromRgbF(float(over(ink.redF(), background.redF())),
                                              float(over(ink.greenF(), background.greenF())),
                                              float(over(ink.blueF(), background.blueF())));
        EXPECT_GE(EditorStyle::contrastRatio(shown, background), 4.5) << shown.name().toStdString();
        EXPECT_LT(EditorStyle::contrastRatio(shown, background),
                  EditorStyle::contrastRatio(palette.color(QPalette::Text), background));
    }
}

TEST_F(AsyncBlockRendererTest, MarkupInABodyIsShownAsText) {
    render(parse(QStringLiteral("<b>not bold</b> <img src=\"file:///etc/passwd\"> &amp;")));
    EXPECT_EQ(renderer->document()->toPlainText(),
              QStringLiteral("<b>not bold</b> <img src=\"file:///etc/passwd\"> &"));
}

TEST_F(AsyncBlockRendererTest, OnlyWebAndMailLinksOpen) {
    render(parse(
        QStringLiteral("[local](file:///etc/passwd) [custom](quillnest-x:run) [web](https://example.org/a) "
                       "[mail](mailto:me@example.org)")));
    clickText(QStringLiteral("local"));
    clickText(QStringLiteral("custom"));
    EXPECT_TRUE(opened.isEmpty());
    clickText(QStringLiteral("web"));
    clickText(QStringLiteral("mail"));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/a")),
                                   QUrl(QStringLiteral("mailto:me@example.org"))}));
    const struct {
        const char* url;
        bool openable;
    } cases[] = {{"http://a.b", true},           {"HTTPS://a.b/x", true},
                 {"mailto:x@y.z", true},         {"file:///x", false},
                 {"javascript:alert(1)", false}, {"http:///nohost", false},
                 {"relative/path", false},       {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(AsyncBlockRenderer::isOpenableLink(QUrl(QString::fromUtf8(c.url))), c.openable) << c.url;
}

// Hovering a link shows its target as written: a target holding markup (a synced one, say) is
// neither formatted nor made to load a file.
TEST_F(AsyncBlockRendererTest, LinkTooltipsShowTheirTargetAsWritten) {
    const QString targets[] = {QStringLiteral("https://example.org/<b>bold</b>"),
                               QStringLiteral("https://example.org/<img/src=/etc/hosts>"),
                               QStringLiteral("https://example.org/?a=1&amp;b=2")};
    QString body;
    for (int i = 0; i < 3; ++i)
        body += QStringLiteral("[link%1](%2) ").arg(i).arg(targets[i]);
    render(parse(body));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int position = renderer->document()->toPlainText().indexOf(QStringLiteral("link%1").arg(i));
        ASSERT_GE(position, 0);
        QTextCursor cursor(renderer->document());
        cursor.setPosition(position + 2);
        const QString target = cursor.charFormat().anchorHref();
        ASSERT_FALSE(target.isEmpty());
        EXPECT_TRUE(target.contains(QLatin1Char('<')) || target.contains(QLatin1Char('&')));
        const QPoint point = renderer->cursorRect(cursor).center();
        QHelpEvent hover(QEvent::ToolTip, point, renderer->viewport()->mapToGlobal(point));
        QApplication::sendEvent(renderer->viewport(), &hover);
        ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }));
        // What the tooltip shows, read as Qt reads it.
        const QString tip = QToolTip::text();
        QTextDocument shown;
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        EXPECT_EQ(shown.toPlainText(), target) << tip.toStdString();
        for (QTextBlock block = shown.begin(); block.isValid(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                EXPECT_FALSE(fragment.fragment().charFormat().isImageFormat());
        QToolTip::hideText();
    }
}

TEST_F(AsyncBlockRendererTest, MediaBlocksShowTheirAttachmentOrNothing) {
    auto entry = addEntry(addJournal(), QStringLiteral("T"));
    auto photo = addAttachment(entry, QStringLiteral("pic.png"));
    LocalMediaManager::shared().ensureDirectory();
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(*LocalMediaManager::shared().mediaFilePath(QStringLiteral("pic.png"))));
    // A record with another id but the same file name still shows.
    const QList<AttachmentSnapshot> snapshots{
        {QUuid::createUuid(), QStringLiteral("pic.png"), QStringLiteral("photo")},
        {QUuid::createUuid(), QStringLiteral("gone.png"), QStringLiteral("photo")}};
    const auto blocks =
        parse(QStringLiteral("before\n\n![](photo:pic.png)\n\n![](photo:gone.png)\n\nafter"), snapshots);
    std::vector<std::shared_ptr<Attachment>> selected;
    renderer->onSelectAttachment = [&](const std::shared_ptr<Attachment>& a) { selected.push_back(a); };
    render(blocks, {photo});
    using D = PreviewDocument::Decoration;
    EXPECT_EQ(decorations(), (std::vector<D>{D::none, D::media, D::none})); // the missing one takes no place
    ASSERT_TRUE(waitUntil([&] { return renderer->tiles().size() == 1; }));
    auto* tile = qobject_cast<PlainImageTile*>(renderer->tiles().front());
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tile->hasImage(); }));
    EXPECT_TRUE(waitUntil([&] { return tile->height() == 366; })) // 400 × 300 fitted into 488 wide
        << tile->height();
    EXPECT_TRUE(tile->isVisible());
    // Text after the tile starts below it.
    const QRect after = renderer->blockRect(renderer->document()->lastBlock());
    EXPECT_GE(after.top(), tile->geometry().bottom());
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected.front(), photo);
}

TEST_F(AsyncBlockRendererTest, NewestBlocksWinAndTheScrollKeyResetsThePosition) {
    QString tall;
    for (int i = 0; i < 300; ++i)
        tall += QStringLiteral("line %1\n\n").arg(i);
    renderer->setScrollKey(QStringLiteral("A-0"));
    render(parse(tall));
    renderer->verticalScrollBar()->setValue(400);
    // Same key: a new document keeps the position.
    renderer->setBlocks(parse(QStringLiteral("stale")), {});
    render(parse(tall + QStringLiteral("more")));
    EXPECT_TRUE(renderer->document()->toPlainText().endsWith(QStringLiteral("more")));
    EXPECT_EQ(renderer->verticalScrollBar()->value(), 400);
    renderer->setScrollKey(QStringLiteral("B-0"));
    render(parse(tall));
    EXPECT_EQ(renderer->verticalScrollBar()->value(), 0);
}

// A paragraph long enough to be laid out in pieces (the preview's own layout does that) with links
// in it: going through its links with Tab shows each one where it is, and drawing a long list
// item puts its marker beside its first line.
TEST_F(AsyncBlockRendererTest, ALongParagraphShowsItsLinksAndItsMarkerWhereTheyAre) {
    QString body = QStringLiteral("- ");
    while (body.size() < 40000)
        body += QStringLiteral("word after word in one long paragraph, ");
    body += QStringLiteral("[the first link](https://example.org/1) ");
    while (body.size() < 70000)
        body += QStringLiteral("and more words after the link, ");
    body += QStringLiteral("[the second link](https://example.org/2) the end.");
    render(parse(body));
    auto* layout = qobject_cast<PreviewDocumentLayout*>(renderer->document()->documentLayout());
    ASSERT_NE(layout, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !layout->hasPendingLayout(); }));
    const QTextBlock block = renderer->document()->begin();
    ASSERT_EQ(PreviewDocument::decorationOf(block), PreviewDocument::bullet);

    const QTextLine first = layout->firstLine(block);
    ASSERT_TRUE(first.isValid());
    EXPECT_NEAR(first.y(), 0, 1) << "the first line is at the block's top, where the marker is drawn";

    renderer->activateWindow();
    renderer->setFocus();
    for (const QString& link : {QStringLiteral("the first link"), QStringLiteral("the second link")}) {
        SCOPED_TRACE(link.toStdString());
        QTest::keyClick(renderer.get(), Qt::Key_Tab);
        QApplication::processEvents();
        const QTextCursor cursor = renderer->textCursor();
        ASSERT_EQ(cursor.selectedText(), link);
        const int offset = cursor.selectionStart() - block.position();
        QRectF line;
        for (const auto& span : layout->lineSpans(block)) {
            if (offset >= span.start && offset < span.start + span.length)
                line = span.rect;
        }
        ASSERT_TRUE(line.isValid());
        const QRectF shown(0, renderer->verticalScrollBar()->value(), renderer->viewport()->width(),
                           renderer->viewport()->height());
        EXPECT_TRUE(shown.contains(line)) << "line at " << line.top() << ", view from " << shown.top();
    }
}

} // namespace

namespace {

// A paragraph of about `length` characters with emphasis, code and links in it.
QString paragraphOf(int length, const QString& word = QStringLiteral("word")) {
    QString paragraph;
    for (int i = 0; paragraph.size() < length; ++i) {
        paragraph += word + QStringLiteral(" after ") + word + QStringLiteral(" in one paragraph, ");
        if (i % 7 == 0)
            paragraph += QStringLiteral("**strong words** and *a little emphasis*, ");
        if (i % 11 == 0)
            paragraph += QStringLiteral("`some code` beside [a link](https://example.org/%1) ").arg(i);
    }
    return paragraph + QStringLiteral("the end.");
}

// Every block of the preview's document with the lines its own layout gave it, against Qt's
// layout of a copy of the document at the same page, font and wrap.
void expectQtsLines(QTextDocument& document) {
    auto* layout = qobject_cast<PreviewDocumentLayout*>(document.documentLayout());
    ASSERT_NE(layout, nullptr);
    std::unique_ptr<QTextDocument> qts(document.clone());
    qts->setDefaultFont(document.defaultFont());
    qts->setDefaultTextOption(document.defaultTextOption());
    qts->setDocumentMargin(document.documentMargin());
    qts->setPageSize(document.pageSize());
    qts->documentLayout()->documentSize();
    QTextBlock qtsBlock = qts->begin();
    for (QTextBlock block = document.begin(); block.isValid();
         block = block.next(), qtsBlock = qtsBlock.next()) {
        SCOPED_TRACE(block.blockNumber());
        const auto actual = layout->lineSpans(block);
        const QTextLayout* lines = qtsBlock.layout();
        ASSERT_EQ(int(actual.size()), lines->lineCount());
        for (int i = 0; i < lines->lineCount(); ++i) {
            ASSERT_EQ(actual[size_t(i)].start, lines->lineAt(i).textStart()) << "line " << i;
            ASSERT_EQ(actual[size_t(i)].length, lines->lineAt(i).textLength()) << "line " << i;
        }
    }
}

// Whatever happens between two steps of the preview's layout, the next step goes on from what the
// layout itself holds: the text typed into (also within an edit that stays open across turns, and
// restyled in it), split or joined, its width, its font, a paint of what is half laid out, hit
// tests and block rectangles, a tile's room measured again, or a new document from the worker.
// Every turn takes one step (no budget), and one of these comes between every two; the preview
// ends with the lines Qt's own layout gives what it shows then. (A layout left open across turns
// was dropped by Qt meanwhile: a paint frees a short block's shaped text, a restyle any block's.)
TEST_F(AsyncBlockRendererTest, EveryLayoutStepGoesOnFromItsOwnStateWhateverCameBetween) {
    const QString rightToLeft = QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ");
    QString embedded; // explicit embeddings reach across any piece of the paragraph
    while (embedded.size() < 20000)
        embedded += QStringLiteral("left to right \u202B") + rightToLeft + QStringLiteral("\u202C then on ");
    const QStringList bodies = {
        paragraphOf(600) + QStringLiteral("\n\n> ") + paragraphOf(900) + QStringLiteral("\n\n") +
            paragraphOf(3000) + QStringLiteral("\n\n- ") + paragraphOf(10000) + QStringLiteral("\n\n```\n") +
            paragraphOf(500) + QStringLiteral("\n```\n\n") + embedded + QStringLiteral("\n\n") +
            paragraphOf(40000) + QStringLiteral("\n\n### ") + paragraphOf(300) + QStringLiteral("\n\n") +
            rightToLeft.repeated(400),
        paragraphOf(2000, QStringLiteral("other")) + QStringLiteral("\n\n") +
            paragraphOf(30000, QStringLiteral("other")) + QStringLiteral("\n\n1. ") +
            paragraphOf(5000, QStringLiteral("other")),
    };
    int installs = 0;
    const auto layout = [&] {
        return qobject_cast<PreviewDocumentLayout*>(renderer->document()->documentLayout());
    };
    int steps = 0;
    QMetaObject::Connection counting;
    const auto follow = [&] {
        // One step a turn, each counted.
        layout()->setTurnBudgetMs(0);
        QObject::disconnect(counting);
        counting = QObject::connect(layout(), &QAbstractTextDocumentLayout::update, [&steps] { ++steps; });
    };
    QObject::connect(renderer.get(), &AsyncBlockRenderer::documentInstalled, [&] {
        ++installs;
        follow();
    });
    render(parse(bodies.front()));
    ASSERT_EQ(installs, 1);

    // A block of the document chosen by the round, and text put in its middle.
    const auto blockFor = [&](int round) {
        QTextDocument* document = renderer->document();
        return document->findBlockByNumber(round % document->blockCount());
    };
    const auto typeInMiddle = [&](int round, const QString& text) {
        QTextCursor cursor(renderer->document());
        const QTextBlock block = blockFor(round);
        cursor.setPosition(block.position() + block.length() / 2);
        cursor.insertText(text);
    };
    std::unique_ptr<QTextCursor> openEdit;
    using Change = std::function<void(int round)>;
    const std::vector<std::pair<const char*, Change>> changes = {
        {"typed into", [&](int round) { typeInMiddle(round, QStringLiteral("typed ")); }},
        {"drawn", [&](int) { renderer->viewport()->repaint(); }},
        {"an edit opened, typed into and restyled",
         [&](int round) {
             if (openEdit)
                 return;
             openEdit = std::make_unique<QTextCursor>(renderer->document());
             openEdit->beginEditBlock();
             const QTextBlock block = blockFor(round + 1);
             openEdit->setPosition(block.position() + block.length() / 3);
             openEdit->insertText(QStringLiteral("within an edit "));
             openEdit->setPosition(block.position() + 1);
             openEdit->setPosition(block.position() + block.length() - 2, QTextCursor::KeepAnchor);
             QTextCharFormat bold;
             bold.setFontWeight(QFont::Bold);
             openEdit->mergeCharFormat(bold);
         }},
        {"narrower", [&](int) { renderer->resize(420, renderer->height()); }},
        {"hit and measured",
         [&](int) {
             for (const QPoint point : {QPoint(5, 5), QPoint(200, 300), QPoint(400, 690)})
                 renderer->cursorForPosition(point);
             for (QTextBlock block = renderer->document()->begin(); block.isValid(); block = block.next())
                 renderer->blockRect(block);
             renderer->document()->documentLayout()->documentSize();
         }},
        {"another font",
         [&](int round) {
             QFont font = renderer->font();
             font.setPointSizeF(round % 2 ? 11 : 14);
             renderer->setFont(font);
         }},
        {"drawn again", [&](int) { renderer->viewport()->repaint(); }},
        {"split", [&](int round) { typeInMiddle(round, QStringLiteral("\n")); }},
        {"the open edit ended",
         [&](int) {
             if (openEdit)
                 openEdit->endEditBlock();
             openEdit.reset();
         }},
        {"wider", [&](int) { renderer->resize(640, renderer->height()); }},
        {"a tile's room measured again",
         [&](int round) {
             const QTextBlock block = blockFor(round);
             renderer->document()->markContentsDirty(block.position(), block.length());
         }},
        {"joined",
         [&](int round) {
             const QTextBlock block = blockFor(round);
             if (!block.next().isValid())
                 return;
             QTextCursor cursor(renderer->document());
             cursor.setPosition(block.position() + block.length() - 1);
             cursor.deleteChar();
         }},
        {"another document",
         [&](int round) {
             // The one in view goes on meanwhile, until the new one is installed.
             const int before = installs;
             renderer->setBlocks(parse(bodies.at(round % 2)), {});
             ASSERT_TRUE(waitUntil([&] { return installs > before; }));
         }},
    };

    // Each change comes twice, each time between two steps; a turn whose work has run out gets
    // some by a new width.
    const int rounds = int(changes.size()) * 2;
    for (int round = 0; round < rounds; ++round) {
        const auto& [name, change] = changes[size_t(round) % changes.size()];
        SCOPED_TRACE(name);
        if (!layout()->hasPendingLayout() && !renderer->isBuilding())
            renderer->resize(round % 2 ? 500 : 560, renderer->height());
        // One pass of the event loop at a time, until a step has been taken.
        const int before = steps;
        QElapsedTimer patience;
        patience.start();
        while (steps == before && (layout()->hasPendingLayout() || renderer->isBuilding()) &&
               patience.elapsed() < EventLoopWait::patienceMs)
            QCoreApplication::processEvents();
        ASSERT_TRUE(steps > before || !layout()->hasPendingLayout());
        change(round);
    }
    ASSERT_EQ(openEdit, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !renderer->isBuilding() && !layout()->hasPendingLayout(); }));
    EXPECT_EQ(installs, 3);
    expectQtsLines(*renderer->document());
}

} // namespace
