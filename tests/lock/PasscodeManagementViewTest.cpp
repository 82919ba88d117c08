/*
 * Drives the passcode setup popover with key presses and mouse clicks, then checks what it shows
 * against what the lock manager and the fake keyring hold afterwards. The fixture keeps one lock
 * for the whole test while open() builds a view on it, so a second view starts from the state the
 * first one left. Outcomes of storing and removing are awaited with waitUntil before they are
 * read. Failures come from switches on the fake keyring, which have to be set after any passcode
 * the test needs in advance and before the action meant to fail.
 */
#include "LockTestSupport.h"

#include "lock/PasscodeDots.h"
#include "lock/PasscodeManagementView.h"
#include "platform/Popover.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace LockTest;

namespace {

class PasscodePopoverTest : public ::testing::Test {
protected:
    void SetUp() override { lock = fake.make(); }
    // A fresh popover content, as each opening builds one.
    std::unique_ptr<PasscodeManagementView> open() {
        auto view = std::make_unique<PasscodeManagementView>(*lock);
        view->show();
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and
        // cannot stand in a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), EventLoopWait::patienceMs));
        return view;
    }
    void type(PasscodeManagementView& view, const QString& text) { QTest::keyClicks(view.pinField(), text); }

    // Members are destroyed in reverse order, so the lock goes before the fake that made it, and
    // the folder goes last.
    TempDataFolder folder;
    FakeLock fake;
    std::unique_ptr<AppLockManager> lock;
};

} // namespace

TEST_F(PasscodePopoverTest, SameCodeTwiceStoresItAndCloses) {
    auto view = open();
    EXPECT_FALSE(view->isShowingSecuredScreen());
    EXPECT_EQ(view->title(), QStringLiteral("Set 4-Digit Passcode"));
    EXPECT_EQ(QApplication::focusWidget(), view->pinField());
    QSignalSpy dismissed(view.get(), &PasscodeManagementView::dismissRequested);
    type(*view, QStringLiteral("2468"));
    EXPECT_EQ(view->title(), QStringLiteral("Confirm Passcode"));
    EXPECT_EQ(view->dots()->filled(), 0) << "the dots now count the confirmation";
    type(*view, QStringLiteral("2468"));
    // No Return key is sent: the fourth matching digit alone starts the store, and the dismissal
    // tells that it has finished.
    ASSERT_TRUE(waitUntil([&] { return dismissed.count() == 1; }));
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_FALSE(lock->isLocked());
    // Setting a code leaves the app unlocked, so it is locked here to make verify() prove that the
    // stored code opens it.
    lock->lock();
    EXPECT_EQ(verify(*lock, QStringLiteral("2468")).result, AppLockManager::VerifyResult::unlocked);
}

TEST_F(PasscodePopoverTest, DifferentCodesStartTheEntryOver) {
    auto view = open();
    type(*view, QStringLiteral("1111"));
    type(*view, QStringLiteral("1112"));
    EXPECT_EQ(view->errorMessage(), QStringLiteral("PINs did not match. Try again."));
    EXPECT_EQ(view->title(), QStringLiteral("Set 4-Digit Passcode"));
    EXPECT_EQ(view->step(), PasscodeManagementView::SetupStep::enter);
    EXPECT_EQ(view->dots()->filled(), 0);
    EXPECT_FALSE(lock->isPasscodeSet());
    // Three digits leave the old error in place; the fourth completes a new first entry, which
    // clears the error and moves on to the confirmation.
    type(*view, QStringLiteral("123"));
    EXPECT_EQ(view->errorMessage(), QStringLiteral("PINs did not match. Try again.")) << "stays while typing";
    type(*view, QStringLiteral("4"));
    EXPECT_TRUE(view->errorMessage().isEmpty());
    EXPECT_EQ(view->title(), QStringLiteral("Confirm Passcode"));
}

TEST_F(PasscodePopoverTest, PastedDigitsAmongLettersMoveOnAtOnce) {
    auto view = open();
    type(*view, QStringLiteral("ab"));
    EXPECT_EQ(view->dots()->filled(), 0);
    view->pinField()->insert(QStringLiteral("12ab34"));
    EXPECT_EQ(view->step(), PasscodeManagementView::SetupStep::confirm);
    // The first paste counts as 1234 once its letters are dropped. Here the digits after the
    // fourth are dropped too, so 1234 meets 1234 and is stored; any other remainder would be a
    // mismatch and the wait would run out.
    view->pinField()->insert(QStringLiteral("123456"));
    ASSERT_TRUE(waitUntil([&] { return lock->isPasscodeSet(); }));
}

