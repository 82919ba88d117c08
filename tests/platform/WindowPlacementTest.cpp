/*
 * Checks keepOnScreen, which returns a saved window rectangle unchanged while enough of its top
 * edge lies on a screen, and otherwise centres it on the first screen listed, cut to that screen's
 * size if larger.
 */
#include "platform/WindowPlacement.h"

#include <gtest/gtest.h>

TEST(WindowPlacement, ASavedPlaceComesBackOnlyWhereItsTopCanBeGrabbed) {
    const QRect laptop(0, 0, 1440, 870);         // primary, under a top panel
    const QRect monitor(1440, -200, 2560, 1400); // to its right, higher up
    // QRect::center() rounds down to (719, 434) here, which puts the top left corner at (120, 85).
    const QRect centredOnLaptop = [] {
        QRect rect(0, 0, 1200, 700);
        rect.moveCenter(QRect(0, 0, 1440, 870).center());
        return rect;
    }();
    const struct {
        const char* what;
        QList<QRect> screens;
        QRect saved;
        QRect expected;
    } cases[] = {
        {"wholly on the primary", {laptop, monitor}, {100, 80, 1200, 700}, {100, 80, 1200, 700}},
        {"on the second monitor", {laptop, monitor}, {2000, 0, 1200, 700}, {2000, 0, 1200, 700}},
        {"partly off an edge, top still shown", {laptop}, {900, 300, 1200, 700}, {900, 300, 1200, 700}},
        {"on a monitor unplugged since", {laptop}, {2000, 0, 1200, 700}, centredOnLaptop},
        {"far beyond every screen", {laptop, monitor}, {-5000, 4000, 1200, 700}, centredOnLaptop},
        {"only its bottom shows (title bar above the screen)",
         {laptop},
         {100, -680, 1200, 700},
         centredOnLaptop},
        {"only a sliver of its top shows", {laptop}, {1400, 100, 1200, 700}, centredOnLaptop},
        {"larger than the screen it comes back to", {laptop}, {5000, 0, 3000, 2000}, laptop},
        {"no screen known", {}, {5000, 0, 1200, 700}, {5000, 0, 1200, 700}},
    };
    // At x = 900 the top shows 540 pixels of its width, which is enough; at x = 1400 it shows 40,
    // which is not.
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::keepOnScreen(c.saved, c.screens), c.expected) << c.what;
}
