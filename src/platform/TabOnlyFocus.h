#pragma once

class QWidget;

// The desktop convention where full keyboard access is off: controls that act on a click
// (buttons, tool buttons, chips, rows drawn as buttons, pop-up pickers, tab bars, and the scroll
// areas that hold such controls) do their work without taking the keyboard from where the user
// types; they take it by Tab only. Without it a
// click left the control holding the keyboard, and the next space typed pressed it again (opened
// the popover once more, started the sync server, reopened the topic picker).
namespace TabOnlyFocus {

// From now on, for the whole application: every such control, and every widget marked with
// mark(), takes the keyboard by Tab only, as it is first polished. A control that takes none at
// all keeps taking none. Calling it again does nothing.
void install();

// A widget that is not a button but acts like one (a list of rows the user clicks to choose,
// such as the sidebar's journals) follows the same rule.
void mark(QWidget* widget);

} // namespace TabOnlyFocus
