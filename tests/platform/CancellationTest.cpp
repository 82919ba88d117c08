// A cancellation tells whoever waits on it without looking (a decoder process to end), once, and
// never one that has stopped listening; a token made of several is cancelled by any of them.
#include "platform/Cancellation.h"
#include "platform/ProgramEnd.h"

#include <gtest/gtest.h>

TEST(Cancellation, ActionsRunOnceAtTheCancelAndNeverAfterTheyLeft) {
    CancellationToken token;
    int told = 0;
    int left = 0;
    CancellationToken::Subscription staying = token.whenCancelled([&] { ++told; });
    {
        CancellationToken::Subscription leaving = token.whenCancelled([&] { ++left; });
    }
    CancellationToken::Subscription released = token.whenCancelled([&] { ++left; });
    released.release();
    token.cancel();
    token.cancel();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(left, 0);
    // Asked after the cancel: told at once.
    int late = 0;
    CancellationToken::Subscription afterwards = token.whenCancelled([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(Cancellation, ATokenOfSeveralIsCancelledByAnyOfThemAndByItself) {
    struct Case {
        const char* what;
        int cancelled; // which of the two follows, or -1: the joined token itself
    };
    for (const Case& c : {Case{"the first", 0}, Case{"the second", 1}, Case{"itself", -1}}) {
        SCOPED_TRACE(c.what);
        const CancellationToken followed[2];
        const CancellationToken joined = CancellationToken::anyOf({followed[0], followed[1]});
        int told = 0;
        CancellationToken::Subscription listening = joined.whenCancelled([&] { ++told; });
        EXPECT_FALSE(joined.isCancelled());
        (c.cancelled < 0 ? joined : followed[c.cancelled]).cancel();
        EXPECT_TRUE(joined.isCancelled());
        EXPECT_EQ(told, 1);
        // What it follows is not cancelled by it.
        if (c.cancelled < 0) {
            EXPECT_FALSE(followed[0].isCancelled() || followed[1].isCancelled());
        }
    }
    // Made of one cancelled already, it is cancelled from the start; gone, it is told nothing.
    CancellationToken done;
    done.cancel();
    EXPECT_TRUE(CancellationToken::anyOf({CancellationToken(), done}).isCancelled());
    CancellationToken lasting;
    { const CancellationToken gone = CancellationToken::anyOf({lasting}); }
    lasting.cancel();
}

TEST(Cancellation, TheProgramsEndCancelsItsTokenForEveryone) {
    const CancellationToken before = ProgramEnd::token();
    EXPECT_FALSE(before.isCancelled());
    ProgramEnd::begin();
    EXPECT_TRUE(before.isCancelled());
    EXPECT_TRUE(ProgramEnd::token().isCancelled());
    ProgramEnd::restartForTests();
    EXPECT_FALSE(ProgramEnd::token().isCancelled());
}
