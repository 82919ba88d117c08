#include "editor/MacEditorView.h"
#include "editor/JoinedLineLayout.h"
#include "editor/RawPlainText.h"
#include "platform/DelayTimer.h"
#include "window/WidgetTestHelpers.h"

#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>
#include <string_view>
#include <utility>

namespace {

// The editor over a plain string, counting the writes that reach it.
class MacEditorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor = std::make_unique<MacEditorView>([this] { return bound; },
                                                 [this](const QString& text) {
                                                     bound = text;
                                                     writes << text;
                                                 });
        editor->resize(400, 300);
        editor->show();
    }
    void setBound(const QString& text) {
        bound = text;
        editor->updateFromBinding();
    }
    // Lets the typing pause run to its end.
    void waitForPause() {
        timers.advance(MacEditorView::typingPauseMs);
        EXPECT_FALSE(editor->isTyping());
    }

    ManualTimers timers;
    QString bound;
    QStringList writes;
    std::unique_ptr<MacEditorView> editor;
};

TEST_F(MacEditorViewTest, TypingReachesTheBindingOncePerPause) {
    QTest::keyClicks(editor.get(), QStringLiteral("ab"));
    EXPECT_TRUE(editor->isTyping());
    EXPECT_TRUE(writes.isEmpty());
    timers.advance(50);
    QTest::keyClicks(editor.get(), QStringLiteral("c"));
    timers.advance(MacEditorView::typingPauseMs - 1); // past the pause after the first keys
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_TRUE(editor->isTyping());
    timers.advance(1);
    EXPECT_EQ(writes, QStringList{QStringLiteral("abc")});
    EXPECT_FALSE(editor->isTyping());
}

// Keys that never leave a pause still reach the binding once a second, each time with all typed
// so far; the typing goes on undisturbed, and its pause writes the rest.
TEST_F(MacEditorViewTest, TypingWithoutAPauseReachesTheBindingOnceASecond) {
    QString typed;
    for (int i = 0; i < 60; ++i) { // a key every 40 ms for 2.4 s
        const QString key(QChar(u'a' + i % 26));
        QTest::keyClicks(editor.get(), key);
        typed += key;
        timers.advance(40);
        EXPECT_TRUE(editor->isTyping());
    }
    ASSERT_EQ(writes.size(), 2) << "once a second, not once a key";
    EXPECT_EQ(writes[0], typed.left(25)); // the keys of its first second
    EXPECT_EQ(writes[1], typed.left(50));
    EXPECT_EQ(editor->toPlainText(), typed);
    waitForPause();
    EXPECT_EQ(writes.size(), 3);
    EXPECT_EQ(bound, typed);
}

TEST_F(MacEditorViewTest, OutsideChangesWaitForThePauseAndKeepTheSelection) {
    setBound(QStringLiteral("hello world"));
    QTextCursor cursor = editor->textCursor();
    EXPECT_EQ(cursor.position(), 0); // the first fill puts the caret at the start
    cursor.setPosition(6);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);

    // While typing, an outside change is not pushed and the undo history stays.
    QTest::keyClick(editor.get(), Qt::Key_End);
    QTest::keyClicks(editor.get(), QStringLiteral("!"));
    setBound(QStringLiteral("replaced"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("hello world!"));
    EXPECT_TRUE(editor->document()->isUndoAvailable());
    waitForPause();
    EXPECT_EQ(bound, QStringLiteral("hello world!")); // the typed text wins the pause

    // A selection that still fits is kept by position; the push clears the undo history.
    cursor = editor->textCursor();
    cursor.setPosition(1);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    setBound(QStringLiteral("HELLO there"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("HELLO there"));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("ELL"));
    EXPECT_FALSE(editor->document()->isUndoAvailable());

    // One that no longer fits is left where the replacement put it.
    setBound(QStringLiteral("ab"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("ab"));
    EXPECT_TRUE(writes.size() == 1);
}

TEST_F(MacEditorViewTest, CommitHandsOverTypedTextAtOnce) {
    setBound(QStringLiteral("base"));
    QTest::keyClick(editor.get(), Qt::Key_End);
    QTest::keyClicks(editor.get(), QStringLiteral("d"));
    editor->commitPendingText();
    EXPECT_EQ(bound, QStringLiteral("based"));
    EXPECT_FALSE(editor->isTyping());
    // The pause that was running writes nothing more.
    waitForPause();
    EXPECT_EQ(writes.size(), 1);
}

TEST_F(MacEditorViewTest, TextRoundTripsExactly) {
    const QString cases[] = {
        QStringLiteral("plain\nlines\n"),
        QStringLiteral("windows\r\nline\r\nendings"),
        QStringLiteral("old mac\rbreaks\r"),
        QStringLiteral("mixed\r\n\n\r\r\nend"),
        QStringLiteral("no\u00A0break and\u2028line separator"),
        QStringLiteral("para\u2029graph"),
        QStringLiteral("\r\n"),
        QString(),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        setBound(text);
        EXPECT_EQ(editor->currentText(), text);
        // Typing elsewhere keeps the other line endings as they were.
        QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor.get(), QStringLiteral("Z"));
        waitForPause();
        EXPECT_EQ(bound, text + QStringLiteral("Z"));
    }
}

