/*
 * Runs the Markdown toolbar's commands against an editor and a draft state that are wired
 * together. Text set on the state reaches the editor through the textDraftChanged signal; a test
 * then selects a range, triggers a menu item or button, and reads the outcome from the draft, the
 * editor or both. The cases cover plain text, a long line held as joined blocks, undo, a second
 * editor that has the focus, a toolbar without an editor, and the contents of the two menus.
 */
#include "editor/MarkdownToolbar.h"
#include "editor/EntryDetailState.h"
#include "editor/MacEditorView.h"
#include "editor/RawPlainText.h"
#include "navigation/NavigationState.h"
#include "support/StoreFixture.h"
#include "window/WidgetTestHelpers.h"

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

namespace {

// Builds one entry with an empty body, its draft state, and a shown host widget that is the parent
// of the editor and the toolbar. `select` and `run` are the two halves of a command test: the
// first sets the text and range, the second picks the command by its label.
class MarkdownToolbarTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        entry = addEntry(addJournal(), QStringLiteral("T"), QString());
        context().save();
        state = std::make_unique<EntryDetailState>(entry, context(), &nav);
        state->appear();
        host = std::make_unique<QWidget>();
        editor = new MacEditorView([this] { return state->textDraft(); },
                                   [this](const QString& text) { state->setTextDraft(text); }, host.get());
        // Without this connection a draft set by a test would not show in the editor, and the
        // positions used by `select` would refer to old text.
        QObject::connect(state.get(), &EntryDetailState::textDraftChanged, editor,
                         &MacEditorView::updateFromBinding);
        toolbar = new MarkdownToolbar(state.get(), editor, host.get());
        host->resize(600, 300);
        host->show();
    }
    void TearDown() override {
        // The widgets go before the state: the editor's callbacks read and write through `state`,
        // and the toolbar was given a plain pointer to it.
        host.reset();
        state.reset();
        StoreFixture::TearDown();
    }

    // Puts `text` in the editor and selects [from, to).
    void select(const QString& text, int from, int to) {
        state->setTextDraft(text);
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(from);
        // The first setPosition puts the anchor at `from` and this one moves just the caret, so
        // the caret ends at `to`. With `from` equal to `to` there is no selection, only a caret.
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }
    void run(const QString& label) {
        // The label must match exactly, including the two spaces in "H2  Header 2". An unknown
        // label is a non-fatal failure, so the caller's checks still run and report the unchanged
        // text.
        for (QAction* action : toolbar->formatMenu()->actions()) {
            if (action->text() == label) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << label.toStdString();
    }

    NavigationState nav;
    std::shared_ptr<JournalEntry> entry;
    std::unique_ptr<EntryDetailState> state;
    std::unique_ptr<QWidget> host;
    // Both are children of `host` and are deleted with it, so neither pointer may be used after
    // the reset in TearDown.
    MacEditorView* editor = nullptr;
    MarkdownToolbar* toolbar = nullptr;
};

TEST_F(MarkdownToolbarTest, CommandsWrapTheSelectionAndPlaceTheCaret) {
    // Positions count UTF-16 units. Bold on 2 to 6 of "a word b" adds two marks on both sides, so
    // the caret lands at 2 + 2 + 4 + 2 = 10, behind the closing marks; with nothing selected it
    // lands between them, at 2. The emoji takes two units, hence 1 + 2 + 2 + 2 = 7. Quote Block
    // marks every selected line, also the empty one after a final line break, while List marks
    // just the first.
    const struct {
        QString label;
        QString text;
        int from, to;
        QString expected;
        int caret;
    } cases[] = {
        {QStringLiteral("Bold"), QString(), 0, 0, QStringLiteral("****"), 2},
        {QStringLiteral("Bold"), QStringLiteral("a word b"), 2, 6, QStringLiteral("a **word** b"), 10},
        {QStringLiteral("H2  Header 2"), QStringLiteral("ab"), 1, 1, QStringLiteral("a## b"), 4},
        {QStringLiteral("H2  Header 2"), QStringLiteral("x word"), 2, 6, QStringLiteral("x ## word"), 9},
        {QStringLiteral("Quote Block"), QStringLiteral("one\ntwo"), 0, 7, QStringLiteral("> one\n> two"), 11},
        {QStringLiteral("Quote Block"), QStringLiteral("one\ntwo\n"), 0, 8,
         QStringLiteral("> one\n> two\n> "), 14},
        {QStringLiteral("Quote Block"), QStringLiteral("solo"), 0, 4, QStringLiteral("> solo"), 6},
        {QStringLiteral("List"), QStringLiteral("a\nb"), 0, 3, QStringLiteral("- a\nb"), 5},
        {QStringLiteral("Code Block"), QString(), 0, 0, QStringLiteral("```\n\n```"), 4},
        {QStringLiteral("Underline"), QStringLiteral("u"), 0, 1, QStringLiteral("<u>u</u>"), 8},
        {QStringLiteral("Numbered List"), QString(), 0, 0, QStringLiteral("1. "), 3},
        {QStringLiteral("Bold"), QStringLiteral("x\U0001F600y"), 1, 3, QStringLiteral("x**\U0001F600**y"), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.label + QLatin1Char('|') + c.text).toStdString());
        select(c.text, c.from, c.to);
        run(c.label);
        EXPECT_EQ(state->textDraft(), c.expected); // written at once, not after the pause
        EXPECT_EQ(editor->textCursor().position(), c.caret);
        EXPECT_FALSE(editor->textCursor().hasSelection());
        EXPECT_TRUE(state->isDraftDirty());
    }
}

