#pragma once

#include "navigation/NavigationEnums.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

class ContentView;
class DetailColumnView;
class EntryDetailView;
class NavigationState;
class QWidget;

// The one place that decides where the main window's keyboard goes after an action; no view
// guesses. Controls act on a click without taking the keyboard (TabOnlyFocus), so the keyboard
// stays where the user types unless an action moves it here:
// - an entry the user made to write in (toolbar, Ctrl+N, calendar, the topic picker's "Write
//   About This") or restored from the trash while open: the editor shows it at once, in Edit
//   mode, and its body takes the keyboard, the caret at the end of a new entry or where it was;
// - where the keyboard was goes away (the open entry is deleted, the column it was in is
//   replaced): the middle column's list takes it (on the row after a deleted entry), or, with no
//   list to take it, the window itself, so keys go nowhere rather than to the next control in
//   the tab chain (the toolbar's sync button, which every space then pressed);
// - the window comes forward with nothing to give the keyboard back to (at the start, after a
//   sheet whose action removed where it was): the same.
// A sheet, popover or dialog gives the keyboard back to the window's own place when it closes
// (Qt keeps that place for the window), so an action taken in one (Create Journal) moves that
// place here before it closes; and a sheet that opens to take text has the keyboard in its first
// field at once. The lock keeps its own (LockShield), and nothing moves here while it covers the
// window.
class KeyboardRouter : public QObject {
    Q_OBJECT
public:
    KeyboardRouter(ContentView* window, DetailColumnView* detail, NavigationState* navState);
    ~KeyboardRouter() override;

    // The entry's body, the editor shown at once; false when the detail column does not show it.
    bool giveToEntryBody(const QUuid& entryID, CaretPlacement caret);
    // The middle column's list, when one with rows is on screen; false otherwise.
    bool giveToList();
    // Where the keyboard goes when where it was has gone: the list, else the window itself.
    void giveHome();

    // The list giveToList gives the keyboard to, or null.
    QWidget* middleList() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isLocked() const;
    // Whether the keyboard (in the application, or the window's own place while a sheet has it)
    // is inside `widget`.
    bool holdsKeyboard(const QWidget* widget) const;
    // Whether a dialog was opened over this window (or over a dialog of it).
    bool opensFromWindow(const QWidget* dialog) const;

    ContentView* m_window;
    DetailColumnView* m_detail;
    NavigationState* m_navState;
};