// The editor keeps its text change by change while it is typed into; whatever the edit, that
// text is the one a full read of the view gives.
TEST_F(MacEditorViewTest, TextKeptWhileTypingIsTheViewsText) {
    const auto paste = [this](const QString& text) { editor->insertPlainText(text); };
    const auto selectWord = [this] {
        QTextCursor cursor = editor->textCursor();
        cursor.movePosition(QTextCursor::StartOfWord);
        cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    };
    const std::pair<const char*, std::function<void()>> edits[] = {
        {"type at the end",
         [this] {
             QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
             QTest::keyClicks(editor.get(), QStringLiteral("abc"));
         }},
        {"new line",
         [this] {
             QTest::keyClick(editor.get(), Qt::Key_Return);
             QTest::keyClicks(editor.get(), QStringLiteral("next"));
         }},
        {"backspace over a break",
         [this] {
             QTest::keyClick(editor.get(), Qt::Key_Home);
             QTest::keyClick(editor.get(), Qt::Key_Backspace);
         }},
        {"type over a selected word",
         [&] {
             selectWord();
             QTest::keyClicks(editor.get(), QStringLiteral("W"));
         }},
        {"paste lines", [&] { paste(QStringLiteral("x\ny\r\nz\u00A0\u2029end")); }},
        {"undo", [this] { editor->undo(); }},
        {"redo", [this] { editor->redo(); }},
        {"type at the start",
         [this] {
             QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
             QTest::keyClicks(editor.get(), QStringLiteral("S"));
         }},
        {"delete everything",
         [this] {
             editor->selectAll();
             QTest::keyClick(editor.get(), Qt::Key_Delete);
         }},
        {"type into the empty view", [this] { QTest::keyClicks(editor.get(), QStringLiteral("fresh")); }},
    };
    for (const QString& start :
         {QStringLiteral("first line\nsecond\u00A0line\u2028third\n"), QStringLiteral("crlf\r\nbody")}) {
        setBound(start);
        for (const auto& [name, edit] : edits) {
            SCOPED_TRACE(name);
            edit();
            EXPECT_EQ(editor->currentText(), RawPlainText::text(*editor->document()));
        }
        waitForPause();
        EXPECT_EQ(bound, RawPlainText::text(*editor->document()));
        EXPECT_EQ(bound, QStringLiteral("fresh"));
    }
}

