// When a locked window takes the keyboard: only when the user came to the program. A window
// manager that names no window active while the user switches between other programs (openbox
// does, on every switch) is no reason to.
#include "lock/KeyboardClaim.h"

#include <gtest/gtest.h>

namespace {

using Holder = ActiveWindowWatch::Holder;

struct ClaimCase {
    const char* name;
    KeyboardClaim::Situation situation;
    bool take;
    bool stillPending;
};

const ClaimCase claimCases[] = {
    // Locked in the background: nothing but the user's coming back takes the keyboard.
    {"BackgroundSwitchReadsNone", {false, false, Holder::none, false}, false, false},
    {"BackgroundAnotherProgramActive", {false, false, Holder::otherProgram, false}, false, false},
    {"BackgroundNoWindowManagerToAsk", {false, false, Holder::unknown, false}, false, false},
    {"UserClickedTheLockedWindow", {false, false, Holder::thisProgram, false}, true, false},
    {"AnotherOfTheProgramsWindowsHasIt", {false, true, Holder::otherProgram, false}, true, false},
    {"TheWindowHasIt", {true, false, Holder::none, false}, false, false},
    // Locked under the user's hands, in a sheet the lock hid: the keyboard the lock left with no
    // one is taken back, once.
    {"HiddenSheetLeftNoneActive", {false, false, Holder::none, true}, true, true},
    {"HiddenSheetStillNamedActive", {false, false, Holder::thisProgram, true}, true, true},
    {"TheWindowGotItBack", {true, false, Holder::thisProgram, true}, false, false},
    {"UserWentElsewhereFirst", {false, false, Holder::otherProgram, true}, false, false},
    {"UnknownKeepsWaiting", {false, false, Holder::unknown, true}, false, true},
};

class KeyboardClaimTable : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(KeyboardClaimTable, TakesTheKeyboardOnlyWhenTheUserCameToTheProgram) {
    const KeyboardClaim::Decision decision = KeyboardClaim::decide(GetParam().situation);
    EXPECT_EQ(decision.takeKeyboard, GetParam().take);
    EXPECT_EQ(decision.claimPending, GetParam().stillPending);
}

INSTANTIATE_TEST_SUITE_P(Situations, KeyboardClaimTable, ::testing::ValuesIn(claimCases),
                         [](const ::testing::TestParamInfo<ClaimCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
