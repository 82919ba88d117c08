#include "LockTestSupport.h"

#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "lock/PasscodeDots.h"
#include "platform/Clock.h"
#include "platform/SteadyClock.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

using namespace LockTest;

namespace {

// A locked manager over fakes and a window covered by its shield.
class LockOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        lock = fake.make();
        ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
        window.resize(800, 600);
        shield = new LockShield(*lock, &window);
        window.show();
        lock->lock();
        ASSERT_TRUE(shield->isShielding());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, EventLoopWait::patienceMs));
    }
    LockOverlayView* overlay() const { return shield->overlay(); }
    // Types as a user does, key by key, into the field that has the focus.
    void type(const QString& text) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    void paste(const QString& text) { overlay()->pinField()->insert(text); }
    bool unlocked() {
        return waitUntil([&] { return !lock->isLocked(); });
    }

    TempDataFolder folder;
    FakeLock fake;
    std::unique_ptr<AppLockManager> lock;
    QWidget window;
    LockShield* shield = nullptr;
};

} // namespace

TEST_F(LockOverlayTest, LettersAreDroppedAndTheDotsCountDigits) {
    EXPECT_EQ(QApplication::focusWidget(), overlay()->pinField()) << "typing goes to the cover at once";
    type(QStringLiteral("1x23"));
    EXPECT_EQ(overlay()->pinField()->text(), QStringLiteral("123"));
    EXPECT_EQ(overlay()->dots()->filled(), 3);
    EXPECT_TRUE(overlay()->errorMessage().isEmpty());
    EXPECT_EQ(overlay()->biometricsButton(), nullptr) << "no Touch ID button without biometrics";
}

TEST_F(LockOverlayTest, PastingSixDigitsChecksTheFirstFour) {
    paste(QStringLiteral("123499"));
    EXPECT_EQ(overlay()->dots()->filled(), 4);
    EXPECT_TRUE(unlocked());
    EXPECT_FALSE(shield->isShielding());
}

TEST_F(LockOverlayTest, WrongCodeSaysSoAndTheMessageStaysWhileTheNextIsTyped) {
    type(QStringLiteral("1235"));
    ASSERT_TRUE(waitUntil([&] { return !overlay()->errorMessage().isEmpty(); }));
    EXPECT_EQ(overlay()->errorMessage(), QStringLiteral("Incorrect Passcode"));
    EXPECT_EQ(overlay()->dots()->filled(), 0);
    EXPECT_TRUE(overlay()->pinField()->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), overlay()->pinField());
    type(QStringLiteral("1"));
    EXPECT_EQ(overlay()->dots()->filled(), 1);
    EXPECT_EQ(overlay()->errorMessage(), QStringLiteral("Incorrect Passcode"));
    type(QStringLiteral("234"));
    EXPECT_TRUE(unlocked());

    // The next locked period starts afresh.
    lock->lock();
    ASSERT_TRUE(shield->isShielding());
    EXPECT_TRUE(overlay()->errorMessage().isEmpty());
    EXPECT_EQ(overlay()->dots()->filled(), 0);
}

TEST_F(LockOverlayTest, FifthWrongCodeClosesTheEntryForAWhile) {
    ManualClock wall(QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC));
    ManualSteadyClock steady;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        type(QStringLiteral("0000"));
        ASSERT_TRUE(waitUntil([&] { return !lock->isVerifying() && overlay()->dots()->filled() == 0; }));
    }
    EXPECT_EQ(overlay()->waitMessage(),
              QStringLiteral("Too many incorrect passcodes. Try again in 30 seconds."));
    type(QStringLiteral("1234"));
    EXPECT_EQ(overlay()->dots()->filled(), 0) << "nothing is taken during the wait";
    EXPECT_TRUE(lock->isLocked());
    wall.advanceDays(1);
    type(QStringLiteral("1234"));
    EXPECT_EQ(overlay()->dots()->filled(), 0) << "a clock set forward does not end the wait";
    steady.advanceSeconds(30);
    type(QStringLiteral("1234"));
    EXPECT_TRUE(unlocked());
}

TEST_F(LockOverlayTest, ForgotPasscodeWithTheAccountPasswordRemovesIt) {
    QTest::mouseClick(overlay()->forgotButton(), Qt::LeftButton);
    ASSERT_FALSE(overlay()->accountPanel()->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), overlay()->accountPasswordField());
    type(QStringLiteral("account secret"));
    QTest::keyClick(overlay()->accountPasswordField(), Qt::Key_Return);
    EXPECT_TRUE(overlay()->accountPasswordField()->text().isEmpty()) << "the field lets go of the password";
    EXPECT_FALSE(overlay()->resetButton()->isEnabled());
    ASSERT_EQ(fake.auth->passwordsSeen, std::vector<QByteArray>{"account secret"});
    fake.answerAccountCheck(true);
    EXPECT_TRUE(unlocked());
    EXPECT_FALSE(lock->isPasscodeSet());
    EXPECT_FALSE(shield->isShielding());
}

