#pragma once

#include <QPointer>

class QWidget;

// A view that must act before it leaves the screen for good: the editor writes its pending
// edits there, a view with a running load can drop it. Widgets implement it beside QWidget.
class DisappearingView {
public:
    // Called while the view is still whole (hidden, not yet deleted), before the window lets it
    // go, and when the window closes. It may run more than once over a view's life (the window
    // can close, then a route change can retire the view): write what is pending, keep no
    // assumption that nothing follows.
    virtual void viewWillDisappear() = 0;

protected:
    ~DisappearingView() = default;
};

// How views leave the window. A view is never deleted inside one of its own handlers (a click,
// a timer, a signal it emitted may still be on the stack): the window retires it instead.
namespace ViewLifecycle {

// Calls viewWillDisappear on `root` and on every widget inside it that implements
// DisappearingView, outermost first.
void announceDisappearance(QWidget* root);

// Takes `view` off the screen for good: hides it, announces its disappearance and deletes it on
// a later turn of the event loop. Null is ignored.
void retire(QWidget* view);

// retire, then clears the holder, so the window stops seeing the view at once.
template <class T> void retire(QPointer<T>& holder) {
    QWidget* view = holder.data();
    holder.clear();
    retire(view);
}

} // namespace ViewLifecycle