// CR and CR LF bodies keep every line end through Enter, joining lines, undo and redo; a new
// break takes the kind of its line's own. (Qt's own per-line state followed the wrong half of a
// split line, so the break after it changed kind.)
TEST_F(MacEditorViewTest, LineEndsSurviveEnterJoiningUndoAndRedo) {
    const struct {
        const char* name;
        QString start;
        int position; // in the view, where a break is one position
        Qt::Key key;
        QString expected;
    } cases[] = {
        {"Enter inside a CR LF line", QStringLiteral("ab\r\ncd\r\nef"), 4, Qt::Key_Return,
         QStringLiteral("ab\r\nc\r\nd\r\nef")},
        {"Enter inside a CR line", QStringLiteral("ab\rcd\ref"), 4, Qt::Key_Return,
         QStringLiteral("ab\rc\rd\ref")},
        {"Enter at the end of a line before a CR LF", QStringLiteral("a\nb\r\nc"), 3, Qt::Key_Return,
         QStringLiteral("a\nb\n\r\nc")},
        {"Enter on an empty line", QStringLiteral("ab\r\n\r\ncd"), 3, Qt::Key_Return,
         QStringLiteral("ab\r\n\r\n\r\ncd")},
        {"Enter in the first line", QStringLiteral("ab\r\ncd"), 0, Qt::Key_Return,
         QStringLiteral("\r\nab\r\ncd")},
        {"Enter at the end", QStringLiteral("ab\rcd"), 5, Qt::Key_Return, QStringLiteral("ab\rcd\r")},
        {"Backspace joins a CR line to a CR LF one", QStringLiteral("ab\r\ncd\ref"), 6, Qt::Key_Backspace,
         QStringLiteral("ab\r\ncdef")},
        {"Delete joins a CR LF line to a CR one", QStringLiteral("ab\r\ncd\ref"), 2, Qt::Key_Delete,
         QStringLiteral("abcd\ref")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setBound(c.start);
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(c.position);
        editor->setTextCursor(cursor);
        QTest::keyClick(editor.get(), c.key);
        EXPECT_EQ(editor->currentText(), c.expected);
        QTest::keyClicks(editor.get(), QStringLiteral("X"));
        QTest::keyClick(editor.get(), Qt::Key_Backspace);
        waitForPause();
        EXPECT_EQ(bound, c.expected);
        // Undo goes back to the text as it was given, redo forward to the edit, exactly.
        while (editor->document()->isUndoAvailable())
            QTest::keySequence(editor.get(), QKeySequence::Undo);
        EXPECT_EQ(editor->currentText(), c.start);
        while (editor->document()->isRedoAvailable())
            QTest::keySequence(editor.get(), QKeySequence::Redo);
        EXPECT_EQ(editor->currentText(), c.expected);
        waitForPause();
        EXPECT_EQ(bound, c.expected);
    }
}

TEST_F(MacEditorViewTest, PastedLinesTakeTheBodysLineEnds) {
    setBound(QStringLiteral("ab\r\ncd"));
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(4);
    editor->setTextCursor(cursor);
    auto* pasted = new QMimeData; // the clipboard takes it
    pasted->setText(QStringLiteral("x\ny\nz"));
    QApplication::clipboard()->setMimeData(pasted, QClipboard::Clipboard);
    editor->paste();
    EXPECT_EQ(editor->currentText(), QStringLiteral("ab\r\ncx\r\ny\r\nzd"));
    QTest::keySequence(editor.get(), QKeySequence::Undo);
    EXPECT_EQ(editor->currentText(), QStringLiteral("ab\r\ncd"));
}

// A line of about `length` characters: sentences of words, as a long journal paragraph is.
QString longLine(int length) {
    QString line;
    for (int i = 0; line.size() < length; ++i)
        line += QStringLiteral("Sentence %1 has some words in it, and then it ends. ").arg(i);
    return line;
}

// The text before a position of the editor's document (a join is no character).
int textOffset(const QPlainTextEdit& editor, int position) {
    QTextCursor cursor(editor.document());
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    return int(RawPlainText::selectedText(cursor).size());
}

// A long line is held as joined blocks, and every edit at a join does to the text what it does
// in one line (the same keys in a plain text view holding the line as one block are the measure):
// typing, Backspace, Delete and their word forms, moving by a character or a word (with and
// without Shift), Enter, a paste with lines, deleting and copying a selection across a join. Undo
// gives back the text exactly and redo the edit.
TEST_F(MacEditorViewTest, ALongLineEditsAsOneLineAcrossItsJoins) {
    const QString start = QStringLiteral("first line\n") + longLine(40000) + QStringLiteral("\nlast line");
    setBound(start);
    ASSERT_TRUE(RawPlainText::hasJoins(*editor->document()));
    ASSERT_GT(editor->document()->blockCount(), 4) << "the long line is held as joined blocks";
    EXPECT_EQ(editor->currentText(), start);
    QTextBlock join = editor->document()->begin();
    while (join.isValid() && !RawPlainText::isJoined(join))
        join = join.next();
    ASSERT_TRUE(join.isValid());
    const int after = join.position(); // the join's two sides: the start of the joined block,
    const int before = after - 1;      // and the end of the block before it
    const int offset = textOffset(*editor, after);
    ASSERT_EQ(textOffset(*editor, before), offset);
    ASSERT_EQ(start.at(offset - 1), QLatin1Char(' ')) << "joined at a word";

    QPlainTextEdit oneLine; // the measure: the same text, its long line one block
    oneLine.resize(editor->size());
    oneLine.setPlainText(start);
    oneLine.show();

    const auto key = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        return [=](QWidget* view) { QTest::keyClick(view, key, modifiers); };
    };
    const auto paste = [](QWidget* view) {
        auto* pasted = new QMimeData; // the clipboard takes it
        pasted->setText(QStringLiteral("pasted\nlines\n"));
        QApplication::clipboard()->setMimeData(pasted, QClipboard::Clipboard);
        QTest::keySequence(view, QKeySequence::Paste);
    };
    const auto type = [](QWidget* view) { QTest::keyClicks(view, QStringLiteral("XY")); };
    const auto compose = [](QWidget* view) {
        QInputMethodEvent composing(QStringLiteral("com"), {});
        QApplication::sendEvent(view, &composing);
        QInputMethodEvent committed;
        committed.setCommitString(QStringLiteral("composed\nlines"));
        QApplication::sendEvent(view, &committed);
    };
    using Step = std::function<void(QWidget*)>;
    const struct {
        const char* name;
        int position;
        std::vector<Step> steps;
    } cases[] = {
        {"type after the join", after, {type}},
        {"type before the join", before, {type}},
        {"Backspace", after, {key(Qt::Key_Backspace)}},
        {"Backspace twice", after, {key(Qt::Key_Backspace), key(Qt::Key_Backspace)}},
        {"Delete", before, {key(Qt::Key_Delete)}},
        {"Delete after the join", after, {key(Qt::Key_Delete)}},
        {"Backspace before the join", before, {key(Qt::Key_Backspace)}},
        {"word Backspace", after, {key(Qt::Key_Backspace, Qt::ControlModifier)}},
        {"word Delete", before, {key(Qt::Key_Delete, Qt::ControlModifier)}},
        {"Right then Backspace", before, {key(Qt::Key_Right), key(Qt::Key_Backspace)}},
        {"Left then Delete", after, {key(Qt::Key_Left), key(Qt::Key_Delete)}},
        {"Left then type", after, {key(Qt::Key_Left), type}},
        {"Right then type", before, {key(Qt::Key_Right), type}},
        {"Shift Left then type", after, {key(Qt::Key_Left, Qt::ShiftModifier), type}},
        {"Shift Right three times then Delete",
         before,
         {key(Qt::Key_Right, Qt::ShiftModifier), key(Qt::Key_Right, Qt::ShiftModifier),
          key(Qt::Key_Right, Qt::ShiftModifier), key(Qt::Key_Delete)}},
        {"word Right then type", before, {key(Qt::Key_Right, Qt::ControlModifier), type}},
        {"word Left then type", after, {key(Qt::Key_Left, Qt::ControlModifier), type}},
        {"Enter", after, {key(Qt::Key_Return), type}},
        {"Enter before the join", before, {key(Qt::Key_Return), type}},
        {"paste lines", after, {paste}},
        {"paste lines, then Backspace", before, {paste, key(Qt::Key_Backspace), key(Qt::Key_Backspace)}},
        {"an input method commits lines", after, {compose}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setBound(start);
        editor->document()->clearUndoRedoStacks();
        QTextCursor caret(editor->document());
        caret.setPosition(c.position);
        editor->setTextCursor(caret);
        oneLine.setPlainText(start);
        QTextCursor measure(oneLine.document());
        measure.setPosition(offset);
        oneLine.setTextCursor(measure);
        for (const Step& step : c.steps) {
            step(editor.get());
            step(&oneLine);
        }
        const QString edited = oneLine.toPlainText();
        ASSERT_EQ(editor->currentText(), edited);
        EXPECT_EQ(textOffset(*editor, editor->textCursor().position()), oneLine.textCursor().position());
        waitForPause();
        EXPECT_EQ(bound, edited);
        while (editor->document()->isUndoAvailable())
            QTest::keySequence(editor.get(), QKeySequence::Undo);
        EXPECT_EQ(editor->currentText(), start);
        while (editor->document()->isRedoAvailable())
            QTest::keySequence(editor.get(), QKeySequence::Redo);
        EXPECT_EQ(editor->currentText(), edited);
        waitForPause();
    }

    // A selection across the join: copied without a break, deleted as the characters it covers.
    setBound(start);
    QTextCursor selection(editor->document());
    selection.setPosition(after - 12);
    selection.setPosition(after + 9, QTextCursor::KeepAnchor);
    editor->setTextCursor(selection);
    QTest::keySequence(editor.get(), QKeySequence::Copy);
    const QString expectedCopy = start.mid(offset - 11, 20);
    EXPECT_EQ(QApplication::clipboard()->text(), expectedCopy);
    QTest::keyClick(editor.get(), Qt::Key_Delete);
    EXPECT_EQ(editor->currentText(), QString(start).remove(offset - 11, 20));
    QTest::keySequence(editor.get(), QKeySequence::Undo);
    EXPECT_EQ(editor->currentText(), start);
    // Pasting what was copied over the selection gives the text as it was.
    selection.setPosition(after - 12);
    selection.setPosition(after + 9, QTextCursor::KeepAnchor);
    editor->setTextCursor(selection);
    QTest::keySequence(editor.get(), QKeySequence::Paste);
    EXPECT_EQ(editor->currentText(), start);
}

// Long lines with every kind of break around them, surrogate pairs and no spaces at all come back
// exactly as they were given.
TEST_F(MacEditorViewTest, LongLinesRoundTripExactly) {
    QString noSpaces;
    while (noSpaces.size() < 50000)
        noSpaces += QStringLiteral("\U0001F600x\u00A0");
    const QString line = longLine(35000);
    const QString cases[] = {
        line,
        QStringLiteral("a\r\n") + line + QStringLiteral("\r\n\r\n") + line + QStringLiteral("\rb"),
        line + QStringLiteral("\u2029") + line.left(20000) + QStringLiteral("\n"),
        noSpaces,
        QStringLiteral("\n") + noSpaces.left(30001) + QStringLiteral("\u2028") + line,
    };
    for (const QString& text : cases) {
        setBound(text);
        EXPECT_TRUE(RawPlainText::hasJoins(*editor->document()));
        EXPECT_EQ(editor->currentText(), text);
        EXPECT_EQ(RawPlainText::text(*editor->document()), text);
    }
}

// Whatever the edit, the body stored is the text the editor shows: every break the edit did not
// touch keeps its kind (CR LF, line feed, or the join inside a long line), and a break typed or
// pasted takes the kind of its line. (Qt gave the block left by a deletion that started at a
// block's start the format of the last block it reached, so a join or another line's kind took
// the place of the break before it.) Undo gives back the body exactly, redo the edit.
TEST_F(MacEditorViewTest, EditsKeepEveryBreakTheyDoNotTouch) {
    const QString line = longLine(20000);
    const QString aroundLine = QStringLiteral("intro\n") + line + QStringLiteral("\nend");
    const QString crlf = QStringLiteral("ab\r\ncd\r\nef");
    const QString mixed = QStringLiteral("ab\r\ncd\nef");

    // Positions in the view: a block's start (its number in the document) and an offset in it.
    using Position = std::function<int(const QTextDocument&)>;
    const auto at = [](int block, int offset = 0) -> Position {
        return [=](const QTextDocument& document) {
            return document.findBlockByNumber(block).position() + offset;
        };
    };
    const auto end = [](const QTextDocument& document) { return document.characterCount() - 1; };
    const auto key = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        return [=, this] { QTest::keyClick(editor.get(), key, modifiers); };
    };
    const auto typeLines = [this] {
        QTest::keyClicks(editor.get(), QStringLiteral("Hello"));
        QTest::keyClick(editor.get(), Qt::Key_Return);
        QTest::keyClicks(editor.get(), QStringLiteral("World"));
        QTest::keyClick(editor.get(), Qt::Key_Return);
        QTest::keyClicks(editor.get(), QStringLiteral("Third line"));
    };
    const auto pasteLines = [this] {
        auto* pasted = new QMimeData; // the clipboard takes it
        pasted->setText(QStringLiteral("one\ntwo\nthree"));
        QApplication::clipboard()->setMimeData(pasted, QClipboard::Clipboard);
        QTest::keySequence(editor.get(), QKeySequence::Paste);
    };
    const auto typeX = [this] { QTest::keyClicks(editor.get(), QStringLiteral("X")); };
    // Around the long line, "intro" is block 0, the line's two pieces blocks 1 and 2 (joined at
    // the start of 2), "end" block 3.
    const struct {
        const char* name;
        QString start;
        Position from;
        Position to;
        std::function<void()> edit;
        QString expected; // empty: worked out from the text offsets of the selection (line feeds only)
    } cases[] = {
        {"a long line: select all, type lines", line, at(0), end, typeLines,
         QStringLiteral("Hello\nWorld\nThird line")},
        {"a long line: select all, paste lines", line, at(0), end, pasteLines,
         QStringLiteral("one\ntwo\nthree")},
        {"a long line: select all, Return, type", line, at(0), end,
         [&] {
             key(Qt::Key_Return)();
             typeX();
         },
         QStringLiteral("\nX")},
        {"from the line's start into its second piece",
         aroundLine,
         at(1),
         at(2, 10),
         key(Qt::Key_Delete),
         {}},
        {"from the line's start into its second piece, typed over", aroundLine, at(1), at(2, 10), typeX, {}},
        {"from the line's start into its second piece, cut",
         aroundLine,
         at(1),
         at(2, 10),
         [this] { QTest::keySequence(editor.get(), QKeySequence::Cut); },
         {}},
        {"from the join past the line's end", aroundLine, at(2), at(3, 1), key(Qt::Key_Delete), {}},
        {"from the join past the line's end, Backspace",
         aroundLine,
         at(2),
         at(3, 1),
         key(Qt::Key_Backspace),
         {}},
        {"the whole long line with its break", aroundLine, at(1), at(3), key(Qt::Key_Delete), {}},
        {"the line's first piece", aroundLine, at(1), at(2), key(Qt::Key_Delete), {}},
        {"paste lines over the join", aroundLine, at(1, 20), at(2, 20), pasteLines, {}},
        {"CR LF: select all, type lines", crlf, at(0), end, typeLines,
         QStringLiteral("Hello\r\nWorld\r\nThird line")},
        {"CR LF: select all, paste lines", crlf, at(0), end, pasteLines,
         QStringLiteral("one\r\ntwo\r\nthree")},
        {"CR LF: a whole line", crlf, at(1), at(2), key(Qt::Key_Delete), QStringLiteral("ab\r\nef")},
        {"mixed: from a line's start into the next", mixed, at(1), at(2, 1), key(Qt::Key_Delete),
         QStringLiteral("ab\r\nf")},
        {"mixed: a whole line", mixed, at(1), at(2), key(Qt::Key_Delete), QStringLiteral("ab\r\nef")},
        {"mixed: a whole line, typed over", mixed, at(1), at(2), typeX, QStringLiteral("ab\r\nXef")},
        {"mixed: from the first line's start into the next", mixed, at(0), at(1, 1), key(Qt::Key_Backspace),
         QStringLiteral("d\nef")},
        {"mixed: Return at a line's start", mixed, at(1), at(1), key(Qt::Key_Return),
         QStringLiteral("ab\r\n\r\ncd\nef")},
        {"mixed: paste lines over a line's start", mixed, at(1), at(2, 1), pasteLines,
         QStringLiteral("ab\r\none\r\ntwo\r\nthreef")},
        {"Backspace at a line's start after an empty line", QStringLiteral("ab\r\n\ncd"), at(2), at(2),
         key(Qt::Key_Backspace), QStringLiteral("ab\r\ncd")},
        {"Delete on an empty line", QStringLiteral("ab\r\n\ncd"), at(1), at(1), key(Qt::Key_Delete),
         QStringLiteral("ab\r\ncd")},
        {"word Backspace at a line's start after an empty line", QStringLiteral("ab\r\n\ncd"), at(2), at(2),
         key(Qt::Key_Backspace, Qt::ControlModifier), QStringLiteral("ab\r\ncd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setBound(c.start);
        editor->document()->clearUndoRedoStacks();
        QTextCursor selection(editor->document());
        const int from = c.from(*editor->document());
        const int to = c.to(*editor->document());
        selection.setPosition(from);
        selection.setPosition(to, QTextCursor::KeepAnchor);
        editor->setTextCursor(selection);
        QString expected = c.expected;
        if (expected.isEmpty()) {
            // Line feeds only: the text of the selection is cut out (typed text goes in its place).
            const int textFrom = textOffset(*editor, from);
            const int textTo = textOffset(*editor, to);
            expected = c.start.left(textFrom) + c.start.mid(textTo);
            if (std::string_view(c.name).ends_with("typed over"))
                expected.insert(textFrom, QLatin1Char('X'));
            if (std::string_view(c.name).starts_with("paste"))
                expected.insert(textFrom, QStringLiteral("one\ntwo\nthree"));
        }
        c.edit();
        ASSERT_EQ(editor->currentText(), expected);
        waitForPause();
        EXPECT_EQ(bound, expected);
        while (editor->document()->isUndoAvailable())
            QTest::keySequence(editor.get(), QKeySequence::Undo);
        EXPECT_EQ(editor->currentText(), c.start);
        while (editor->document()->isRedoAvailable())
            QTest::keySequence(editor.get(), QKeySequence::Redo);
        EXPECT_EQ(editor->currentText(), expected);
        // A line typed after the edit takes its line's kind, never a join.
        QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor.get(), Qt::Key_Return);
        QTest::keyClicks(editor.get(), QStringLiteral("Z"));
        const QString typed = editor->currentText();
        ASSERT_TRUE(typed.startsWith(expected));
        const QString added = typed.mid(expected.size());
        EXPECT_TRUE(added == QStringLiteral("\nZ") || added == QStringLiteral("\r\nZ"))
            << added.toStdString();
        waitForPause();
    }
}

} // namespace

