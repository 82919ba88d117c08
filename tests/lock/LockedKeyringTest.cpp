// The answers of a locked keyring, told as they are: in a child run under a session bus and a
// keyring of its own (locking the test run's shared keyring would fail every other test that
// stores a passcode meanwhile). Without a screen the keyring's unlock prompt cannot open, so it
// ends as a prompt the user cancelled.
#include "LockTestSupport.h"

#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "lock/PasscodeManagementView.h"
#include "platform/AppPaths.h"
#include "platform/Popover.h"
#include "support/PrivateKeyring.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace LockTest;

namespace {

const char* keyringChildMarker = "QN_PRIVATE_KEYRING_CHILD";

const QString keyringLocked =
    QStringLiteral("The keyring that holds the passcode is locked. Unlock the keyring and try again.");

// The real window over a lock manager on the child's own keyring.
class LockedKeyringChild : public WindowFixture {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(keyringChildMarker))
            GTEST_SKIP() << "runs under a keyring of its own, started by LockedKeyring";
        WindowFixture::SetUp();
        lock = makeKeyringLock(service, auth);
        shared = std::make_unique<SharedLock>(*lock);
    }
    void TearDown() override {
        WindowFixture::TearDown();
        shared.reset();
    }
    // The notice of this name over the window, once it shows.
    QMessageBox* shownNotice(const QString& name) {
        auto* box = window->findChild<QMessageBox*>(name);
        return box && box->isVisible() ? box : nullptr;
    }
    PasscodeManagementView* openPopover() {
        auto* chip = window->findChild<QAbstractButton*>(QStringLiteral("lockButton"));
        if (!chip)
            return nullptr;
        QTest::mouseClick(chip, Qt::LeftButton);
        auto* popover = window->findChild<Popover*>(QStringLiteral("passcodePopover"));
        return popover ? qobject_cast<PasscodeManagementView*>(popover->content()) : nullptr;
    }

    const QString service = QString::fromLatin1(PasscodeStore::keychainService);
    std::shared_ptr<ManualAuthenticator::State> auth = std::make_shared<ManualAuthenticator::State>();
    std::unique_ptr<AppLockManager> lock;
    std::unique_ptr<SharedLock> shared;
};

} // namespace

// Each child test locks the keyring: each runs under a keyring of its own, unlocked at its start.
TEST(LockedKeyring, ALockedKeyringsAnswersAreToldAsTheyAre) {
    for (const char* test : {"TurnOffKeepsThePasscodeAndSaysTheKeyringIsLocked",
                             "AnAccountPasswordResetOpensButKeepsThePasscodeTheKeyringKeeps",
                             "ASetupTheKeyringRefusesSaysSoAfterThePopoverClosed"}) {
        SCOPED_TRACE(test);
        PrivateKeyring::runChildHalf(keyringChildMarker,
                                     QStringLiteral("LockedKeyringChild.") + QString::fromLatin1(test),
                                     QStringLiteral("1 test"));
    }
}

// The keyring library deletes only from unlocked collections and answers "not found" for an item
// in a locked one: the passcode stays, and the user is told the keyring must be unlocked.
TEST_F(LockedKeyringChild, TurnOffKeepsThePasscodeAndSaysTheKeyringIsLocked) {
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("2580")), std::nullopt);
    openWindow();
    ASSERT_TRUE(PrivateKeyring::lockDefaultCollection());

    PasscodeManagementView* view = openPopover();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isShowingSecuredScreen());
    QTest::mouseClick(view->turnOffButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->errorMessage().isEmpty(); }));
    EXPECT_EQ(view->errorMessage(), QStringLiteral("The passcode could not be turned off. ") + keyringLocked);
    EXPECT_TRUE(view->isShowingSecuredScreen());
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_EQ(keyringItemCount(service), 1);
    EXPECT_EQ(window->findChild<QAbstractButton*>(QStringLiteral("lockButton"))->toolTip(),
              QStringLiteral("Lock or Manage Security"));
    EXPECT_TRUE(AppPaths::openSettings()->value(QStringLiteral("appLockPasscodeSet")).toBool());
}

// "Forgot Passcode?" with the right account password opens the journals, but while the keyring
// keeps the item the passcode is still set, the next start asks for it, and a notice says why.
TEST_F(LockedKeyringChild, AnAccountPasswordResetOpensButKeepsThePasscodeTheKeyringKeeps) {
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("2580")), std::nullopt);
    openWindow();
    lock->lock();
    ASSERT_TRUE(PrivateKeyring::lockDefaultCollection());
    LockOverlayView* overlay = window->lockShield()->overlay();
    ASSERT_NE(overlay, nullptr);
    QTest::mouseClick(overlay->forgotButton(), Qt::LeftButton);
    QTest::keyClicks(overlay->accountPasswordField(), QStringLiteral("account secret"));
    QTest::mouseClick(overlay->resetButton(), Qt::LeftButton);
    ASSERT_EQ(auth->pendingAccountChecks.size(), 1u);
    auth->pendingAccountChecks.front()(true);

    QMessageBox* notice = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (notice = shownNotice(QStringLiteral("passcodeNotRemovedNotice"))); }, 20000));
    EXPECT_EQ(notice->text(), QStringLiteral("The passcode is still set."));
    EXPECT_TRUE(notice->informativeText().contains(keyringLocked)) << notice->informativeText().toStdString();
    EXPECT_FALSE(lock->isLocked());
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_EQ(keyringItemCount(service), 1);

    // The next start.
    window.reset();
    shared.reset();
    lock.reset();
    lock = makeKeyringLock(service, auth);
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_TRUE(lock->isLocked());
}

// The keyring's unlock prompt takes the focus and so closes the popover; the prompt then ends
// without unlocking. Nothing is stored, and the window says so.
TEST_F(LockedKeyringChild, ASetupTheKeyringRefusesSaysSoAfterThePopoverClosed) {
    openWindow();
    ASSERT_TRUE(PrivateKeyring::lockDefaultCollection());
    PasscodeManagementView* view = openPopover();
    ASSERT_NE(view, nullptr);
    QPointer<QWidget> popover(view->window());
    QTest::keyClicks(view->pinField(), QStringLiteral("1357"));
    QTest::keyClicks(view->pinField(), QStringLiteral("1357"));
    // What the prompt does as it opens.
    popover->close();
    ASSERT_TRUE(waitUntil([&] { return popover.isNull(); }));

    QMessageBox* notice = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (notice = shownNotice(QStringLiteral("passcodeOutcomeNotice"))); }, 20000));
    EXPECT_EQ(notice->text(), QStringLiteral("The passcode could not be saved."));
    EXPECT_TRUE(notice->informativeText().contains(QStringLiteral("locked")))
        << notice->informativeText().toStdString();
    EXPECT_EQ(notice->parentWidget(), window.get());
    EXPECT_FALSE(lock->isPasscodeSet());
    EXPECT_EQ(keyringItemCount(service), 0);
}
