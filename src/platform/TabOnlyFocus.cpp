#include "platform/TabOnlyFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QWidget>

namespace {

constexpr const char* markProperty = "qnTabOnlyFocus";

bool actsOnClick(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QTabBar*>(widget) || widget->property(markProperty).toBool() ||
           // A scroll area that holds controls (the sidebar's rows, the editor's chips): a click on
           // a control that takes no keyboard gives it to the nearest parent that takes one on a
           // click, which would otherwise be the scroll area around it.
           qobject_cast<const QScrollArea*>(widget);
}

void keepClicksOff(QWidget* widget) {
    const Qt::FocusPolicy policy = widget->focusPolicy();
    const Qt::FocusPolicy wanted = (policy & Qt::TabFocus) ? Qt::TabFocus : Qt::NoFocus;
    if (policy != wanted)
        widget->setFocusPolicy(wanted);
}

// Every widget is polished once before it is first shown, whoever made it and whenever: the
// rule reaches controls made later, in sheets and popovers too, without their knowing of it.
class PolishWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (actsOnClick(widget))
                keepClicksOff(widget);
        }
        return false;
    }
};

} // namespace

void TabOnlyFocus::install() {
    // One watcher for the application object, made with it and gone with it.
    static QPointer<PolishWatcher> watcher;
    if (!qApp || watcher)
        return;
    watcher = new PolishWatcher(qApp);
    qApp->installEventFilter(watcher);
}

void TabOnlyFocus::mark(QWidget* widget) {
    widget->setProperty(markProperty, true);
    keepClicksOff(widget);
}