namespace {

// The document's blocks as text, a join shown as "|" and a break as "/".
QString blockShape(const QTextDocument& document) {
    QString shape;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            shape += RawPlainText::isJoined(block) ? QStringLiteral("|") : QStringLiteral("/");
        shape += QString::number(block.length() - 1);
    }
    return shape;
}

// The first position of the view at an offset in its text with each break counted once (as one
// position, a CR LF too) and a join not at all.
int positionOf(const QPlainTextEdit& editor, int offset) {
    int low = 0;
    int high = editor.document()->characterCount() - 1;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (textOffset(editor, middle) < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace

// A long line that comes in by a paste or a drop is held as a loaded one is: as joined blocks,
// none longer than a loaded line's, where the same text loaded has them. (As one block, every key
// after a paste of a megabyte laid all of it out again: seconds a key.) Undo and redo give the
// text back exactly, and typing on works.
TEST_F(MacEditorViewTest, APastedOrDroppedLongLineIsHeldAsALoadedOneIs) {
    const QString line = longLine(60000);
    const auto paste = [this](const QString& text) {
        auto* pasted = new QMimeData; // the clipboard takes it
        pasted->setText(text);
        QApplication::clipboard()->setMimeData(pasted, QClipboard::Clipboard);
        QTest::keySequence(editor.get(), QKeySequence::Paste);
    };
    const auto drop = [this](const QString& text) {
        QMimeData dropped;
        dropped.setText(text);
        const QPoint at = editor->cursorRect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, {});
        QApplication::sendEvent(editor->viewport(), &enter);
        QDropEvent event(at, Qt::CopyAction, &dropped, Qt::LeftButton, {});
        QApplication::sendEvent(editor->viewport(), &event);
    };
    const struct {
        const char* name;
        QString start;
        int at; // where the cursor is, in the text
        std::function<void(const QString&)> bringIn;
        QString text;
    } cases[] = {
        {"pasted into an empty body", QString(), 0, paste, line},
        {"pasted into a short line", QStringLiteral("before after\nnext"), 7, paste, line},
        {"pasted lines, one long", QStringLiteral("ab"), 2, paste,
         QStringLiteral("\nshort\n") + line + QStringLiteral("\nend")},
        {"pasted into a body of CR LF lines", QStringLiteral("ab\r\ncd"), 6, paste, line},
        {"dropped into an empty body", QString(), 0, drop, line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setBound(c.start);
        editor->document()->clearUndoRedoStacks();
        QTextCursor cursor(editor->document());
        cursor.setPosition(positionOf(
            *editor, int(c.start.left(c.at).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).size())));
        editor->setTextCursor(cursor);
        c.bringIn(c.text);
        const QString expected = QString(c.start).insert(c.at, c.text);
        ASSERT_EQ(editor->currentText(), expected);
        EXPECT_TRUE(RawPlainText::hasJoins(*editor->document()));
        for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
            EXPECT_LE(block.length() - 1, 16384) << "block " << block.blockNumber();
        if (c.start.isEmpty()) {
            // Held exactly as the same text loaded.
            const QString pasted = blockShape(*editor->document());
            MacEditorView loaded([&] { return expected; }, [](const QString&) {});
            loaded.show();
            loaded.updateFromBinding();
            EXPECT_EQ(pasted, blockShape(*loaded.document()));
        }
        waitForPause();
        EXPECT_EQ(bound, expected);
        QTest::keyClicks(editor.get(), QStringLiteral("Z"));
        EXPECT_EQ(editor->currentText(), QString(expected).insert(c.at + c.text.size(), QLatin1Char('Z')));
        while (editor->document()->isUndoAvailable())
            QTest::keySequence(editor.get(), QKeySequence::Undo);
        EXPECT_EQ(editor->currentText(), c.start);
        while (editor->document()->isRedoAvailable())
            QTest::keySequence(editor.get(), QKeySequence::Redo);
        EXPECT_EQ(editor->currentText(), QString(expected).insert(c.at + c.text.size(), QLatin1Char('Z')));
        waitForPause();
    }
}

// Text dragged within the body and dropped elsewhere in it moves as one edit that keeps every line
// break it does not move, as typing and deleting do: the moved line's own break goes with it and
// takes the kind of the line it lands in; undo puts it back.
TEST_F(MacEditorViewTest, AMoveKeepsEveryBreakItDoesNotMove) {
    const QString line = longLine(20000);
    const struct {
        const char* name;
        QString start;
        // The dragged text and where it is dropped, in the text with each break counted once.
        int from, to;
        int at;
        QString expected;
    } cases[] = {
        {"a line of mixed ends to the end", QStringLiteral("ab\r\ncd\nef\r\ngh"), 3, 6, 11,
         QStringLiteral("ab\r\nef\r\nghcd\r\n")},
        {"a CR LF line to the end", QStringLiteral("ab\r\ncd\r\nef"), 0, 3, 8,
         QStringLiteral("cd\r\nefab\r\n")},
        {"a word with a no-break space", QStringLiteral("a\u00A0b\ncd"), 0, 3, 6,
         QStringLiteral("\ncda\u00A0b")},
        {"onto itself", QStringLiteral("ab\r\ncd\nef"), 3, 6, 4, QStringLiteral("ab\r\ncd\nef")},
        {"a word out of a long line past its join", QStringLiteral("x\n") + line + QStringLiteral("\ny"), 2,
         12, int(line.size()) + 2,
         QStringLiteral("x\n") + line.mid(10) + line.left(10) + QStringLiteral("\ny")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setBound(c.start);
        editor->document()->clearUndoRedoStacks();
        const auto position = [&](int offset) { return positionOf(*editor, offset); };
        QTextCursor selection(editor->document());
        selection.setPosition(position(c.from));
        selection.setPosition(position(c.to), QTextCursor::KeepAnchor);
        QTextCursor insertion(editor->document());
        insertion.setPosition(position(c.at));
        RawPlainText::moveText(selection, insertion);
        EXPECT_EQ(editor->currentText(), c.expected);
        QTest::keySequence(editor.get(), QKeySequence::Undo);
        EXPECT_EQ(editor->currentText(), c.start);
        QTest::keySequence(editor.get(), QKeySequence::Redo);
        EXPECT_EQ(editor->currentText(), c.expected);
        waitForPause();
    }
}

namespace {

// A plain text view set up as the editor is, holding a long line as one block: what the editor
// must look like and do.
class PlainMeasure : public QPlainTextEdit {
public:
    explicit PlainMeasure(const MacEditorView& editor) {
        setFont(editor.font());
        setFrameShape(QFrame::NoFrame);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        document()->setDocumentMargin(4);
        setViewportMargins(0, 4, 0, 4);
        resize(editor.size());
        show();
    }
};

// Where a text offset is in a view's document (a join is no character).
int documentPosition(const QPlainTextEdit& view, int offset) {
    int start = 0; // of the block's text in the text
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        if (block != view.document()->begin() && !RawPlainText::isJoined(block))
            ++start; // the line's break
        // (At a join, the start of the joined block.)
        if (offset < start + block.length() - 1 ||
            (offset == start + block.length() - 1 && !RawPlainText::isJoined(block.next())))
            return block.position() + offset - start;
        start += block.length() - 1;
    }
    return view.document()->characterCount() - 1;
}

// The rows a view shows, each as where it starts in the text and how many characters it holds:
// a joined block's first line on the row of the block before it is part of that row.
struct Row {
    int start = 0;
    int length = 0;
    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.start << "+" << row.length;
}
// (From a block on, the rows from its start: the blocks before it are left as they are.)
std::vector<Row> shownRows(const QPlainTextEdit& view, QTextBlock from = QTextBlock()) {
    std::vector<Row> rows;
    const int first = from.isValid() ? textOffset(view, from.position()) : 0;
    for (QTextBlock block = from.isValid() ? from : view.document()->begin(); block.isValid();
         block = block.next()) {
        view.document()->documentLayout()->blockBoundingRect(block); // laid out
        const int start = textOffset(view, block.position()) - first;
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (i == 0 && JoinedLineLayout::sharesRow(block) && !rows.empty())
                rows.back().length += line.textLength();
            else
                rows.push_back({start + line.textStart(), line.textLength()});
        }
    }
    return rows;
}

// The view scrolled so that the row holding a text offset is its top row, and what it shows then.
QImage shownFrom(QPlainTextEdit& view, int offset) {
    QTextBlock block = view.document()->findBlock(documentPosition(view, offset));
    int position = documentPosition(view, offset) - block.position();
    // A joined block's first line is on the row of the block before it.
    while (JoinedLineLayout::sharesRow(block) && position < block.layout()->lineAt(0).textLength()) {
        block = block.previous();
        position = block.length() - 1;
    }
    view.document()->documentLayout()->blockBoundingRect(block);
    const int line = block.layout()->lineForTextPosition(position).lineNumber();
    view.verticalScrollBar()->setValue(block.firstLineNumber() + line);
    QApplication::processEvents();
    return view.viewport()->grab().toImage();
}

} // namespace

