/*
 * Keeps the title field and the state's title draft in step both ways, and the field as tall as
 * its text. Typing goes from textChanged through textEdited into the draft; a draft changed
 * elsewhere comes in through pushDraft. The comparison in pushDraft and the m_isPushing flag stop
 * the two from answering each other. The height runs from the document layout through
 * visibleLineCount and sizeHint to updateHeight.
 */
#include "editor/EntryTitleHeader.h"

#include "editor/CaretThroughChange.h"
#include "editor/EntryDetailState.h"
#include "editor/RawPlainText.h"
#include "ui/EditorStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>

EntryTitleHeader::EntryTitleHeader(EntryDetailState* state, QWidget* parent)
    : QPlainTextEdit(parent), m_state(state) {
    setObjectName(QStringLiteral("EntryTitleHeader"));
    setFont(EditorStyle::font(24, QFont::Bold));
    setPlaceholderText(QStringLiteral("New Entry"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(this, &QPlainTextEdit::textChanged, this, &EntryTitleHeader::textEdited);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &EntryTitleHeader::updateHeight);
    connect(m_state, &EntryDetailState::titleDraftChanged, this, &EntryTitleHeader::pushDraft);
    connect(m_state, &EntryDetailState::undoHistoryShouldClear, this,
            [this] { document()->clearUndoRedoStacks(); });
    pushDraft();
    updateHeight();
}

void EntryTitleHeader::pushDraft() {
    const QString draft = m_state->titleDraft();
    const QString shown = RawPlainText::text(*document());
    // Equal texts are left alone: this is the usual case after the user's own typing, and the
    // document need not be replaced under the caret.
    if (shown == draft)
        return;
    CaretThroughChange::replaceText(*this, shown, draft, [this, &draft] {
        // Setting the text emits textChanged; the flag keeps textEdited from writing it back to
        // the draft.
        m_isPushing = true;
        RawPlainText::setText(*document(), draft);
        m_isPushing = false;
    });
    updateHeight();
}

void EntryTitleHeader::textEdited() {
    if (m_isPushing)
        return;
    m_state->setTitleDraft(RawPlainText::text(*document()));
}

void EntryTitleHeader::keyPressEvent(QKeyEvent* event) {
    // A title is one paragraph that wraps; Return does not start a new line in it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void EntryTitleHeader::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // Another width wraps the text differently, so the line count may change.
    updateHeight();
}

int EntryTitleHeader::visibleLineCount() const {
    // The plain-text layout measures its height in lines.
    const int lines = int(document()->documentLayout()->documentSize().height());
    // An empty title still counts as one line; seven lines count as five.
    return std::clamp(lines, 1, maximumLines);
}

QSize EntryTitleHeader::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Three lines at a spacing of 30 with no margins give 3 * 30 + 4 = 94.
    const int height =
        visibleLineCount() * fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 4;
    return {QPlainTextEdit::sizeHint().width(), height};
}

QSize EntryTitleHeader::minimumSizeHint() const {
    return {100, sizeHint().height()};
}

void EntryTitleHeader::updateHeight() {
    const int height = sizeHint().height();
    // setFixedHeight brings a resizeEvent, which calls updateHeight again; the comparison ends
    // that round.
    if (height != this->height())
        setFixedHeight(height);
}
