#pragma once

#include <QPointer>
#include <QWidget>

// Where the keyboard is: the widget that has it and, in a text field or a text editor, the caret
// and the selection. Taken before something covers or replaces that place (an overlay, the lock,
// a sheet hidden and shown again), it gives the keyboard back as the user left it. Qt alone would
// not: a dialog shown again selects its field's whole text (the next key replaces it), and a
// field that lost the keyboard to a widget of its own window drops its selection.
class KeyboardPlace {
public:
    KeyboardPlace() = default;
    // `widget` and its caret now (an empty place for null).
    static KeyboardPlace of(QWidget* widget);
    // The widget that has the keyboard in `window`, or would have it once the window is active.
    static KeyboardPlace inWindow(const QWidget* window);

    QWidget* widget() const { return m_widget; }
    // Still there to go back to: not deleted, shown, enabled.
    bool isReachable() const;
    // Gives the widget the keyboard and puts caret and selection back; false when it is not
    // reachable (nothing changes then).
    bool giveBack() const;
    // Puts caret and selection back, where the widget has the keyboard already.
    void restoreCaret() const;

    // The first field inside `area`, in its tab order, that takes typed text now (a text field or
    // editor, not the field of a spin box or a picker); null when there is none. What opens to
    // take text gives it the keyboard at once.
    static QWidget* firstTextField(QWidget* area);

private:
    QPointer<QWidget> m_widget;
    // The selection's fixed end and the caret, in the widget's own text units; -1 for widgets
    // without text.
    int m_anchor = -1;
    int m_position = -1;
};
