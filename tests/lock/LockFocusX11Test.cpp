// The lock screen takes the passcode whatever opens while it is up, on a real X server where a
// window manager decides which window has the keyboard (it gives it to each window it maps): in
// a child run of this test program on the xcb platform, typed into through the X server as a
// person types.
#include "LockTestSupport.h"

#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "lock/PasscodeDots.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "support/VirtualDisplay.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

using namespace LockTest;

namespace {

const char* focusChildMarker = "QN_X11_LOCK_FOCUS_CHILD";

// Keys typed through the X server: they go to the window that has the keyboard there.
bool typeOnServer(const QString& text) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    return xdotool.waitForFinished(EventLoopWait::patienceMs) && xdotool.exitCode() == 0;
}

class LockFocusX11Child : public WindowFixture {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(focusChildMarker))
            GTEST_SKIP() << "runs on a private X server with a window manager, started by LockFocusX11";
        WindowFixture::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(waitForWindowManager()) << "no window manager took the screen";
        lock = fake.make();
        shared = std::make_unique<SharedLock>(*lock);
        ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
        addJournal(QStringLiteral("Diary"));
        context().save();
        openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), EventLoopWait::patienceMs));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), EventLoopWait::patienceMs));
    }
    void TearDown() override {
        WindowFixture::TearDown();
        shared.reset();
    }
    LockOverlayView* overlay() { return window->lockShield()->overlay(); }
    // The window and the cover's field have the keyboard, as the X server sees it too.
    bool coverHasKeyboard() {
        return overlay() && QGuiApplication::focusWindow() == window->windowHandle() &&
               QApplication::focusWidget() == overlay()->pinField();
    }

    FakeLock fake;
    std::unique_ptr<AppLockManager> lock;
    std::unique_ptr<SharedLock> shared;
};

} // namespace

TEST(LockFocusX11, TheCoverKeepsTheKeyboardWhateverOpens) {
    runChildHalfOnDisplay(focusChildMarker, QStringLiteral("LockFocusX11Child.*"), QStringLiteral("1 test"),
                          WindowManager::matchbox);
}

// Notices that arrive while locked (a start-up notice, a job's failure) open nothing: the cover
// takes the passcode, and they open after the unlock, in the order they came.
TEST_F(LockFocusX11Child, NoticesWaitForTheUnlock) {
    lock->lock();
    ASSERT_TRUE(waitUntil([&] { return coverHasKeyboard(); }));
    QList<QPointer<QMessageBox>> notices;
    for (const char* text : {"Unsaved writing was recovered.", "The journal could not be exported."}) {
        auto* box = PlainTextMessage::make(QMessageBox::Information, QStringLiteral("Quillnest"),
                                           QString::fromUtf8(text), QString(), QMessageBox::Ok, window.get());
        box->setAttribute(Qt::WA_DeleteOnClose);
        NoticeGate::open(box);
        notices.append(box);
    }
    EXPECT_EQ(NoticeGate::shared().waiting().size(), 2);
    EXPECT_FALSE(notices[0]->isVisible());

    ASSERT_TRUE(typeOnServer(QStringLiteral("1234")));
    ASSERT_TRUE(waitUntil([&] { return !lock->isLocked(); }))
        << overlay()->dots()->filled() << " dots filled";
    EXPECT_TRUE(waitUntil(
        [&] { return notices[0] && notices[0]->isVisible() && notices[1] && notices[1]->isVisible(); }));
    EXPECT_TRUE(NoticeGate::shared().waiting().isEmpty());
}
