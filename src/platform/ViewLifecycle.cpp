/*
 * Warns a widget tree before its root is deleted. The hooks run code that may delete widgets, so
 * each pointer used after a hook is a QPointer, which turns null with its widget.
 */
#include "platform/ViewLifecycle.h"

#include <QPointer>
#include <QWidget>

namespace ViewLifecycle {

void announceDisappearance(QWidget* root) {
    if (!root)
        return;
    // Collected first: a hook may create or delete widgets inside the tree.
    QList<QPointer<QWidget>> views{root};
    for (QWidget* child : root->findChildren<QWidget*>())
        views.append(child);
    for (const QPointer<QWidget>& view : std::as_const(views)) {
        // A view deleted by an earlier hook is null here and is skipped.
        if (auto* disappearing = dynamic_cast<DisappearingView*>(view.data()))
            disappearing->viewWillDisappear();
    }
}

void retire(QWidget* view) {
    if (!view)
        return;
    QPointer<QWidget> guard(view);
    view->hide();
    announceDisappearance(view);
    if (guard)
        guard->deleteLater();
}

} // namespace ViewLifecycle