// A long line held as joined blocks shows as the one paragraph it is: the same rows, the same
// pixels, as a plain text view holding it as one block, at the start and after edits on the rows
// where its blocks meet, at another width and in another font. A click on such a row puts the caret
// where the click lies in the text, and Up, Down, Home and End (with and without Shift) move from
// there as in one paragraph.
TEST_F(MacEditorViewTest, ALongLineShowsAsOneParagraph) {
    const QString start = QStringLiteral("first line\n") + longLine(40000) + QStringLiteral("\nlast line");
    editor->resize(377, 300); // the line's sentences do not fill whole rows
    setBound(start);
    PlainMeasure oneLine(*editor);
    oneLine.setPlainText(start);
    QTextBlock joined = editor->document()->begin();
    while (joined.isValid() && !RawPlainText::isJoined(joined))
        joined = joined.next();
    ASSERT_TRUE(joined.isValid());
    const int join = textOffset(*editor, joined.position());

    // Shown from its end first (where the caret goes in a body not opened before): only the
    // blocks in view are laid out, not all of the line above them, and the rows in view go on
    // across their joins as one paragraph from the first of them.
    {
        QTextCursor end(editor->document());
        end.movePosition(QTextCursor::End);
        editor->setTextCursor(end);
        QApplication::processEvents();
        EXPECT_EQ(joined.previous().layout()->lineCount(), 0) << "the line's first block is not laid out";
        QTextBlock from = editor->cursorForPosition(QPoint(1, 1)).block();
        while (RawPlainText::isJoined(from) && from.previous().layout()->lineCount() > 0)
            from = from.previous();
        PlainMeasure fromThere(*editor);
        fromThere.setPlainText(start.mid(textOffset(*editor, from.position())));
        QApplication::processEvents();
        EXPECT_EQ(shownRows(*editor, from), shownRows(fromThere));
    }

    // Both views on the row of the join, their carets out of sight.
    const auto showJoin = [&] {
        for (QPlainTextEdit* view :
             {static_cast<QPlainTextEdit*>(editor.get()), static_cast<QPlainTextEdit*>(&oneLine)}) {
            QTextCursor end(view->document());
            end.movePosition(QTextCursor::End);
            view->setTextCursor(end);
        }
        const QImage shown = shownFrom(*editor, join);
        const QImage measure = shownFrom(oneLine, join);
        return std::pair{shown, measure};
    };
    const auto expectOneParagraph = [&](const char* when) {
        SCOPED_TRACE(when);
        // Both laid out, their scroll bars (which narrow the rows) shown.
        for (QPlainTextEdit* view :
             {static_cast<QPlainTextEdit*>(editor.get()), static_cast<QPlainTextEdit*>(&oneLine)})
            shownRows(*view);
        QApplication::processEvents();
        ASSERT_EQ(editor->verticalScrollBar()->isVisible(), oneLine.verticalScrollBar()->isVisible());
        ASSERT_EQ(editor->currentText(), oneLine.toPlainText());
        EXPECT_EQ(shownRows(*editor), shownRows(oneLine));
        const auto [shown, measure] = showJoin();
        EXPECT_TRUE(shown == measure) << "the rows around the join look as in one paragraph";
    };
    expectOneParagraph("as loaded");
    ASSERT_TRUE(JoinedLineLayout::sharesRow(joined)) << "the join is inside a row";

    // Edits on the row of the join, in both views at the same place of the text.
    const auto typeAt = [&](int offset, const QString& text) {
        for (QPlainTextEdit* view :
             {static_cast<QPlainTextEdit*>(editor.get()), static_cast<QPlainTextEdit*>(&oneLine)}) {
            QTextCursor cursor(view->document());
            cursor.setPosition(view == editor.get() ? documentPosition(*view, offset) : offset);
            view->setTextCursor(cursor);
            QTest::keyClicks(view, text);
        }
    };
    typeAt(join - 3, QStringLiteral("ab"));
    expectOneParagraph("typed before the join");
    typeAt(join + 4, QStringLiteral("cd"));
    expectOneParagraph("typed after the join");
    typeAt(join - 1, QStringLiteral("AVeryLongWordThatNoLongerLeavesRoomOnTheRow"));
    expectOneParagraph("the row filled up to the join");
    for (const int width : {260, 530}) {
        editor->resize(width, editor->height());
        oneLine.resize(width, oneLine.height());
        expectOneParagraph("another width");
    }
    QFont font = editor->font();
    font.setPointSizeF(font.pointSizeF() + 3);
    editor->setFont(font);
    oneLine.setFont(font);
    expectOneParagraph("another font");
    waitForPause();
    EXPECT_EQ(bound, oneLine.toPlainText()) << "what is saved is the text shown";

    // A row where two blocks meet, at the top of both views.
    QTextBlock shared = editor->document()->begin();
    while (shared.isValid() && !JoinedLineLayout::sharesRow(shared))
        shared = shared.next();
    ASSERT_TRUE(shared.isValid());
    const int sharedStart = textOffset(*editor, shared.position());
    showJoin();
    shownFrom(*editor, sharedStart);
    shownFrom(oneLine, sharedStart);
    // Where the joined block starts on the row, and where its part of the row ends.
    const auto caretAt = [&](int position) {
        QTextCursor cursor(editor->document());
        cursor.setPosition(position);
        return editor->cursorRect(cursor);
    };
    const QRect joinedStart = caretAt(shared.position());
    const QRect rowEnd = caretAt(shared.position() + shared.layout()->lineAt(0).textLength() - 1);
    ASSERT_EQ(joinedStart.top(), rowEnd.top());
    const int rowMiddle = joinedStart.center().y();
    const auto caretOffsets = [&](const QPlainTextEdit& view) {
        const QTextCursor cursor = view.textCursor();
        const int anchor = &view == editor.get() ? textOffset(view, cursor.anchor()) : cursor.anchor();
        const int position = &view == editor.get() ? textOffset(view, cursor.position()) : cursor.position();
        return std::pair{anchor, position};
    };
    for (const int x : {joinedStart.left() - 20, joinedStart.left() + 2, joinedStart.left() + 30,
                        rowEnd.left(), editor->viewport()->width() - 2}) {
        SCOPED_TRACE(x);
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(x, rowMiddle));
        QTest::mouseClick(oneLine.viewport(), Qt::LeftButton, {}, QPoint(x, rowMiddle));
        EXPECT_EQ(caretOffsets(*editor), caretOffsets(oneLine)) << "clicked";
    }

    const struct {
        const char* name;
        int from; // text offset, on the shared row
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Up from the joined part", sharedStart + 5, Qt::Key_Up, {}},
        {"Down from the joined part", sharedStart + 5, Qt::Key_Down, {}},
        {"Up from the part before", sharedStart - 3, Qt::Key_Up, {}},
        {"Down from the part before", sharedStart - 3, Qt::Key_Down, {}},
        {"Shift Down from the part before", sharedStart - 3, Qt::Key_Down, Qt::ShiftModifier},
        {"Home from the joined part", sharedStart + 5, Qt::Key_Home, {}},
        {"Shift Home from the joined part", sharedStart + 5, Qt::Key_Home, Qt::ShiftModifier},
        {"End from the part before", sharedStart - 3, Qt::Key_End, {}},
        {"Shift End from the part before", sharedStart - 3, Qt::Key_End, Qt::ShiftModifier},
        {"Home from the part before", sharedStart - 3, Qt::Key_Home, {}},
        {"End from the joined part", sharedStart + 5, Qt::Key_End, {}},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        for (QPlainTextEdit* view :
             {static_cast<QPlainTextEdit*>(editor.get()), static_cast<QPlainTextEdit*>(&oneLine)}) {
            QTextCursor cursor(view->document());
            cursor.setPosition(view == editor.get() ? documentPosition(*view, k.from) : k.from);
            view->setTextCursor(cursor);
            QTest::keyClick(view, k.key, k.modifiers);
        }
        EXPECT_EQ(caretOffsets(*editor), caretOffsets(oneLine));
    }
}

