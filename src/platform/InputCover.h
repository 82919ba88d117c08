#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Makes a widget laid over a window the only part of it the user can reach, while it lasts:
// - the cover lies over the whole window, above every other child (also one added or raised
//   later), and follows the window's size;
// - every input event (keys, mouse, wheel, touch, drops, context menus) and every keyboard
//   shortcut (QShortcut, QAction, mnemonic) meant for anything outside the cover is dropped,
//   whoever created it and whenever, so views and shortcuts added later are covered too;
// - the keyboard stays inside: Tab and Backtab go round the cover's own controls, focus that
//   lands outside it is taken back, and focus taken from it to nowhere (a view under it clearing
//   the focus as it goes) comes back to it while its window has the keyboard;
// - popups open when it starts (menus, popovers) are closed.
// With Reach::window only input meant for the covered window is dropped: a dialog or alert
// that opens in a window of its own meanwhile still works. With Reach::application nothing
// outside the cover takes input, in any window.
//
// It ends when deleted (it is a child of the cover, so at the latest with it).
class InputCover : public QObject {
    Q_OBJECT
public:
    enum class Reach { window, application };

    // A QAction or QShortcut whose property of this name is true keeps working under every cover
    // (Quit): what it does must show nothing of what a cover hides.
    static constexpr const char* reachableProperty = "reachableUnderCover";

    // `focusTarget` gives the control inside the cover that takes the keyboard (the cover itself
    // when not given or when it gives null).
    InputCover(QWidget* window, QWidget* cover, Reach reach, std::function<QWidget*()> focusTarget = {});
    ~InputCover() override;

    QWidget* cover() const { return m_cover; }
    bool isInsideCover(const QObject* object) const;
    // Gives the keyboard to the cover's focus target.
    void focusCover();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void raiseCover();
    // The keyboard left the cover: back to it, unless it went to another window or to a place
    // the FocusIn check takes care of.
    void keepKeyboard();
    bool moveFocusInside(bool forward);
    bool coversWidget(const QWidget* widget) const;

    QWidget* m_window;
    QPointer<QWidget> m_cover;
    Reach m_reach;
    std::function<QWidget*()> m_focusTarget;
};
