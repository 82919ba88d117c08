#include "platform/InputCover.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

namespace {

bool isInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::WhatsThis:
    case QEvent::QueryWhatsThis:
        return true;
    default:
        return false;
    }
}

bool takesTabFocus(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// Covers in the order they started. Only the newest acts: the lock's cover laid over the topic
// picker's must not be raised over, nor have its input dropped, by the older one.
QList<InputCover*>& activeCovers() {
    static QList<InputCover*> covers;
    return covers;
}

} // namespace

InputCover::InputCover(QWidget* window, QWidget* cover, Reach reach, std::function<QWidget*()> focusTarget)
    : QObject(cover), m_window(window), m_cover(cover), m_reach(reach),
      m_focusTarget(std::move(focusTarget)) {
    m_cover->setGeometry(m_window->rect());
    // Everything is filtered from here on, before the first frame of the cover.
    activeCovers().append(this);
    qApp->installEventFilter(this);
    // A menu or popover opened from under the cover would go on taking keys and clicks.
    for (int open = 0; open < 16; ++open) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup || !popup->close())
            break;
    }
    m_cover->show();
    m_cover->raise();
    focusCover();
}

InputCover::~InputCover() {
    qApp->removeEventFilter(this);
    activeCovers().removeOne(this);
}

void InputCover::focusCover() {
    if (!m_cover || activeCovers().constLast() != this)
        return;
    QWidget* target = m_focusTarget ? m_focusTarget() : nullptr;
    (target ? target : m_cover.data())->setFocus(Qt::OtherFocusReason);
}

bool InputCover::isInsideCover(const QObject* object) const {
    if (!m_cover)
        return false;
    for (const QObject* o = object; o; o = o->parent()) {
        if (o == m_cover)
            return true;
    }
    return false;
}

bool InputCover::coversWidget(const QWidget* widget) const {
    return m_reach == Reach::application || widget->window() == m_window;
}

void InputCover::keepKeyboard() {
    if (!m_cover || QApplication::activeWindow() != m_window)
        return;
    if (!QApplication::focusWidget())
        focusCover();
}

void InputCover::raiseCover() {
    if (m_cover && activeCovers().constLast() == this)
        m_cover->raise();
}

// Tab goes round the cover's own controls: Qt's focus chain runs through the whole window, and
// the next control after the cover's last is one of those under it.
bool InputCover::moveFocusInside(bool forward) {
    QWidget* current = QApplication::focusWidget();
    if (!current || !isInsideCover(current))
        current = m_cover;
    QWidget* candidate = current;
    for (int steps = 0; steps < 10000; ++steps) {
        candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == current)
            break;
        if (isInsideCover(candidate) && takesTabFocus(candidate)) {
            candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool InputCover::eventFilter(QObject* watched, QEvent* event) {
    if (!m_cover || activeCovers().constLast() != this)
        return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (isInsideCover(watched)) {
        if (type == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
            const bool backtab = key->key() == Qt::Key_Backtab ||
                                 (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
            if (plain && (key->key() == Qt::Key_Tab || backtab)) {
                moveFocusInside(!backtab);
                return true;
            }
        }
        if (type == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                QTimer::singleShot(0, this, &InputCover::keepKeyboard);
        }
        return QObject::eventFilter(watched, event);
    }
    if (watched == m_window) {
        if (type == QEvent::Resize)
            m_cover->setGeometry(m_window->rect());
        // A child added to the window later would lie above the cover.
        if (type == QEvent::ChildAdded)
            QTimer::singleShot(0, this, &InputCover::raiseCover);
    }

    if (type == QEvent::Shortcut) {
        if (watched->property(reachableProperty).toBool())
            return false;
        // A QShortcut or QAction outside the cover, or a mnemonic of a widget outside it. Under
        // Reach::window, shortcuts of another active window (a dialog) are its own.
        if (m_reach == Reach::window) {
            const QWidget* active = QApplication::activeWindow();
            if (active && active != m_window)
                return false;
        }
        const auto* shortcut = qobject_cast<const QShortcut*>(watched);
        return !(shortcut && isInsideCover(shortcut->parent()));
    }
    if (!watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);

    if ((type == QEvent::ZOrderChange || type == QEvent::Show) && widget->parentWidget() == m_window) {
        // Another overlay showed or raised itself above the cover: the cover goes back on top.
        QTimer::singleShot(0, this, &InputCover::raiseCover);
        return false;
    }
    if (type == QEvent::FocusIn && widget->window() == m_window) {
        QTimer::singleShot(0, this, &InputCover::focusCover);
        return false;
    }
    if (isInputEvent(type) && coversWidget(widget))
        return true;
    return false;
}
