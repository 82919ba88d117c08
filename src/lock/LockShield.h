#pragma once

#include "platform/KeyboardPlace.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <vector>

class ActiveWindowWatch;
class AppLockManager;
class InputCover;
class LockOverlayView;
class QKeyEvent;
class QWidget;
class QWindow;

// Keeps a window covered while the application is locked, and makes the cover the only thing
// the user can reach:
// - a fresh LockOverlayView lies over the whole window (menu bar and toolbars included), and an
//   InputCover (Reach::application) makes it the only thing that takes input: every event and
//   shortcut meant for anything outside it is dropped, in every window, whoever created it and
//   whenever; so views, menus and shortcuts added later are covered without knowing of the lock;
// - popups (menus, popovers, tooltips) are closed, and the application's other windows (sheets,
//   dialogs, alerts) are hidden, also those that open while locked; the hidden ones come back as
//   they were when the lock is lifted, in their stacking order (a dialog over the sheet that
//   opened it), each at the place it stood, the one that was active on top and active again, as
//   does the keyboard focus, in it and in the window's own place, and the keys typed after the
//   passcode's last digit while it was checked; while locked, a hidden window has no title and no native
//   window (the X server would go on showing its title, and what the window manager copied from
//   it, to anyone), whether the lock hid it or it was hidden before;
// - assistive technology reads nothing but the cover (ConcealedAccessibility), and the
//   clipboard and X11 primary selection the program owns are given up, so no other program is
//   served text selected or copied before the lock;
// - notices, questions and failures that arrive meanwhile (through NoticeGate) wait and open
//   after unlock, and the cover keeps the keyboard whatever opens: a window that opens anyway
//   and takes the keyboard (a window manager gives it to a new window) hands it back.
// The window itself hides its content as well (it knows what its content is).
// A dialog run with exec() ends when it is hidden (as if cancelled): open sheets with open().
class LockShield : public QObject {
    Q_OBJECT
public:
    LockShield(AppLockManager& manager, QWidget* window);
    ~LockShield() override;

    bool isShielding() const;
    LockOverlayView* overlay() const;

signals:
    // The cover was laid over the window (true) or taken away (false).
    void shieldingChanged(bool shielding);
    // After the unlock, the keyboard went back where it was left; `placed` is false when no such
    // place was left to go back to (the window decides where it goes then).
    void keyboardReturned(bool placed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void hideOtherWindows();
    // Shows the hidden windows again as they were stacked; returns the top one.
    QWidget* showHiddenWindows();
    bool isInsideOverlay(const QObject* object) const;
    static void placeExactly(QWidget* window, const QRect& geometry);
    void typeInto(QWidget* target, const std::vector<std::unique_ptr<QKeyEvent>>& keys);
    void hideLater(QWidget* window);
    void untitle(QWidget* window);
    // The native windows of the hidden windows are destroyed (made again when they show).
    void withdrawHiddenWindows();
    void retitleAll();
    void forgetTitle(const QWidget* window);
    // The window and its cover take the keyboard (the window is brought forward only when the
    // application had the keyboard: a window locked in the background stays there).
    void takeKeyboard();
    // The keyboard is not in the window: the window asks for it again when the user came to the
    // program (KeyboardClaim), each time the X focus or the window manager's active window
    // changes.
    void holdKeyboard();

    AppLockManager& m_manager;
    QWidget* m_window;
    QPointer<LockOverlayView> m_overlay;
    QPointer<InputCover> m_cover; // keeps every input inside the overlay
    QList<QPointer<QWidget>> m_hiddenWindows;
    // The titles of the windows that name nothing while locked.
    QList<std::pair<QPointer<QWidget>, QString>> m_hiddenTitles;
    // Where each hidden window had its keyboard, caret and selection.
    QList<KeyboardPlace> m_hiddenPlaces;
    // Where each hidden window stood (its content, without the window manager's frame).
    QList<std::pair<QPointer<QWidget>, QRect>> m_hiddenGeometries;
    KeyboardPlace m_keyboardBeforeLock;
    QMetaObject::Connection m_focusWatch;
    QPointer<ActiveWindowWatch> m_activeWatch;
    // The window's own place, where its keyboard goes back when a sheet over it closes (the
    // cover takes it while locked).
    KeyboardPlace m_windowPlaceBeforeLock;
    // The window that was active, last to come back (on top, active).
    QPointer<QWidget> m_activeBeforeLock;
    // Locked under the user's hands, the window has not had the keyboard back yet.
    bool m_claimPending = false;
};
