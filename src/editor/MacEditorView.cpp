#include "editor/MacEditorView.h"

#include "editor/CaretThroughChange.h"
#include "editor/JoinedLineLayout.h"
#include "editor/RawPlainText.h"
#include "ui/EditorStyle.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <utility>

MacEditorView::MacEditorView(Getter get, Setter set, QWidget* parent)
    : QPlainTextEdit(parent), m_get(std::move(get)), m_set(std::move(set)) {
    // A long line's joined blocks shown as one paragraph.
    auto* text = new QTextDocument(this);
    text->setDocumentLayout(new JoinedLineLayout(text));
    setDocument(text);
    setObjectName(QStringLiteral("MacEditorView"));
    setFont(EditorStyle::font(15));
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    // Transparent over the detail column's background.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(4);
    setViewportMargins(0, 4, 0, 4);

    m_typingPause.setSingleShot(true);
    m_typingPause.setInterval(typingPauseMs);
    connect(&m_typingPause, &DelayTimer::timeout, this, &MacEditorView::pauseEnded);
    m_typingWait.setSingleShot(true);
    m_typingWait.setInterval(longestTypingWaitMs);
    connect(&m_typingWait, &DelayTimer::timeout, this, &MacEditorView::handOverText);
    connect(this, &QPlainTextEdit::textChanged, this, &MacEditorView::textDidChange);
    connect(document(), &QTextDocument::contentsChange, this, &MacEditorView::contentsDidChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &MacEditorView::keepCaret);
    updateFromBinding();
}

QString MacEditorView::currentText() const {
    return m_isTextKept ? m_text : RawPlainText::text(*document());
}

void MacEditorView::contentsDidChange(int position, int removed, int added) {
    if (m_isPushing || !m_isTextKept)
        return;
    const QTextDocument& document = *this->document();
    const int length = document.characterCount() - 1; // without the closing block break
    // The change replaced `removed` characters at `position` with `added` new ones. A report
    // that does not fit the text kept (the document reports some changes wider than they are)
    // makes the next read take the whole text again.
    if (!RawPlainText::positionsMatch(document) || position < 0 || position + removed > m_text.size() ||
        position + added > length) {
        m_isTextKept = false;
        m_text.clear();
        return;
    }
    m_text.replace(position, removed, RawPlainText::textBetween(document, position, position + added));
    if (m_text.size() != length) {
        m_isTextKept = false;
        m_text.clear();
    }
}

void MacEditorView::updateFromBinding() {
    if (m_isTyping)
        return; // the view holds newer text; the running pause writes it
    // A hidden editor (the preview is shown) takes the text when it comes back: putting a long
    // body into a text view costs time the preview should have.
    if (!isVisible()) {
        m_isStale = true;
        return;
    }
    m_isStale = false;
    const QString bound = m_get ? m_get() : QString();
    // Reading the view's text costs a copy of it, so first rule out the common case cheaply: the
    // bound text is what this view wrote or was given last, and nothing was typed since.
    if (bound.constData() == m_shown.constData() && bound.size() == m_shown.size()) {
        takeOwnersCaret();
        return;
    }
    // (A document of joined blocks has more positions than its text has characters.)
    const bool mayBeEqual =
        !RawPlainText::positionsMatch(*document()) || document()->characterCount() - 1 <= bound.size();
    if (mayBeEqual && currentText() == bound) {
        m_shown = bound;
        keepText(bound);
        takeOwnersCaret();
        return;
    }
    const int scroll = verticalScrollBar()->value();
    const auto put = [this, &bound] {
        m_isPushing = true;
        // Replacing the whole text also empties the undo history, which only knew the old text.
        RawPlainText::setText(*document(), bound, true);
        m_isPushing = false;
        m_shown = bound;
        keepText(bound);
    };
    if (m_shownOwner != m_caretOwner) {
        put();
        takeOwnersCaret();
    } else {
        // The same entry changed from outside (a repair, a sync): the caret stays in its word.
        CaretThroughChange::replaceText(*this, currentText(), bound, put);
    }
    verticalScrollBar()->setValue(scroll);
}

void MacEditorView::setCaretOwner(const QUuid& owner) {
    m_caretOwner = owner;
}

