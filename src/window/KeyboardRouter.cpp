#include "window/KeyboardRouter.h"

#include "editor/DisplayMode.h"
#include "editor/EntryDetailState.h"
#include "editor/EntryDetailView.h"
#include "editor/MacEditorView.h"
#include "lock/LockShield.h"
#include "navigation/NavigationState.h"
#include "platform/KeyboardPlace.h"
#include "window/ContentView.h"
#include "window/DetailColumnView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>

#include <utility>

namespace {

bool isInside(const QWidget* widget, const QWidget* area) {
    return widget && area && (widget == area || area->isAncestorOf(widget));
}

// A widget just made in a shown window is shown by its layout on a later turn of the event loop;
// a key typed before then would go elsewhere. It and the parents still waiting are shown now
// (those hidden on purpose stay hidden).
bool showNow(QWidget* widget) {
    QList<QWidget*> waiting;
    for (QWidget* w = widget; w && !w->isVisible(); w = w->parentWidget()) {
        if (w->isWindow())
            return false;
        // Shown already, it waits only for its parent.
        if (!w->isHidden())
            continue;
        if (w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return false;
        waiting.prepend(w);
    }
    for (QWidget* w : std::as_const(waiting))
        w->show();
    return widget && widget->isVisible();
}

} // namespace

KeyboardRouter::KeyboardRouter(ContentView* window, DetailColumnView* detail, NavigationState* navState)
    : QObject(window), m_window(window), m_detail(detail), m_navState(navState) {
    connect(m_navState, &NavigationState::writingRequested, this,
            [this](const QUuid& entryID, CaretPlacement caret) { giveToEntryBody(entryID, caret); });
    // Hides anywhere in the window (a view retired under the keyboard) and the window's own
    // activation.
    qApp->installEventFilter(this);
}

KeyboardRouter::~KeyboardRouter() {
    qApp->removeEventFilter(this);
}

bool KeyboardRouter::isLocked() const {
    return m_window->lockShield() && m_window->lockShield()->isShielding();
}

bool KeyboardRouter::giveToEntryBody(const QUuid& entryID, CaretPlacement caret) {
    if (isLocked())
        return false;
    EntryDetailView* editor = m_detail->showEntryNow(entryID);
    // Shown first: an editor loads its entry's drafts (and picks Edit or Preview) as it first
    // appears, and a hidden body takes its text only as it is shown, the caret after it.
    if (!editor || !showNow(editor))
        return false;
    // The body takes typing only in Edit mode (an entry made with text, such as the topic
    // picker's, opens in Preview).
    editor->state()->setDisplayMode(DisplayMode::edit);
    MacEditorView* body = editor->textEditor();
    if (!showNow(body))
        return false;
    // The body holds the entry's text, with the caret as it was last left in it.
    body->updateFromBinding();
    body->setFocus(Qt::OtherFocusReason);
    if (caret == CaretPlacement::atEnd)
        body->moveCursor(QTextCursor::End);
    body->ensureCursorVisible();
    return true;
}

QWidget* KeyboardRouter::middleList() const {
    QWidget* middle = m_window->middleView();
    if (!middle || !middle->isVisible())
        return nullptr;
    for (QAbstractItemView* list : middle->findChildren<QAbstractItemView*>()) {
        if (list->isVisible() && list->isEnabled() && list->model() && list->model()->rowCount() > 0)
            return list;
    }
    return nullptr;
}

bool KeyboardRouter::giveToList() {
    if (isLocked())
        return false;
    QWidget* list = middleList();
    if (!list)
        return false;
    list->setFocus(Qt::OtherFocusReason);
    return true;
}

void KeyboardRouter::giveHome() {
    if (isLocked() || giveToList())
        return;
    // Nowhere: the window itself holds the keyboard. Keys then do nothing (its shortcuts still
    // work, and Tab goes to the first control), and the list still takes the keyboard when it
    // first shows rows.
    m_window->setFocus(Qt::OtherFocusReason);
}

bool KeyboardRouter::opensFromWindow(const QWidget* dialog) const {
    for (const QWidget* w = dialog->parentWidget(); w; w = w->parentWidget()) {
        if (w == m_window)
            return true;
    }
    return false;
}

bool KeyboardRouter::holdsKeyboard(const QWidget* widget) const {
    return isInside(QApplication::focusWidget(), widget) || isInside(m_window->focusWidget(), widget);
}

bool KeyboardRouter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Hide: {
        if (!watched->isWidgetType())
            break;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() || widget->window() != m_window || isLocked() || !holdsKeyboard(widget))
            break;
        // The keyboard's place goes away. Left to Qt, the next control in the tab chain would
        // take it. The hidden widget's children still count as shown here: the list must lie
        // outside it.
        QWidget* list = middleList();
        if (list && !isInside(list, widget))
            list->setFocus(Qt::OtherFocusReason);
        else
            m_window->setFocus(Qt::OtherFocusReason);
        break;
    }
    case QEvent::Show: {
        // A sheet or dialog of this window that opens to take text has the keyboard in its
        // first field at once (left to Qt, its first control would take it), unless it chose a
        // place itself. Alerts and file dialogs choose their own.
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || qobject_cast<QMessageBox*>(dialog) || qobject_cast<QFileDialog*>(dialog) ||
            isLocked() || !opensFromWindow(dialog))
            break;
        QWidget* chosen = dialog->focusWidget();
        if (chosen && chosen != dialog)
            break;
        if (QWidget* field = KeyboardPlace::firstTextField(dialog))
            field->setFocus(Qt::OtherFocusReason);
        break;
    }
    case QEvent::WindowActivate: {
        if (watched != m_window || isLocked())
            break;
        // Sent before Qt gives the keyboard back to the window's place; with no place to give it
        // to, Qt would pick the first control of the tab chain.
        QWidget* place = m_window->focusWidget();
        if (!place || !place->isVisible() || !place->isEnabled())
            giveHome();
        break;
    }
    default:
        break;
    }
    return false;
}