// Three clicks select the paragraph under them as a whole, with its break: a long line held as
// joined blocks too, wherever in it they are, never only the block they fall in.
TEST_F(MacEditorViewTest, ATripleClickSelectsAWholeLongLine) {
    const QString line = longLine(40000);
    const QString start = QStringLiteral("first line\n") + line + QStringLiteral("\nlast line");
    setBound(start);
    const int lineStart = int(QStringLiteral("first line\n").size());
    for (const int offset : {lineStart + 100, lineStart + 20000, lineStart + int(line.size()) - 100}) {
        SCOPED_TRACE(offset);
        QTextCursor cursor(editor->document());
        cursor.setPosition(documentPosition(*editor, offset));
        editor->setTextCursor(cursor);
        QApplication::processEvents();
        const QPoint point = editor->cursorRect().center();
        QTest::mouseDClick(editor->viewport(), Qt::LeftButton, {}, point);
        QTest::mousePress(editor->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(editor->viewport(), Qt::LeftButton, {}, point);
        const QTextCursor selected = editor->textCursor();
        EXPECT_EQ(textOffset(*editor, selected.selectionStart()), lineStart);
        EXPECT_EQ(textOffset(*editor, selected.selectionEnd()), lineStart + line.size() + 1);
        EXPECT_TRUE(RawPlainText::selectedText(selected) == line + QLatin1Char('\n'));
    }
    EXPECT_EQ(editor->currentText(), start);
}
