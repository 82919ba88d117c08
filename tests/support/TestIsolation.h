#pragma once

#include <gtest/gtest.h>

// Keeps the tests of one program independent of each other, in whatever order they run: after
// each test, the work it left on the program's worker pools runs to its end and what it hands back
// is delivered, and what the test changed of the process (the default locale, the time zone, the
// clocks, the application's palette and font, test settings of the views, popups and windows left
// open) is set back as it was before the test. A test that leaves work or windows behind is
// named on standard error, so the leak can be found and mended in the test itself.
class TestIsolation : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    struct Saved;
    Saved* m_saved = nullptr;
};
