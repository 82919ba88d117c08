#include "lock/KeyboardClaim.h"

namespace KeyboardClaim {

Decision decide(const Situation& situation) {
    using Holder = ActiveWindowWatch::Holder;
    if (situation.windowHasKeyboard)
        return {false, false};
    if (situation.otherWindowOfProgramHasKeyboard)
        return {true, situation.claimPending};
    switch (situation.activeWindow) {
    case Holder::thisProgram:
        // The window manager made one of the program's windows active: the user came to it (a
        // click, a switch), or it still holds the hidden sheet active.
        return {true, situation.claimPending};
    case Holder::none:
        // Unknown, not nobody's: only the keyboard the lock itself left with no one is taken.
        return {situation.claimPending, situation.claimPending};
    case Holder::otherProgram:
        // The user went to another program: from now on only their coming back counts.
        return {false, false};
    case Holder::unknown:
        break;
    }
    return {false, situation.claimPending};
}

} // namespace KeyboardClaim
