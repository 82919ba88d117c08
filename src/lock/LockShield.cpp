#include "lock/LockShield.h"

#include "lock/AppLockManager.h"
#include "lock/ConcealedAccessibility.h"
#include "lock/KeyboardClaim.h"
#include "lock/LockOverlayView.h"
#include "platform/ActiveWindowWatch.h"
#include "platform/InputCover.h"
#include "platform/NoticeGate.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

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
    delete m_cover;
    if (m_overlay) {
        ConcealedAccessibility::reveal(m_window);
        NoticeGate::shared().release();
    }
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
        // Also when the application is in the background (locked with the screen): the window's
        // own place then.
        QWidget* focus = QApplication::focusWidget();
        m_keyboardBeforeLock = KeyboardPlace::of(focus ? focus : m_window->focusWidget());
        m_windowPlaceBeforeLock = KeyboardPlace::inWindow(m_window);
        m_activeBeforeLock = QApplication::activeWindow();
        m_overlay = new LockOverlayView(m_manager, m_window);
        const bool applicationIsActive = QApplication::activeWindow() != nullptr;
        // Notices that arrive from here on wait for the unlock.
        NoticeGate::shared().hold();
        // Windows that open while locked are hidden as they show.
        qApp->installEventFilter(this);
        // Input to anything but the cover is dropped from here on, before its first frame.
        QPointer<LockOverlayView> overlay(m_overlay);
        m_cover =
            new InputCover(m_window, m_overlay, InputCover::Reach::application,
                           [overlay]() -> QWidget* { return overlay ? overlay->preferredFocus() : nullptr; });
        hideOtherWindows();
        // Checked again whenever the X focus or the window manager's active window changes.
        m_focusWatch = connect(qApp, &QGuiApplication::focusWindowChanged, this, &LockShield::holdKeyboard);
        m_activeWatch = new ActiveWindowWatch(this);
        connect(m_activeWatch, &ActiveWindowWatch::changed, this, &LockShield::holdKeyboard);
        ConcealedAccessibility::conceal(m_window, m_overlay);
        giveUpSelections();
        // A sheet that had the keyboard is gone: the window takes it back for the cover (but a
        // window locked in the background is not brought forward).
        if (applicationIsActive)
            m_window->activateWindow();
        m_cover->focusCover();
        // A window locked in the background waits for the user to come to it; one locked under
        // the user's hands takes back the keyboard a hidden sheet had, until it has it.
        m_claimPending = applicationIsActive && QGuiApplication::focusWindow() != m_window->windowHandle();
        // Only once the window has asked for the X focus: a destroyed window that had it would
        // leave it to no one.
        withdrawHiddenWindows();
        emit shieldingChanged(true);
        return;
    }
    qApp->removeEventFilter(this);
    disconnect(m_focusWatch);
    delete m_activeWatch;
    m_claimPending = false;
    delete m_cover;
    // The cover may be in the middle of its own handler (the right passcode): it goes later.
    LockOverlayView* overlay = m_overlay;
    // Typed after the last digit, while it was checked: the user's next words.
    std::vector<std::unique_ptr<QKeyEvent>> typedDuringCheck = overlay->takeKeysTypedDuringCheck();
    m_overlay = nullptr;
    overlay->hide();
    overlay->deleteLater();
    ConcealedAccessibility::reveal(m_window);
    emit shieldingChanged(false);
    retitleAll();
    // The window's own place first: a sheet that comes back gives the keyboard back there when
    // it closes (the cover had it while locked).
    const bool windowPlaced = std::exchange(m_windowPlaceBeforeLock, KeyboardPlace()).giveBack();
    QWidget* top = showHiddenWindows();
    // The keyboard, caret and selection as they were: a dialog shown again selects its field's
    // whole text, so the next key would replace it.
    const KeyboardPlace before = std::exchange(m_keyboardBeforeLock, KeyboardPlace());
    const bool placed = before.giveBack();
    for (const KeyboardPlace& place : std::exchange(m_hiddenPlaces, {}))
        place.restoreCaret();
    if (top && QApplication::activeWindow()) {
        top->raise();
        top->activateWindow();
    }
    typeInto(placed ? before.widget() : nullptr, typedDuringCheck);
    emit keyboardReturned(placed || windowPlaced || top);
    // Last, over the window as it was left: what arrived while locked.
    NoticeGate::shared().release();
}

