#pragma once

#include "platform/DelayTimer.h"

#include <QHash>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QUuid>

#include <functional>

// The body editor: Markdown edited as plain text, with no styling and no automatic changes.
//
// It is bound to a text (the editor's body draft) through a getter and a setter:
// - Typing marks the editor as typing and restarts a pause of 0.1 s; only when the pause has
//   passed is the text written through the setter, so whatever the draft drives runs once per
//   pause, not once per keystroke. Typing that goes on without such a pause is written all the
//   same once it has waited a second (the drafts' recovery file then keeps up with it); the
//   typing goes on, and the pause still writes what follows.
// - updateFromBinding() pushes the bound text into the view when it changed elsewhere (another
//   entry loaded, a template appended), but never while the user is typing; the selection is
//   kept when it still fits.
// - The bound text has an owner (the entry it is the body of, setCaretOwner()): the view keeps
//   the caret and selection each owner's text was left with, and when it takes another owner's
//   text it puts them back where they were left in that text, or at its end if it has not held it
//   before.
// - commitPendingText() ends a running pause at once and writes its text: the owner calls it
//   before it reads or replaces the draft, so typed text never lands in another entry.
//
// The text is read back exactly as it was given: line endings, no-break spaces and line
// separators are not rewritten. A very long line is held as joined blocks (see RawPlainText) and
// shown as one paragraph (see JoinedLineLayout); typing, deleting, moving by character, word or
// line, Home and End, clicking, copying and pasting across a join do what they do inside one line.
class MacEditorView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int typingPauseMs = 100;
    // The longest typed text waits for the setter while the keys go on without a pause.
    static constexpr int longestTypingWaitMs = 1000;

    using Getter = std::function<QString()>;
    using Setter = std::function<void(const QString&)>;

    MacEditorView(Getter get, Setter set, QWidget* parent = nullptr);

    bool isTyping() const { return m_isTyping; }
    // The whole text as the user sees it now (typed text included).
    QString currentText() const;

    void updateFromBinding();
    // The owner of the bound text from now on; the view takes its caret with its text.
    void setCaretOwner(const QUuid& owner);
    void commitPendingText();
    void clearUndoHistory();

protected:
    void showEvent(QShowEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void textDidChange();
    void contentsDidChange(int position, int removed, int added);
    void pauseEnded();
    void handOverText();
    void keepText(const QString& text);
    // Backspace and Delete at a line's break, and they and their word forms at a join, in a body
    // whose breaks are marked: false when the key is not one of them or the cursor is not there.
    bool deleteAcrossBreak(QKeyEvent* event);
    // A key that moves between rows or to a row's ends, which stopped between two blocks that
    // share a row (the end of the one and the start of the other), goes on to where it moves in
    // one paragraph.
    void moveOnAcrossSharedRow(QKeyEvent* event, int before, const QRect& beforeRect);
    // Where a point of the viewport lies in the text when it is on a joined block's part of a row
    // it shares with the block before (Qt finds the end of the block before there); -1 elsewhere.
    int sharedRowPosition(const QPointF& point) const;
    // The caret Qt put at `qtPosition` for a click at `point` goes where the point lies in the text.
    void placeOnSharedRow(const QPointF& point, int qtPosition, QTextCursor::MoveMode mode);
    // After a third click, which selects a block: the whole line that block is part of.
    void selectWholeLine();
    // The caret moved in the owner's text: it is kept for the owner.
    void keepCaret();
    // The view's text is the owner's from now on: its caret as left, or at the end.
    void takeOwnersCaret();

    struct Caret {
        int anchor = 0;
        int position = 0;
    };

    Getter m_get;
    Setter m_set;
    bool m_isTyping = false;
    bool m_afterDoubleClick = false; // the next press may be a third click
    bool m_isPushing = false;
    bool m_isStale = false; // hidden while the bound text changed
    // The text last written or pushed, shared (not copied): equal to the view's text while the
    // user is not typing.
    QString m_shown;
    // The view's text, kept change by change while it is typed into, so that the end of a pause
    // does not read a long body back out of the document; read afresh when it cannot be kept.
    QString m_text;
    bool m_isTextKept = false;
    DelayTimer m_typingPause;
    // Started by the first key that has not been written, and not restarted by later ones.
    DelayTimer m_typingWait;
    // The owner of the bound text, and the one whose text the view holds (they differ from an
    // owner's change until its text is taken).
    QUuid m_caretOwner;
    QUuid m_shownOwner;
    QHash<QUuid, Caret> m_carets;
};