void MacEditorView::keepCaret() {
    if (m_isPushing)
        return;
    // A text equal to the one the view held (two empty bodies) was not pushed: it is the owner's.
    if (m_shownOwner != m_caretOwner) {
        if (!isVisible() || m_isTyping || currentText() != (m_get ? m_get() : QString()))
            return;
        m_shownOwner = m_caretOwner;
    }
    const QTextCursor cursor = textCursor();
    m_carets.insert(m_shownOwner, {cursor.anchor(), cursor.position()});
}

void MacEditorView::takeOwnersCaret() {
    if (m_shownOwner == m_caretOwner)
        return;
    m_shownOwner = m_caretOwner;
    QTextCursor cursor(document());
    const int length = document()->characterCount() - 1;
    const auto kept = m_carets.constFind(m_caretOwner);
    if (kept == m_carets.constEnd()) {
        cursor.movePosition(QTextCursor::End);
    } else {
        // The text may have changed since (a sync): the ends stay inside it.
        cursor.setPosition(qBound(0, kept->anchor, length));
        cursor.setPosition(qBound(0, kept->position, length), QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
}

void MacEditorView::showEvent(QShowEvent* event) {
    // Shown again with another owner's text to take (or its caret, the text being equal).
    if (m_isStale || m_shownOwner != m_caretOwner)
        updateFromBinding();
    QPlainTextEdit::showEvent(event);
}

void MacEditorView::insertFromMimeData(const QMimeData* source) {
    // Pasted (or dropped) as if typed: each line break takes the kind of the line's own, as Enter
    // does, where a pasted fragment would bring line feeds into a body of CR LF lines.
    if (!source || !source->hasText())
        return;
    QTextCursor cursor = textCursor();
    RawPlainText::insertText(cursor, source->text());
    setTextCursor(cursor);
    ensureCursorVisible();
}

void MacEditorView::dropEvent(QDropEvent* event) {
    // Text dragged within the editor (Qt's drag starts on the viewport): Qt would take it away with
    // a deletion of its own, which gives the line left the break kind of the last line the deletion
    // reached. It is moved the way typing and deleting edit instead, as one edit.
    const bool dragWithin = event->source() == viewport() || event->source() == this;
    QTextCursor selection = textCursor();
    if (!dragWithin || event->dropAction() != Qt::MoveAction || isReadOnly() || !selection.hasSelection() ||
        !event->mimeData() || !event->mimeData()->hasText()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    QTextCursor insertion = cursorForPosition(event->position().toPoint());
    if (const int shared = sharedRowPosition(event->position()); shared >= 0)
        insertion.setPosition(shared);
    RawPlainText::moveText(selection, insertion);
    // Qt's own drag state ends (its drop marker goes) with a drop that brings nothing.
    QMimeData nothing;
    QDropEvent ended(event->position(), event->possibleActions(), &nothing, event->buttons(),
                     event->modifiers());
    QPlainTextEdit::dropEvent(&ended);
    event->setDropAction(Qt::MoveAction);
    event->accept();
    setTextCursor(insertion);
    ensureCursorVisible();
}

QMimeData* MacEditorView::createMimeDataFromSelection() const {
    if (!RawPlainText::hasJoins(*document()))
        return QPlainTextEdit::createMimeDataFromSelection();
    // The selection's text with no break at a join, in the form Qt gives a plain text's copy.
    QString text = RawPlainText::selectedText(textCursor());
    for (QChar& ch : text) {
        if (ch == QChar::LineSeparator)
            ch = QLatin1Char('\n');
        else if (ch == QChar::Nbsp)
            ch = QLatin1Char(' ');
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

bool MacEditorView::deleteAcrossBreak(QKeyEvent* event) {
    const bool backward = event == QKeySequence::Backspace || event == QKeySequence::DeleteStartOfWord ||
                          (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier));
    const bool forward = event == QKeySequence::Delete || event == QKeySequence::DeleteEndOfWord;
    const bool word = event == QKeySequence::DeleteStartOfWord || event == QKeySequence::DeleteEndOfWord;
    QTextCursor cursor = textCursor();
    if ((!backward && !forward) || cursor.hasSelection() || RawPlainText::positionsMatch(*document()))
        return false;
    const auto atJoinBefore = [&] { return cursor.atBlockStart() && RawPlainText::isJoined(cursor.block()); };
    const auto atJoinAfter = [&] {
        return cursor.atBlockEnd() && RawPlainText::isJoined(cursor.block().next());
    };
    const auto atBreak = [&] {
        return backward ? cursor.atBlockStart() && cursor.block().previous().isValid()
                        : cursor.atBlockEnd() && cursor.block().next().isValid();
    };
    // The break (or join) at the cursor, taken away so that the break before the line stays.
    const auto removeBreak = [&] {
        cursor.movePosition(backward ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter,
                            QTextCursor::KeepAnchor);
        RawPlainText::removeSelectedText(cursor);
    };
    const bool atJoin = backward ? atJoinBefore() : atJoinAfter();
    // A word deleted across a line's break is Qt's own (the document keeps the kinds right).
    if (!atJoin && (word || !atBreak()))
        return false;
    cursor.beginEditBlock();
    if (atJoin) {
        // The joins at the cursor go first (merging blocks changes no text), then the character
        // or word, as one edit.
        while (backward ? atJoinBefore() : atJoinAfter())
            removeBreak();
        if (word) {
            cursor.movePosition(backward ? QTextCursor::PreviousWord : QTextCursor::NextWord,
                                QTextCursor::KeepAnchor);
            RawPlainText::removeSelectedText(cursor);
        } else if (atBreak()) {
            removeBreak();
        } else if (backward) {
            cursor.deletePreviousChar();
        } else {
            cursor.deleteChar();
        }
    } else {
        removeBreak();
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void MacEditorView::keyPressEvent(QKeyEvent* event) {
    // Return starts a new line and does nothing else. Qt's own handling treats an empty line whose
    // block format carries a property as a list item to leave: it clears the format (the kind of
    // line end the line remembers, see RawPlainText) instead of starting a line.
    const bool plainReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                             !(event->modifiers() & ~Qt::KeypadModifier);
    if (plainReturn && !isReadOnly()) {
        QTextCursor cursor = textCursor();
        // The new line's break is its line's kind, never the join of the block it starts in; a
        // selection goes first, leaving the break before it as it was.
        cursor.beginEditBlock();
        RawPlainText::removeSelectedText(cursor);
        cursor.insertBlock(RawPlainText::lineFormat(cursor.block()), cursor.charFormat());
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (!isReadOnly() && deleteAcrossBreak(event)) {
        event->accept();
        return;
    }
    const int before = textCursor().position();
    // (Where the caret was on screen matters to a move between rows only.)
    const bool betweenRows =
        event == QKeySequence::MoveToNextLine || event == QKeySequence::MoveToPreviousLine ||
        event == QKeySequence::SelectNextLine || event == QKeySequence::SelectPreviousLine;
    const QRect beforeRect = betweenRows && RawPlainText::hasJoins(*document()) ? cursorRect() : QRect();
    QPlainTextEdit::keyPressEvent(event);
    moveOnAcrossSharedRow(event, before, beforeRect);
    // A move by a character or a word that only passed a join (the end of one block and the start
    // of the next are the same place in the text) goes on by one more.
    const bool characterOrWordMove =
        event == QKeySequence::MoveToNextChar || event == QKeySequence::MoveToPreviousChar ||
        event == QKeySequence::SelectNextChar || event == QKeySequence::SelectPreviousChar ||
        event == QKeySequence::MoveToNextWord || event == QKeySequence::MoveToPreviousWord ||
        event == QKeySequence::SelectNextWord || event == QKeySequence::SelectPreviousWord;
    const int after = textCursor().position();
    if (characterOrWordMove && std::abs(after - before) == 1 && RawPlainText::hasJoins(*document())) {
        const QTextBlock later = document()->findBlock(std::max(before, after));
        if (later.position() == std::max(before, after) && RawPlainText::isJoined(later))
            QPlainTextEdit::keyPressEvent(event);
    }
}

void MacEditorView::moveOnAcrossSharedRow(QKeyEvent* event, int before, const QRect& beforeRect) {
    if (!RawPlainText::hasJoins(*document()))
        return;
    const bool select = event == QKeySequence::SelectNextLine || event == QKeySequence::SelectPreviousLine ||
                        event == QKeySequence::SelectStartOfLine || event == QKeySequence::SelectEndOfLine;
    const QTextCursor::MoveMode mode = select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    QTextCursor cursor = textCursor();
    if (event == QKeySequence::MoveToNextLine || event == QKeySequence::MoveToPreviousLine ||
        event == QKeySequence::SelectNextLine || event == QKeySequence::SelectPreviousLine) {
        // From the one block to the other on the row they share: still on that row.
        if (document()->findBlock(before) != cursor.block() && cursorRect().top() == beforeRect.top())
            QPlainTextEdit::keyPressEvent(event);
        return;
    }
    bool moved = false;
    if (event == QKeySequence::MoveToStartOfLine || event == QKeySequence::SelectStartOfLine) {
        // At the start of a joined block's first line: the row starts in the blocks before.
        while (cursor.atBlockStart() && JoinedLineLayout::sharesRow(cursor.block())) {
            cursor.setPosition(cursor.position() - 1, mode);
            cursor.movePosition(QTextCursor::StartOfLine, mode);
            moved = true;
        }
    } else if (event == QKeySequence::MoveToEndOfLine || event == QKeySequence::SelectEndOfLine) {
        // At the end of a block whose row a joined block goes on: the row ends in that block.
        while (cursor.atBlockEnd() && JoinedLineLayout::sharesRow(cursor.block().next())) {
            cursor.setPosition(cursor.position() + 1, mode);
            cursor.movePosition(QTextCursor::EndOfLine, mode);
            moved = true;
        }
    }
    if (moved)
        setTextCursor(cursor);
}

int MacEditorView::sharedRowPosition(const QPointF& point) const {
    if (!RawPlainText::hasJoins(*document()))
        return -1;
    const QTextCursor under = cursorForPosition(point.toPoint());
    if (!under.atBlockEnd())
        return -1;
    for (QTextBlock block = under.block().next(); JoinedLineLayout::sharesRow(block); block = block.next()) {
        const QTextLine first = block.layout()->lineAt(0);
        const QPointF origin = blockBoundingGeometry(block).translated(contentOffset()).topLeft();
        const QRectF line = first.rect().translated(origin);
        if (point.y() < line.top() || point.y() >= line.bottom())
            return -1;
        if (block.textDirection() == Qt::RightToLeft ? point.x() > line.right() : point.x() < line.left())
            return -1; // on the part of the row before it, where Qt's answer holds
        const int offset = first.xToCursor(point.x() - origin.x());
        // Past a block that lies all on the row, the row may go on with the block after it.
        if (offset < first.textLength() || block.layout()->lineCount() > 1 ||
            !JoinedLineLayout::sharesRow(block.next()))
            return block.position() + offset;
    }
    return -1;
}

void MacEditorView::placeOnSharedRow(const QPointF& point, int qtPosition, QTextCursor::MoveMode mode) {
    const int shared = sharedRowPosition(point);
    QTextCursor cursor = textCursor();
    // Qt leaves a selection pressed into as it was (a drag may start): so is it left here.
    if (shared < 0 || cursor.position() != qtPosition ||
        (cursor.hasSelection() && mode == QTextCursor::MoveAnchor))
        return;
    cursor.setPosition(shared, mode);
    setTextCursor(cursor);
}

void MacEditorView::paintEvent(QPaintEvent* event) {
    if (!RawPlainText::hasJoins(*document())) {
        QPlainTextEdit::paintEvent(event);
        return;
    }
    // A joined block's first line may lie on the row above its rectangle, and Qt draws a block only
    // where its rectangle meets what is repainted (what is drawn stays inside that all the same).
    const int row = fontMetrics().lineSpacing();
    QPaintEvent wider(event->rect().adjusted(0, -row, 0, row));
    QPlainTextEdit::paintEvent(&wider);
}

void MacEditorView::mousePressEvent(QMouseEvent* event) {
    const int qtPosition = cursorForPosition(event->position().toPoint()).position();
    const bool afterDoubleClick = std::exchange(m_afterDoubleClick, false);
    QPlainTextEdit::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    placeOnSharedRow(event->position(), qtPosition,
                     event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor
                                                            : QTextCursor::MoveAnchor);
    if (afterDoubleClick)
        selectWholeLine();
}

void MacEditorView::selectWholeLine() {
    if (!RawPlainText::hasJoins(*document()))
        return;
    // Qt's third click selects the block under it, with the break after it: of a long line, the
    // line's blocks from the first to the last.
    const QTextCursor selected = textCursor();
    QTextBlock first = document()->findBlock(selected.selectionStart());
    const QTextBlock after = first.next();
    const int blockEnd = after.isValid() ? after.position() : first.position() + first.length() - 1;
    if (selected.selectionStart() != first.position() || selected.selectionEnd() != blockEnd)
        return; // not a block Qt selected
    while (RawPlainText::isJoined(first) && first.previous().isValid())
        first = first.previous();
    QTextBlock last = document()->findBlock(selected.selectionStart());
    while (RawPlainText::isJoined(last.next()))
        last = last.next();
    QTextCursor line(document());
    line.setPosition(first.position());
    line.setPosition(last.next().isValid() ? last.next().position() : last.position() + last.length() - 1,
                     QTextCursor::KeepAnchor);
    setTextCursor(line);
}

void MacEditorView::mouseMoveEvent(QMouseEvent* event) {
    const int qtPosition = cursorForPosition(event->position().toPoint()).position();
    QPlainTextEdit::mouseMoveEvent(event);
    if (event->buttons() & Qt::LeftButton)
        placeOnSharedRow(event->position(), qtPosition, QTextCursor::KeepAnchor);
}

void MacEditorView::mouseReleaseEvent(QMouseEvent* event) {
    const int shared = sharedRowPosition(event->position());
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && shared >= 0 && !isReadOnly() &&
        clipboard->supportsSelection()) {
        // The selection's text pasted where the click lies in the text.
        QTextCursor cursor = textCursor();
        cursor.setPosition(shared);
        setTextCursor(cursor);
        insertFromMimeData(clipboard->mimeData(QClipboard::Selection));
        event->accept();
        return;
    }
    const int qtPosition = cursorForPosition(event->position().toPoint()).position();
    QPlainTextEdit::mouseReleaseEvent(event);
    // A press into the selection that started no drag puts the caret where Qt finds the release.
    if (event->button() == Qt::LeftButton && !textCursor().hasSelection())
        placeOnSharedRow(event->position(), qtPosition, QTextCursor::MoveAnchor);
}

void MacEditorView::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    m_afterDoubleClick = event->button() == Qt::LeftButton;
    const int shared = event->button() == Qt::LeftButton ? sharedRowPosition(event->position()) : -1;
    if (shared < 0)
        return;
    // The word where the click lies in the text, not the one Qt finds at the end of the block before.
    QTextCursor cursor(document());
    cursor.setPosition(shared);
    cursor.select(QTextCursor::WordUnderCursor);
    setTextCursor(cursor);
}

void MacEditorView::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    const bool hasBreak = std::any_of(commit.cbegin(), commit.cend(), [](QChar ch) {
        return ch == u'\n' || ch == u'\r' || ch == QChar::ParagraphSeparator;
    });
    if (!hasBreak || isReadOnly() || !RawPlainText::hasJoins(*document())) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // A committed text with lines starts them as typed ones (Qt would give them the join of the
    // block they start in); the composition that goes on is Qt's.
    QTextCursor cursor = textCursor();
    if (event->replacementLength() > 0) {
        const int from = cursor.position() + event->replacementStart();
        cursor.setPosition(from);
        cursor.setPosition(from + event->replacementLength(), QTextCursor::KeepAnchor);
    }
    RawPlainText::insertText(cursor, commit);
    setTextCursor(cursor);
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&composing);
    event->accept();
}

void MacEditorView::commitPendingText() {
    if (!m_isTyping)
        return;
    m_typingPause.stop();
    pauseEnded();
}

void MacEditorView::clearUndoHistory() {
    document()->clearUndoRedoStacks();
}

void MacEditorView::textDidChange() {
    if (m_isPushing)
        return;
    // The text itself is read when the pause ends: it is the same text as at the last change,
    // and reading a long body on every keystroke would cost a copy of it each time.
    m_isTyping = true;
    m_typingPause.start();
    // Keys that come faster than the pause would keep it from ever ending: what they typed is
    // written after a second all the same. Only its first key starts this wait.
    if (!m_typingWait.isActive())
        m_typingWait.start();
}

void MacEditorView::keepText(const QString& text) {
    m_isTextKept = RawPlainText::positionsMatch(*document());
    m_text = m_isTextKept ? text : QString();
}

void MacEditorView::pauseEnded() {
    m_typingWait.stop();
    m_isTyping = false;
    handOverText();
}

void MacEditorView::handOverText() {
    // At a pause's end, and a second into typing that goes on: then the typing state stays, so
    // the draft written is not pushed back into the view.
    const QString text = currentText();
    keepText(text);
    m_shown = text;
    if (m_set && (!m_get || m_get() != text))
        m_set(text);
}