// The keys go where the keyboard went back, as if typed there now (a sheet shown again is still
// being activated by the window manager: its own focus widget, not the application's, is where
// they belong).
void LockShield::typeInto(QWidget* target, const std::vector<std::unique_ptr<QKeyEvent>>& keys) {
    if (keys.empty())
        return;
    if (!target)
        target = QApplication::focusWidget() ? QApplication::focusWidget() : m_window->focusWidget();
    QPointer<QWidget> receiver(target);
    for (const std::unique_ptr<QKeyEvent>& key : keys) {
        if (!receiver)
            return;
        QApplication::sendEvent(receiver, key.get());
    }
}

// A window shown again comes back where it was, to the pixel. Left alone, a dialog is centred
// over its parent again, and its native window (made anew: withdrawHiddenWindows) would be placed
// by its frame's corner while the position Qt knows is its content's, so it would come back lower
// by the window manager's title bar. The content's own geometry is asked for instead.
void LockShield::placeExactly(QWidget* window, const QRect& geometry) {
    // Minimised with the window (a window manager iconifies a sheet with the window it belongs
    // to), it would be shown minimised again, and take the window it belongs to down with it:
    // the window is in front now, where the passcode was typed.
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->setGeometry(geometry);
    if (QWindow* handle = window->windowHandle())
        handle->setGeometry(geometry);
}

QWidget* LockShield::showHiddenWindows() {
    QList<QPointer<QWidget>> hidden = std::exchange(m_hiddenWindows, {});
    hidden.removeAll(nullptr);
    // Mapped in their stacking order, each over those mapped before (a window manager stacks a
    // window it maps on top): a window under the one it was opened from would take the keyboard
    // no one sees. The windows that were active (and those under it) come last.
    const auto rank = [this](const QWidget* window) {
        int depth = 0;
        for (const QWidget* w = window->parentWidget(); w; w = w->parentWidget())
            depth += w->isWindow() ? 1 : 0;
        bool underActive = false;
        for (const QWidget* w = m_activeBeforeLock; w && !underActive; w = w->parentWidget())
            underActive = w == window;
        return std::pair(underActive, depth);
    };
    std::stable_sort(
        hidden.begin(), hidden.end(),
        [&](const QPointer<QWidget>& a, const QPointer<QWidget>& b) { return rank(a) < rank(b); });
    QWidget* top = nullptr;
    const QList<std::pair<QPointer<QWidget>, QRect>> geometries = std::exchange(m_hiddenGeometries, {});
    for (const QPointer<QWidget>& window : std::as_const(hidden)) {
        if (!window)
            continue;
        for (const auto& [shown, geometry] : geometries) {
            if (shown == window)
                placeExactly(window, geometry);
        }
        window->show();
        top = window;
    }
    m_activeBeforeLock = nullptr;
    return top;
}

void LockShield::takeKeyboard() {
    if (!m_cover || m_window->isMinimized())
        return;
    m_window->activateWindow();
    m_cover->focusCover();
}

void LockShield::holdKeyboard() {
    if (!m_overlay)
        return;
    const QWindow* focus = QGuiApplication::focusWindow();
    KeyboardClaim::Situation situation;
    // As the X server tells, where it can: Qt tells of a focus that left the window only a while
    // later, and keys typed meanwhile would be lost.
    situation.windowHasKeyboard = ActiveWindowWatch::hasInputFocus(m_window->windowHandle())
                                      .value_or(focus == m_window->windowHandle());
    situation.otherWindowOfProgramHasKeyboard = focus && focus != m_window->windowHandle();
    situation.claimPending = m_claimPending;
    if (!situation.windowHasKeyboard && !situation.otherWindowOfProgramHasKeyboard)
        situation.activeWindow = ActiveWindowWatch::holder();
    const KeyboardClaim::Decision decision = KeyboardClaim::decide(situation);
    m_claimPending = decision.claimPending;
    if (decision.takeKeyboard)
        takeKeyboard();
}

