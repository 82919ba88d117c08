#include "lock/ConcealedAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace {

// Both pointers turn null when their widget is destroyed, so a pair may outlive its window until
// the next reveal removes it.
struct Covered {
    QPointer<QWidget> window;
    QPointer<QWidget> cover;
};

// Being non-empty is what turns concealment on, and for the whole application: one covered window
// also conceals the widgets of windows that have no cover.
QList<Covered> g_covered;
// Everything that was given a stand-in while locked, so lifting the lock can drop them.
QList<QPointer<QObject>> g_standIns;

// isAncestorOf stops at window boundaries, so a dialog or popup parented to the cover counts as
// outside it and is concealed.
bool isInsideCover(const QWidget* widget) {
    for (const Covered& covered : std::as_const(g_covered)) {
        if (covered.cover && (widget == covered.cover || covered.cover->isAncestorOf(widget)))
            return true;
    }
    return false;
}

QWidget* coverOf(const QWidget* window) {
    for (const Covered& covered : std::as_const(g_covered)) {
        if (covered.window == window)
            return covered.cover;
    }
    return nullptr;
}

bool isCoveredWindow(const QWidget* widget) {
    for (const Covered& covered : std::as_const(g_covered)) {
        if (covered.window == widget)
            return true;
    }
    return false;
}

// A covered window: its title, and the cover as its one child.
class CoveredWindowAccessible : public QAccessibleWidget {
public:
    explicit CoveredWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return coverOf(widget()) ? 1 : 0; }
    // The factory declines widgets inside a cover, so this query yields the cover's ordinary
    // interface and its fields stay readable.
    QAccessibleInterface* child(int index) const override {
        QWidget* cover = coverOf(widget());
        return index == 0 && cover ? QAccessible::queryAccessibleInterface(cover) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QWidget* cover = coverOf(widget());
        return child && cover && child->object() == cover ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* cover = child(0);
        return cover && cover->rect().contains(x, y) ? cover : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        QAccessibleInterface* cover = child(0);
        return cover ? cover->focusChild() : nullptr;
    }
};

// Anything else while locked: present, so parents and clients find an element, but empty.
class ConcealedAccessible : public QAccessibleInterface {
public:
    explicit ConcealedAccessible(QObject* object) : m_object(object) {}

    bool isValid() const override { return !m_object.isNull(); }
    QObject* object() const override { return m_object; }
    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        auto* widget = qobject_cast<QWidget*>(m_object.data());
        if (!widget)
            return nullptr;
        QObject* above = widget->isWindow() ? static_cast<QObject*>(qApp) : widget->parentWidget();
        return above ? QAccessible::queryAccessibleInterface(above) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text) const override { return QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return QRect(); }
    QAccessible::Role role() const override { return QAccessible::NoRole; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = true;
        state.disabled = true;
        return state;
    }

private:
    QPointer<QObject> m_object;
};

// Returning null passes the object on to the factories installed earlier, and so to Qt's own
// widget interfaces. The class name is ignored because the choice depends only on where the widget
// stands.
QAccessibleInterface* factory(const QString&, QObject* object) {
    if (g_covered.isEmpty() || !object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (isInsideCover(widget))
        return nullptr;
    g_standIns.append(object);
    if (isCoveredWindow(widget))
        return new CoveredWindowAccessible(widget);
    return new ConcealedAccessible(object);
}

void drop(QObject* object) {
    // Asking makes an interface when there was none; dropping it at once costs little, and
    // which ones Qt keeps cannot be asked otherwise.
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
}

void tellClients(QWidget* window) {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent reordered(window, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reordered);
}

} // namespace

namespace ConcealedAccessibility {

void conceal(QWidget* window, QWidget* cover) {
    // Installed once, at the first lock, and never removed: with no window covered the factory
    // declines everything.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    // A repeated call for a covered window keeps the first cover; another one can be set only
    // after a reveal.
    if (!window || isCoveredWindow(window))
        return;
    g_covered.append(Covered{window, cover});
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!isInsideCover(widget))
            drop(widget);
    }
    // The stand-ins made by the asking above are gone with the rest.
    g_standIns.clear();
    tellClients(window);
}

void reveal(QWidget* window) {
    const qsizetype removed = g_covered.removeIf(
        [window](const Covered& covered) { return !covered.window || covered.window == window; });
    if (removed == 0)
        return;
    if (!g_covered.isEmpty())
        return; // another window is still locked: the stand-ins stay
    for (const QPointer<QObject>& object : std::exchange(g_standIns, {})) {
        if (object)
            drop(object);
    }
    if (window)
        tellClients(window);
}

// Also true for a covered window itself, although that one still offers its title and its cover.
bool isConcealed(const QObject* object) {
    if (g_covered.isEmpty() || !object || !object->isWidgetType())
        return false;
    return !isInsideCover(static_cast<const QWidget*>(object));
}

} // namespace ConcealedAccessibility