// Cancel tries nothing: whatever the cover said before stays; only a check that fails says so.
TEST_F(LockOverlayTest, CancelKeepsTheMessageAndOnlyAFailedCheckSaysItFailed) {
    const QString failed = QStringLiteral("System authentication failed.");
    const QString incorrect = QStringLiteral("Incorrect Passcode");
    type(QStringLiteral("0000"));
    ASSERT_TRUE(waitUntil([&] { return overlay()->errorMessage() == incorrect; }));

    // Cancelled before anything was tried.
    QTest::mouseClick(overlay()->forgotButton(), Qt::LeftButton);
    ASSERT_FALSE(overlay()->accountPanel()->isHidden());
    QTest::mouseClick(overlay()->cancelResetButton(), Qt::LeftButton);
    EXPECT_TRUE(overlay()->accountPanel()->isHidden());
    EXPECT_EQ(overlay()->errorMessage(), incorrect);
    EXPECT_EQ(QApplication::focusWidget(), overlay()->pinField());

    // Cancelled while the check runs: its late success is ignored.
    QTest::mouseClick(overlay()->forgotButton(), Qt::LeftButton);
    type(QStringLiteral("right"));
    QTest::mouseClick(overlay()->resetButton(), Qt::LeftButton);
    QTest::mouseClick(overlay()->cancelResetButton(), Qt::LeftButton);
    EXPECT_TRUE(overlay()->accountPanel()->isHidden());
    EXPECT_EQ(overlay()->errorMessage(), incorrect);
    fake.answerAccountCheck(true);
    EventLoopWait::settle(); // whatever that answer could still start has ended
    EXPECT_TRUE(lock->isLocked());
    EXPECT_TRUE(lock->isPasscodeSet());

    // A wrong password.
    QTest::mouseClick(overlay()->forgotButton(), Qt::LeftButton);
    type(QStringLiteral("wrong"));
    QTest::mouseClick(overlay()->resetButton(), Qt::LeftButton);
    fake.answerAccountCheck(false);
    EXPECT_EQ(overlay()->errorMessage(), failed);
    EXPECT_TRUE(overlay()->accountPanel()->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), overlay()->pinField());

    // Unavailable: the message at once, no panel.
    fake.auth->available = false;
    QTest::mouseClick(overlay()->forgotButton(), Qt::LeftButton);
    EXPECT_TRUE(overlay()->accountPanel()->isHidden());
    EXPECT_EQ(overlay()->errorMessage(), failed);
}

// The keyring keeps the item (it is locked): the account owner is let in, the passcode stays set,
// and a notice over the window says why.
TEST_F(LockOverlayTest, AResetTheKeyringDoesNotConfirmOpensButKeepsThePasscode) {
    fake.keyring->locked = true;
    QTest::mouseClick(overlay()->forgotButton(), Qt::LeftButton);
    type(QStringLiteral("account secret"));
    QTest::keyClick(overlay()->accountPasswordField(), Qt::Key_Return);
    fake.answerAccountCheck(true);
    ASSERT_TRUE(unlocked());
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_TRUE(fake.keyring->data.has_value());
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notice = window.findChild<QMessageBox*>(QStringLiteral("passcodeNotRemovedNotice"));
        return notice && notice->isVisible();
    }));
    EXPECT_EQ(notice->text(), QStringLiteral("The passcode is still set."));
    EXPECT_TRUE(notice->informativeText().contains(
        QStringLiteral("The keyring that holds the passcode is locked. Unlock the keyring and try again.")))
        << notice->informativeText().toStdString();
}

TEST_F(LockOverlayTest, KeyringThatCannotBeReadIsNamedOnTheCover) {
    const QString problem = QStringLiteral("The keyring is unavailable: Object does not exist");
    fake.keyring->failReads = true;
    type(QStringLiteral("1234"));
    ASSERT_TRUE(waitUntil([&] { return !overlay()->errorMessage().isEmpty(); }));
    EXPECT_EQ(overlay()->errorMessage(), problem);
    EXPECT_TRUE(lock->isLocked());
    // The account password is offered at once; cancelling it leaves the keyring's problem named.
    ASSERT_FALSE(overlay()->accountPanel()->isHidden());
    QTest::mouseClick(overlay()->cancelResetButton(), Qt::LeftButton);
    EXPECT_TRUE(overlay()->accountPanel()->isHidden());
    EXPECT_EQ(overlay()->errorMessage(), problem);
}