void LockShield::hideOtherWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == m_window || isInsideOverlay(window))
            continue;
        if (window->isVisible()) {
            hideLater(window);
        } else if (window->internalWinId()) {
            untitle(window); // hidden earlier, but known to the X server all the same
        }
    }
}

void LockShield::hideLater(QWidget* window) {
    if (isTransient(window)) {
        window->close();
        return;
    }
    if (!m_hiddenWindows.contains(window)) {
        m_hiddenWindows.append(window);
        m_hiddenPlaces.append(KeyboardPlace::inWindow(window));
        m_hiddenGeometries.append({window, window->geometry()});
    }
    // Untitled first: a window manager may copy the title while the window is still mapped.
    untitle(window);
    window->hide();
}

// A hidden window still has its native window on the X server, and on it whatever the window
// manager wrote there while it was shown (openbox's _OB_APP_TITLE keeps the title the window was
// first shown with, whatever its title is now). While locked, hidden windows have none, whether
// the lock hid them or they were hidden before: it is made again when the window shows.
void LockShield::withdrawHiddenWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == m_window || window->isVisible() || isInsideOverlay(window))
            continue;
        if (QWindow* handle = window->windowHandle(); handle && handle->handle())
            handle->destroy();
    }
}

// A window hidden still has its title on the X server (readable with xprop, say), and a title
// may name a journal: while locked it has none, and gets its own back at the unlock.
void LockShield::untitle(QWidget* window) {
    if (window->windowTitle().isEmpty())
        return;
    forgetTitle(window);
    m_hiddenTitles.append({window, window->windowTitle()});
    window->setWindowTitle(QString());
}

void LockShield::retitleAll() {
    for (const auto& [window, title] : std::exchange(m_hiddenTitles, {})) {
        if (window)
            window->setWindowTitle(title);
    }
}

void LockShield::forgetTitle(const QWidget* window) {
    m_hiddenTitles.removeIf([window](const auto& kept) { return !kept.first || kept.first == window; });
}

bool LockShield::isInsideOverlay(const QObject* object) const {
    return m_cover && m_cover->isInsideCover(object);
}

bool LockShield::eventFilter(QObject* watched, QEvent* event) {
    if (!m_overlay || !watched->isWidgetType() || isInsideOverlay(watched))
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::WindowTitleChange && widget->isWindow() && widget != m_window &&
        !widget->windowTitle().isEmpty() && !widget->isVisible()) {
        // Titled anew while hidden: that title too waits for the unlock.
        forgetTitle(widget);
        QPointer<QWidget> titled(widget);
        QTimer::singleShot(0, this, [this, titled] {
            if (titled && m_overlay && !titled->isVisible() &&
                (titled->internalWinId() || m_hiddenWindows.contains(titled)))
                untitle(titled);
        });
        return false;
    }
    if (event->type() != QEvent::Show)
        return QObject::eventFilter(watched, event);
    if (widget->isWindow() && widget != m_window) {
        // A window opened while locked (a sheet, an alert, a menu): out of sight until unlocked.
        QPointer<QWidget> opened(widget);
        QTimer::singleShot(0, this, [this, opened] {
            if (!opened || !m_overlay || !opened->isVisible())
                return;
            // Had the application the keyboard (in this window or the one that opened)?
            const bool hadKeyboard = QApplication::activeWindow() != nullptr;
            hideLater(opened);
            if (hadKeyboard)
                takeKeyboard();
            withdrawHiddenWindows();
        });
    }
    return false;
}
