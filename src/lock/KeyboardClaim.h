#pragma once

#include "platform/ActiveWindowWatch.h"

// When a locked window may take the keyboard (and, asking for it, come forward): only when the
// user comes to the program, never because the program itself thinks no one has it. A window
// manager names no window active for a moment while the user switches between other programs
// (openbox writes 0 to _NET_ACTIVE_WINDOW on every switch, and on a click into another
// program): a window locked in the background that took that "none" as "nobody's" would pull the
// keyboard away from the program the user is going to, fill its dots with what was meant there,
// and after a few switches start a throttle wait.
namespace KeyboardClaim {

struct Situation {
    // The X input focus (or Qt's, where the X server cannot be asked) is in the locked window.
    bool windowHasKeyboard = false;
    // Another of the program's windows has it (one the window manager gave it to as it opened or
    // came back): the user is in the program.
    bool otherWindowOfProgramHasKeyboard = false;
    ActiveWindowWatch::Holder activeWindow = ActiveWindowWatch::Holder::unknown;
    // The lock came while the user was in the program, and the window has not had the keyboard
    // since: the window the user was in (a sheet) was hidden by the lock, and a window manager
    // that then names none active leaves the keyboard with no one.
    bool claimPending = false;
};

struct Decision {
    bool takeKeyboard = false;
    // Whether a "none" still counts as the hidden sheet's keyboard to take back.
    bool claimPending = false;
};

Decision decide(const Situation& situation);

} // namespace KeyboardClaim