// A long line is held in the editor as joined blocks: marks around a selection across a join wrap
// the characters it covers, and marks with lines in them keep their line breaks there.
TEST_F(MarkdownToolbarTest, CommandsAtAJoinOfALongLineWorkOnItsText) {
    QString line;
    // The line has to be long enough for the editor to split it; the ASSERT on `join` below stops
    // the test if it did not.
    for (int i = 0; line.size() < 40000; ++i)
        line += QStringLiteral("Sentence %1 has some words in it, and then it ends. ").arg(i);
    const QString text = QStringLiteral("title\n") + line;
    state->setTextDraft(text);
    QTextBlock join = editor->document()->begin();
    while (join.isValid() && !RawPlainText::isJoined(join))
        join = join.next();
    ASSERT_TRUE(join.isValid());
    const int after = join.position();
    // Selecting from the start of the document to the join and measuring the raw text gives the
    // join's offset without the extra editor position that the join takes up.
    QTextCursor start(editor->document());
    start.setPosition(after, QTextCursor::KeepAnchor);
    const int offset = int(RawPlainText::selectedText(start).size()); // of the join in the text

    // At the first join the editor is one position ahead of the text, so `after - 3` is `offset -
    // 2`, while `after + 3` is `offset + 3`. The closing marks are inserted first, because
    // inserting the opening ones would shift the later offset. Quote Block adds a single mark: a
    // join is not a line break, so the selection covers one line.
    const struct {
        QString label;
        int from, to; // in the editor, where the join is two positions: `after - 1` is `offset` too
        QString expected;
    } cases[] = {
        {QStringLiteral("Bold"), after - 3, after + 3,
         QString(text).insert(offset + 3, QStringLiteral("**")).insert(offset - 2, QStringLiteral("**"))},
        {QStringLiteral("Code Block"), after, after,
         QString(text).insert(offset, QStringLiteral("```\n\n```"))},
        {QStringLiteral("Code Block"), after - 1, after - 1,
         QString(text).insert(offset, QStringLiteral("```\n\n```"))},
        {QStringLiteral("Quote Block"), after - 2, after + 2,
         QString(text).insert(offset - 1, QStringLiteral("> "))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        select(text, c.from, c.to);
        run(c.label);
        EXPECT_EQ(state->textDraft(), c.expected);
        EXPECT_EQ(editor->currentText(), c.expected);
        // One undo has to take back the whole command, both marks of a pair included.
        editor->undo();
        EXPECT_EQ(editor->currentText(), text);
        // The undo changed the editor's text after the command had written the draft, so what is
        // pending is handed over before the next case sets the draft again.
        editor->commitPendingText();
    }
}

TEST_F(MarkdownToolbarTest, QuickButtonIsOneUndoableEdit) {
    select(QStringLiteral("keep"), 4, 4);
    // The button is found by its object name, so renaming it in the toolbar makes this lookup
    // return null.
    QTest::mouseClick(toolbar->findChild<QToolButton*>(QStringLiteral("boldButton")), Qt::LeftButton);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("keep****"));
    editor->undo();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("keep"));
}