TEST_F(LockOverlayTest, BiometricPromptOpensWithTheCoverWhereAvailable) {
    ASSERT_EQ(verify(*lock, QStringLiteral("1234")).result, AppLockManager::VerifyResult::unlocked);
    fake.auth->biometrics = true;
    lock->lock();
    ASSERT_NE(overlay()->biometricsButton(), nullptr);
    ASSERT_EQ(fake.auth->pendingBiometricPrompts.size(), 1u) << "the prompt opens without a click";
    fake.auth->pendingBiometricPrompts[0](false);
    EXPECT_TRUE(overlay()->errorMessage().isEmpty()) << "a cancelled prompt shows nothing";
    QTest::mouseClick(overlay()->biometricsButton(), Qt::LeftButton);
    ASSERT_EQ(fake.auth->pendingBiometricPrompts.size(), 2u);
    fake.auth->pendingBiometricPrompts[1](true);
    EXPECT_FALSE(lock->isLocked());
}

// Every message on the cover shows whole: wrapped onto as many lines as it needs, inside the
// window, never cut to one line.
TEST_F(LockOverlayTest, LongMessagesShowWhole) {
    window.resize(640, 480);
    QApplication::processEvents();
    const auto shownWhole = [&](QLabel* label) { return showsWhole(label, &window); };
    const auto messageLabel = [&] { return overlay()->findChild<QLabel*>(QStringLiteral("lockMessage")); };
    const auto waitLabel = [&] { return overlay()->findChild<QLabel*>(QStringLiteral("lockWaitMessage")); };

    ManualClock wall(QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC));
    ManualSteadyClock steady;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        type(QStringLiteral("0000"));
        ASSERT_TRUE(waitUntil([&] { return !lock->isVerifying() && overlay()->dots()->filled() == 0; }));
    }
    steady.advanceSeconds(1);
    ASSERT_TRUE(waitUntil([&] { return overlay()->waitMessage().contains(QStringLiteral("29 seconds")); }));
    QApplication::processEvents();
    EXPECT_TRUE(shownWhole(waitLabel()));

    // The keyring withholds the item: its message and the account password prompt under it.
    steady.advanceSeconds(30);
    fake.keyring->data.reset();
    type(QStringLiteral("1234"));
    ASSERT_TRUE(waitUntil([&] { return !lock->keyringProblem().isEmpty(); }));
    QApplication::processEvents();
    EXPECT_EQ(overlay()->errorMessage(), lock->keyringProblem());
    EXPECT_TRUE(shownWhole(messageLabel()));
    ASSERT_FALSE(overlay()->accountPanel()->isHidden()) << "the account password is offered";
    for (QLabel* label : overlay()->accountPanel()->findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && !label->isHidden()) {
            EXPECT_TRUE(shownWhole(label));
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), overlay()->accountPasswordField());
}

// Keys typed right after the fourth digit, while it is checked, are kept: after a wrong code they
// begin the next attempt; after the right one they go where the keyboard goes back.
TEST_F(LockOverlayTest, KeysTypedWhileTheCodeIsCheckedAreKept) {
    struct Case {
        const char* name;
        const char* code;
        const char* typedDuringCheck;
        int dotsAfter;     // -1: unlocked
        const char* field; // what the window's field holds after an unlock
    };
    const Case cases[] = {
        {"wrong code, the next digits begin the next attempt", "0000", "12", 2, ""},
        {"wrong code, a whole right code typed meanwhile unlocks", "0000", "1234", -1, "x"},
        {"wrong code, letters and a backspace as typed", "0000", "1a2\b", 1, ""},
        {"right code, the words go to the field that had the keyboard", "1234", "Hi there", -1, "xHi there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!lock->isLocked()) {
            lock->lock();
            ASSERT_TRUE(shield->isShielding());
        }
        overlay()->pinField()->clear(); // what the case before left typed
        // Unlocked once to put a field under the cover, with the keyboard in it.
        type(QStringLiteral("1234"));
        ASSERT_TRUE(unlocked());
        auto* field = new QLineEdit(&window);
        field->setText(QStringLiteral("x"));
        field->show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        lock->lock();
        ASSERT_TRUE(shield->isShielding());
        ASSERT_EQ(QApplication::focusWidget(), overlay()->pinField());

        QWidget* pin = overlay()->pinField();
        QTest::keyClicks(pin, QString::fromLatin1(c.code));
        ASSERT_TRUE(lock->isVerifying()) << "the check runs while the next keys come";
        for (const char* k = c.typedDuringCheck; *k; ++k) {
            if (*k == '\b') {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
            } else {
                QTest::keyClick(QApplication::focusWidget(), *k);
            }
        }
        ASSERT_TRUE(waitUntil([&] { return !lock->isVerifying(); }));
        if (c.dotsAfter >= 0) {
            EventLoopWait::settle();
            EXPECT_TRUE(lock->isLocked());
            EXPECT_EQ(overlay()->dots()->filled(), c.dotsAfter);
            EXPECT_EQ(overlay()->errorMessage(), QStringLiteral("Incorrect Passcode"));
        } else {
            ASSERT_TRUE(unlocked());
            EXPECT_EQ(field->text(), QString::fromLatin1(c.field));
            EXPECT_EQ(QApplication::focusWidget(), field);
        }
        delete field;
    }
}

