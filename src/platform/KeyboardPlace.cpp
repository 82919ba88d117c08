/*
 * Takes a snapshot of a widget with its caret and selection, and later puts them back. Line edits,
 * also those inside spin boxes, are read and written through QLineEdit; the two multi-line editors
 * share templates that work on a QTextCursor. The saved offsets are clamped to the text as it is
 * at the time of restoring, since it may have changed. The widget is held by a QPointer, so a
 * place outlives its widget and then merely stops being reachable.
 */
#include "platform/KeyboardPlace.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

namespace {

// The line edit that holds a widget's text, also inside a spin box.
QLineEdit* lineEditOf(QWidget* widget) {
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        return field;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
        return spin->findChild<QLineEdit*>();
    return nullptr;
}

bool typesText(const QWidget* widget) {
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        // The field inside a spin box or a time editor is part of a picker, not a text field.
        const QWidget* owner = field->parentWidget();
        return !field->isReadOnly() && !qobject_cast<const QAbstractSpinBox*>(owner) &&
               !qobject_cast<const QComboBox*>(owner);
    }
    if (const auto* editor = qobject_cast<const QPlainTextEdit*>(widget))
        return !editor->isReadOnly();
    if (const auto* editor = qobject_cast<const QTextEdit*>(widget))
        return !editor->isReadOnly();
    return false;
}

// The first field in `content`'s tab order that takes typed text now.
QWidget* firstTextFieldIn(QWidget* content) {
    // The focus chain is a ring through the whole window, so the walk ends on coming back to
    // `content` and has to pass over widgets outside it.
    for (QWidget* widget = content->nextInFocusChain(); widget && widget != content;
         widget = widget->nextInFocusChain()) {
        // isVisibleTo() asks whether the field would show once `content` does, so this also works
        // before `content` itself is shown.
        if (content->isAncestorOf(widget) && typesText(widget) && widget->isVisibleTo(content) &&
            widget->isEnabled())
            return widget;
    }
    return nullptr;
}

// False means only that the widget is not an Editor, which lets the caller try the other type.
template <typename Editor> bool readCursor(QWidget* widget, int& anchor, int& position) {
    auto* editor = qobject_cast<Editor*>(widget);
    if (!editor)
        return false;
    const QTextCursor cursor = editor->textCursor();
    anchor = cursor.anchor();
    position = cursor.position();
    return true;
}

template <typename Editor> bool writeCursor(QWidget* widget, int anchor, int position) {
    auto* editor = qobject_cast<Editor*>(widget);
    if (!editor)
        return false;
    QTextCursor cursor = editor->textCursor();
    // The text may have grown or shrunk meanwhile (a sync, a template): the ends stay inside it.
    const int end = editor->document()->characterCount() - 1;
    // characterCount() includes the final paragraph separator: "abc" counts 4, so the last valid
    // position is 3, and a saved 10 becomes 3.
    anchor = qBound(0, anchor, end);
    position = qBound(0, position, end);
    if (cursor.anchor() == anchor && cursor.position() == position)
        return true;
    // The first call moves both ends, the second only the caret. This order keeps the direction of
    // a selection made backwards.
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    // The text stays where the user scrolled it: setting the cursor would bring it into view.
    const int vertical = editor->verticalScrollBar()->value();
    const int horizontal = editor->horizontalScrollBar()->value();
    editor->setTextCursor(cursor);
    editor->verticalScrollBar()->setValue(vertical);
    editor->horizontalScrollBar()->setValue(horizontal);
    return true;
}

} // namespace

KeyboardPlace KeyboardPlace::of(QWidget* widget) {
    KeyboardPlace place;
    place.m_widget = widget;
    if (!widget)
        return place;
    if (QLineEdit* field = lineEditOf(widget)) {
        place.m_position = field->cursorPosition();
        place.m_anchor = place.m_position;
        if (field->hasSelectedText()) {
            const int start = field->selectionStart();
            const int end = start + int(field->selectedText().size());
            // The caret sits at one end of the selection and the anchor is the other: with 2 to 5
            // selected, a caret at 2 gives anchor 5, a caret at 5 gives anchor 2.
            place.m_anchor = place.m_position == start ? end : start;
        }
        return place;
    }
    if (!readCursor<QPlainTextEdit>(widget, place.m_anchor, place.m_position))
        readCursor<QTextEdit>(widget, place.m_anchor, place.m_position);
    return place;
}

KeyboardPlace KeyboardPlace::inWindow(const QWidget* window) {
    return window ? of(window->focusWidget()) : KeyboardPlace();
}

bool KeyboardPlace::isReachable() const {
    return m_widget && m_widget->isVisible() && m_widget->isEnabled();
}

bool KeyboardPlace::giveBack() const {
    if (!isReachable())
        return false;
    // Focus goes first, so the saved caret and selection are applied after anything the focus
    // change does to them.
    m_widget->setFocus(Qt::OtherFocusReason);
    restoreCaret();
    return true;
}

void KeyboardPlace::restoreCaret() const {
    // A position of -1 marks a widget whose text was not read, so there is nothing to put back.
    if (!m_widget || m_position < 0)
        return;
    if (QLineEdit* field = lineEditOf(m_widget)) {
        const int length = int(field->text().size());
        const int anchor = qBound(0, m_anchor, length);
        const int position = qBound(0, m_position, length);
        // Clamping can make the ends meet: 4 to 7 in a text now 3 long gives 3 and 3, a plain
        // caret. Otherwise the length may be negative: anchor 5 and caret 2 select -3 from 5.
        if (anchor == position) {
            field->deselect();
            field->setCursorPosition(position);
        } else {
            // setSelection leaves the caret at its second end.
            field->setSelection(anchor, position - anchor);
        }
        return;
    }
    if (!writeCursor<QPlainTextEdit>(m_widget, m_anchor, m_position))
        writeCursor<QTextEdit>(m_widget, m_anchor, m_position);
}

QWidget* KeyboardPlace::firstTextField(QWidget* area) {
    return area ? firstTextFieldIn(area) : nullptr;
}
