#include "editor/AsyncBlockRenderer.h"
#include "editor/PreviewDocument.h"
#include "editor/PreviewDocumentLayout.h"
#include "store/LocalMediaManager.h"
#include "support/StoreFixture.h"
#include "ui/EditorStyle.h"
#include "window/WidgetTestHelpers.h"

#include <QAbstractTextDocumentLayout>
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