// A failed account password during a throttle wait stays readable: the countdown goes on beside
// it, on its own line.
TEST_F(LockOverlayTest, AFailedAccountPasswordIsNotOverwrittenByTheCountdown) {
    const QString failed = QStringLiteral("System authentication failed.");
    ManualClock wall(QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC));
    ManualSteadyClock steady;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        type(QStringLiteral("0000"));
        ASSERT_TRUE(waitUntil([&] { return !lock->isVerifying() && overlay()->dots()->filled() == 0; }));
    }
    ASSERT_TRUE(overlay()->waitMessage().contains(QStringLiteral("30 seconds")));

    QTest::mouseClick(overlay()->forgotButton(), Qt::LeftButton);
    ASSERT_FALSE(overlay()->accountPanel()->isHidden());
    type(QStringLiteral("wrong"));
    QTest::keyClick(overlay()->accountPasswordField(), Qt::Key_Return);
    fake.answerAccountCheck(false);
    EXPECT_EQ(overlay()->errorMessage(), failed);

    // The countdown's next tick.
    steady.advanceSeconds(1);
    ASSERT_TRUE(waitUntil([&] { return overlay()->waitMessage().contains(QStringLiteral("29 seconds")); }));
    EXPECT_EQ(overlay()->errorMessage(), failed);
    const auto* messageLabel = overlay()->findChild<QLabel*>(QStringLiteral("lockMessage"));
    const auto* waitLabel = overlay()->findChild<QLabel*>(QStringLiteral("lockWaitMessage"));
    ASSERT_TRUE(messageLabel && waitLabel);
    EXPECT_TRUE(messageLabel->isVisible());
    EXPECT_TRUE(waitLabel->isVisible());

    // The wait over, the countdown goes and the message stays.
    steady.advanceSeconds(30);
    ASSERT_TRUE(waitUntil([&] { return overlay()->waitMessage().isEmpty(); }));
    EXPECT_EQ(overlay()->errorMessage(), failed);
}

// The windows the lock hid come back where they stood, to the pixel: a sheet placed by the
// window manager (not where Qt would centre it) and a dialog over it; and in front, also when
// they were minimised with the window.
TEST_F(LockOverlayTest, HiddenWindowsComeBackWhereTheyStood) {
    type(QStringLiteral("1234"));
    ASSERT_TRUE(unlocked());
    window.move(100, 100);
    auto* sheet = new QDialog(&window);
    sheet->resize(300, 200);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, EventLoopWait::patienceMs));
    auto* dialog = new QDialog(sheet);
    dialog->resize(150, 100);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, EventLoopWait::patienceMs));
    // Moved as a window manager (or the user dragging the frame) moves them: Qt only hears of it.
    sheet->windowHandle()->setPosition(QPoint(437, 291));
    dialog->windowHandle()->setPosition(QPoint(611, 333));
    EventLoopWait::settle();
    const QRect sheetAt = sheet->geometry();
    const QRect dialogAt = dialog->geometry();
    ASSERT_EQ(sheetAt.topLeft(), QPoint(437, 291));
    // Minimised with the window, as a window manager iconifies a window's sheets with it.
    sheet->setWindowState(Qt::WindowMinimized);

    lock->lock();
    ASSERT_TRUE(shield->isShielding());
    ASSERT_FALSE(sheet->isVisible());
    // The window manager gives the keyboard to the window left (the offscreen platform does not).
    QApplication::setActiveWindow(&window);
    type(QStringLiteral("1234"));
    ASSERT_TRUE(unlocked());
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible() && dialog->isVisible(); }));
    EventLoopWait::settle();
    EXPECT_EQ(sheet->geometry(), sheetAt);
    EXPECT_EQ(dialog->geometry(), dialogAt);
    EXPECT_EQ(sheet->windowHandle()->geometry(), sheetAt);
    EXPECT_FALSE(sheet->isMinimized()) << "shown in front, with the window the passcode was typed in";
    delete sheet;
}
