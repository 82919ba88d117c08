#include "lock/LockShield.h"

#include "lock/AppLockManager.h"
#include "lock/ConcealedAccessibility.h"
#include "lock/LockOverlayView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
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

// Text the program put on the clipboard or the X11 primary selection (an entry's text selected
// before the lock) would go on being served to any program that asks: it is given up. What
// other programs own is left alone.
void giveUpSelections() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    if (clipboard->ownsClipboard())
        clipboard->clear(QClipboard::Clipboard);
    if (clipboard->supportsSelection() && clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
}

// Windows that are gone for good when closed, rather than hidden and shown again.
bool isTransient(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen;
}

} // namespace

LockShield::LockShield(AppLockManager& manager, QWidget* window)
    : QObject(window), m_manager(manager), m_window(window) {
    connect(&m_manager, &AppLockManager::isLockedChanged, this, &LockShield::update);
    connect(&m_manager, &AppLockManager::isPasscodeSetChanged, this, &LockShield::update);
    update();
}

LockShield::~LockShield() {
    qApp->removeEventFilter(this);
    if (m_overlay)
        ConcealedAccessibility::reveal(m_window);
}

bool LockShield::isShielding() const {
    return !m_overlay.isNull();
}

LockOverlayView* LockShield::overlay() const {
    return m_overlay.data();
}

void LockShield::update() {
    const bool covered = m_manager.isLocked() && m_manager.isPasscodeSet();
    if (covered == isShielding())
        return;
    if (covered) {
        m_focusBeforeLock = QApplication::focusWidget();
        m_overlay = new LockOverlayView(m_manager, m_window);
        m_overlay->setGeometry(m_window->rect());
        // Everything is filtered from here on, before the first frame of the cover.
        qApp->installEventFilter(this);
        const bool applicationIsActive = QApplication::activeWindow() != nullptr;
        hideOtherWindows();
        m_overlay->show();
        m_overlay->raise();
        ConcealedAccessibility::conceal(m_window, m_overlay);
        giveUpSelections();
        // A sheet that had the keyboard is gone: the window takes it back for the cover (but a
        // window locked in the background is not brought forward).
        if (applicationIsActive)
            m_window->activateWindow();
        m_overlay->preferredFocus()->setFocus(Qt::OtherFocusReason);
        emit shieldingChanged(true);
        return;
    }
    qApp->removeEventFilter(this);
    // The cover may be in the middle of its own handler (the right passcode): it goes later.
    LockOverlayView* overlay = m_overlay;
    m_overlay = nullptr;
    overlay->hide();
    overlay->deleteLater();
    ConcealedAccessibility::reveal(m_window);
    emit shieldingChanged(false);
    const QList<QPointer<QWidget>> hidden = std::exchange(m_hiddenWindows, {});
    for (const QPointer<QWidget>& window : hidden) {
        if (window)
            window->show();
    }
    if (m_focusBeforeLock && m_focusBeforeLock->isEnabled() && m_focusBeforeLock->isVisible())
        m_focusBeforeLock->setFocus(Qt::OtherFocusReason);
}

void LockShield::hideOtherWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != m_window && window->isVisible() && !isInsideOverlay(window))
            hideLater(window);
    }
}

void LockShield::hideLater(QWidget* window) {
    if (isTransient(window)) {
        window->close();
        return;
    }
    if (!m_hiddenWindows.contains(window))
        m_hiddenWindows.append(window);
    window->hide();
}

bool LockShield::isInsideOverlay(const QObject* object) const {
    if (!m_overlay)
        return false;
    for (const QObject* o = object; o; o = o->parent()) {
        if (o == m_overlay)
            return true;
    }
    return false;
}

bool LockShield::belongsToWindow(const QWidget* widget) const {
    return widget && widget->window() == m_window;
}

void LockShield::raise() {
    if (m_overlay)
        m_overlay->raise();
}

bool LockShield::eventFilter(QObject* watched, QEvent* event) {
    if (!m_overlay || isInsideOverlay(watched))
        return QObject::eventFilter(watched, event);
    if (watched == m_window) {
        if (event->type() == QEvent::Resize)
            m_overlay->setGeometry(m_window->rect());
        // A child added to the window later would lie above the cover.
        if (event->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, &LockShield::raise);
    }

    const QEvent::Type type = event->type();
    if (type == QEvent::Shortcut) {
        // A QShortcut or QAction outside the cover, or a mnemonic of a widget outside it.
        const auto* shortcut = qobject_cast<const QShortcut*>(watched);
        if (shortcut && isInsideOverlay(shortcut->parent()))
            return false;
        return true;
    }
    if (!watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);

    if (type == QEvent::Show && widget->isWindow() && widget != m_window) {
        // A window opened while locked (a sheet, an alert, a menu): out of sight until unlocked.
        QPointer<QWidget> opened(widget);
        QTimer::singleShot(0, this, [this, opened] {
            if (opened && m_overlay && opened->isVisible())
                hideLater(opened);
        });
        return false;
    }
    if ((type == QEvent::ZOrderChange || type == QEvent::Show) && widget->parentWidget() == m_window) {
        // Another overlay showed or raised itself above the cover: the cover goes back on top.
        QTimer::singleShot(0, this, &LockShield::raise);
        return false;
    }
    if (type == QEvent::FocusIn && belongsToWindow(widget)) {
        QTimer::singleShot(0, this, [this] {
            if (m_overlay)
                m_overlay->preferredFocus()->setFocus(Qt::OtherFocusReason);
        });
        return false;
    }
    if (isInputEvent(type))
        return true;
    return false;
}