TEST_F(PasscodePopoverTest, FailedStoreIsReportedAndKeepsTheOldCode) {
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
    fake.keyring->failWrites = true;
    auto view = open();
    QTest::mouseClick(view->changeButton(), Qt::LeftButton);
    EXPECT_EQ(view->title(), QStringLiteral("Enter New Passcode"));
    QSignalSpy dismissed(view.get(), &PasscodeManagementView::dismissRequested);
    type(*view, QStringLiteral("5678"));
    type(*view, QStringLiteral("5678"));
    ASSERT_TRUE(waitUntil([&] { return !view->errorMessage().isEmpty(); }));
    EXPECT_EQ(
        view->errorMessage(),
        QStringLiteral("The passcode could not be saved. The keyring is unavailable: Cannot create an item "
                       "in a locked collection"));
    // The popover must stay open after a failure, or the message would vanish with it.
    EXPECT_EQ(dismissed.count(), 0);
    lock->lock();
    EXPECT_EQ(verify(*lock, QStringLiteral("1234")).result, AppLockManager::VerifyResult::unlocked);
}

TEST_F(PasscodePopoverTest, TurnOffRemovesTheItemOrSaysWhyNot) {
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
    fake.keyring->failRemoves = true;
    auto view = open();
    ASSERT_TRUE(view->isShowingSecuredScreen());
    QTest::mouseClick(view->turnOffButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->errorMessage().isEmpty(); }));
    EXPECT_TRUE(view->errorMessage().startsWith(QStringLiteral("The passcode could not be turned off.")));
    EXPECT_TRUE(lock->isPasscodeSet());

    fake.keyring->failRemoves = false;
    QSignalSpy dismissed(view.get(), &PasscodeManagementView::dismissRequested);
    QTest::mouseClick(view->turnOffButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dismissed.count() == 1; }));
    EXPECT_FALSE(lock->isPasscodeSet());
    EXPECT_FALSE(fake.keyring->data.has_value());
    EXPECT_EQ(open()->title(), QStringLiteral("Set 4-Digit Passcode"));
}

TEST_F(PasscodePopoverTest, ActsOnNothingOnceLocked) {
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
    auto view = open();
    QSignalSpy dismissed(view.get(), &PasscodeManagementView::dismissRequested);
    lock->lock();
    EXPECT_EQ(dismissed.count(), 1) << "locking closes it";
    // Asked to act anyway, it closes again and changes nothing.
    QTest::mouseClick(view->turnOffButton(), Qt::LeftButton);
    QTest::mouseClick(view->changeButton(), Qt::LeftButton);
    // One dismissal came from locking and one from each of the two clicks, which makes three.
    EXPECT_EQ(dismissed.count(), 3);
    EXPECT_TRUE(view->isShowingSecuredScreen());
    // Gives a removal started by mistake time to reach the keyring, so that the two checks below
    // would notice it.
    EventLoopWait::settle();
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_TRUE(fake.keyring->data.has_value());
}

// In its popover, a long failure shows whole: the popover grows to hold it.
TEST_F(PasscodePopoverTest, ALongFailureShowsWholeInThePopover) {
    fake.keyring->failWrites = true;
    QWidget window;
    window.resize(800, 600);
    auto* anchor = new QPushButton(QStringLiteral("Lock"), &window);
    anchor->move(400, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, EventLoopWait::patienceMs));
    auto* view = new PasscodeManagementView(*lock);
    auto* popover = new Popover(view, Qt::BottomEdge, &window);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->popUp(anchor);
    // Eight keys in one go pass through both steps: 5678 is the entry and the second 5678 its
    // confirmation.
    type(*view, QStringLiteral("56785678"));
    ASSERT_TRUE(waitUntil([&] { return !view->errorMessage().isEmpty(); }));
    QApplication::processEvents();
    auto* error = view->findChild<QLabel*>(QStringLiteral("setupError"));
    EXPECT_TRUE(showsWhole(error, popover));
    // Closing comes last because the popover deletes itself on close.
    popover->close();
}