TEST_F(MarkdownToolbarTest, EditsItsOwnEditorNotTheFocusedOne) {
    // Another editor with the same text, focused in another window.
    QString otherText = QStringLiteral("same");
    // This editor is bound to its own string. Since both editors hold "same", an edit sent to the
    // wrong one would succeed there and show up in the checks below.
    MacEditorView other([&] { return otherText; }, [&](const QString& text) { otherText = text; });
    other.show();
    other.updateFromBinding();
    other.activateWindow();
    other.setFocus();
    select(QStringLiteral("same"), 4, 4);
    run(QStringLiteral("Italic"));
    // Italic is one asterisk on either side, so with no selection the two stand next to each
    // other.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("same**"));
    EXPECT_EQ(other.toPlainText(), QStringLiteral("same"));
}

TEST_F(MarkdownToolbarTest, WithoutAnEditorTheMarksGoToTheEnd) {
    // With no editor there is no caret to insert at, so the opening and closing marks are both
    // appended to the draft.
    MarkdownToolbar orphan(state.get(), nullptr);
    state->setTextDraft(QStringLiteral("tail"));
    orphan.insertMarkdown(QStringLiteral("**"), QStringLiteral("**"));
    EXPECT_EQ(state->textDraft(), QStringLiteral("tail****"));
    EXPECT_TRUE(state->isDraftDirty());
}

TEST_F(MarkdownToolbarTest, MediaMenuAndReferenceKinds) {
    // isVisibleTo asks whether the button would show along with the host, so the answer depends on
    // the button's own hidden flag. The entry has no attachments yet.
    EXPECT_FALSE(toolbar->mediaButton()->isVisibleTo(host.get()));
    // Either a video extension, in upper or lower case, or a video type makes the kind "video";
    // all else here, the PDF included, is referred to as "photo".
    const struct {
        QString filename;
        AttachmentType type;
        QString kind;
    } cases[] = {
        {QStringLiteral("X.MOV"), AttachmentType::photo, QStringLiteral("video")},
        {QStringLiteral("clip.mp4"), AttachmentType::photo, QStringLiteral("video")},
        {QStringLiteral("a.jpeg"), AttachmentType::video, QStringLiteral("video")},
        {QStringLiteral("doc.pdf"), AttachmentType::pdf, QStringLiteral("photo")},
        {QStringLiteral("anim.gif"), AttachmentType::photo, QStringLiteral("photo")},
    };
    for (const auto& c : cases) {
        auto attachment = addAttachment(entry, c.filename, c.type);
        EXPECT_EQ(MarkdownToolbar::mediaReferenceKind(*attachment), c.kind) << c.filename.toStdString();
    }
    // The toolbar was built before the attachments were added, so it must have followed the
    // entry's changes by itself.
    EXPECT_TRUE(toolbar->mediaButton()->isVisibleTo(host.get()));
    EXPECT_EQ(toolbar->mediaButton()->text(), QStringLiteral("Media (5)"));
    const QList<QAction*> items = toolbar->mediaButton()->menu()->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items.at(0)->text(), QStringLiteral("Insert Media #1 Tag"));
    EXPECT_EQ(items.at(4)->text(), QStringLiteral("Insert Media #5 Tag"));

    select(QStringLiteral("ab"), 1, 1);
    items.at(0)->trigger();
    // The tag is set off by an empty line on both sides, even in the middle of a word.
    EXPECT_EQ(state->textDraft(), QStringLiteral("a\n\n![](video:X.MOV)\n\nb"));
}

TEST_F(MarkdownToolbarTest, FormatMenuHasItsFiveSectionsInOrder) {
    // Separators are written as "---" so that one list comparison covers the labels, their order
    // and the section borders. The other tests find their commands by these same labels.
    QStringList labels;
    for (QAction* action : toolbar->formatMenu()->actions())
        labels << (action->isSeparator() ? QStringLiteral("---") : action->text());
    EXPECT_EQ(labels,
              (QStringList{"Code Span",     "---",          "Quote Block",  "Code Block",    "Rule Line",
                           "---",           "List",         "Check List",   "Numbered List", "---",
                           "H1  Header 1",  "H2  Header 2", "H3  Header 3", "H4  Header 4",  "H5  Header 5",
                           "H6  Header 6",  "---",          "Bold",         "Italic",        "Highlight",
                           "Strikethrough", "Underline"}));
    EXPECT_EQ(toolbar->wordCountLabel()->text(), QStringLiteral("0 words"));
}

} // namespace
