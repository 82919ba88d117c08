// The lock screen takes the passcode whatever opens while it is up, on a real X server where a
// window manager decides which window has the keyboard (it gives it to each window it maps): in
// a child run of this test program on the xcb platform, typed into through the X server as a
// person types.
#include "LockTestSupport.h"

#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "lock/PasscodeDots.h"
#include "platform/DelayTimer.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "support/VirtualDisplay.h"
#include "window/ContentView.h"
#include "window/JournalBackupService.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorosignal.h>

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

// An export that ends when the test says, with the outcome the test chose.
class HeldExport : public JournalBackupService {
public:
    JournalBackupService::ExportReport outcome;
    DelayTimer release; // started by the test: the export ends (its signal carries no private tag)

    HeldExport() { release.setSingleShot(true); }
    QCoro::Task<ExportReport> exportJournal(std::shared_ptr<Journal>, QString, bool,
                                            std::function<void(int, int)>) override {
        co_await qCoro(&release, &DelayTimer::timeout);
        co_return outcome;
    }
    QCoro::Task<RestoreReport> restoreJournal(QString, std::shared_ptr<ModelContainer>,
                                              std::function<void(int, int)>) override {
        co_return RestoreReport{};
    }
};

// Notes every window other than `main` that is shown.
class WindowsShown : public QObject {
public:
    explicit WindowsShown(QWidget* main) : m_main(main) { qApp->installEventFilter(this); }
    ~WindowsShown() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() && watched != m_main &&
            static_cast<QWidget*>(watched)->isWindow())
            shown << watched->objectName() + QLatin1Char('/') +
                         QLatin1String(watched->metaObject()->className());
        return false;
    }

private:
    QWidget* m_main;
};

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
    runChildHalfOnDisplay(focusChildMarker, QStringLiteral("LockFocusX11Child.*"), QStringLiteral("2 tests"),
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

// An export that ends while the journals are locked, with a failure or with files it could not
// write: its message opens nothing while locked (no window but the main one shows, so the window
// manager gives the keyboard to none), the passcode typed through the X server reaches the cover,
// and the message opens after the unlock.
TEST_F(LockFocusX11Child, AnExportEndingWhileLockedOpensNothingUntilTheUnlock) {
    const auto journal = state().journals().front();
    const struct {
        const char* name;
        std::optional<QString> failure;
        QStringList unwritten;
    } cases[] = {
        {"failed", QStringLiteral("Permission denied"), {}},
        {"incomplete", std::nullopt, {QStringLiteral("a.jpeg: No space left on device")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto backup = std::make_shared<HeldExport>();
        backup->outcome.failure = c.failure;
        backup->outcome.unwrittenFiles = c.unwritten;
        window->setBackupService(backup);
        QTemporaryDir destination;
        QFileDialog* panel = openExportPanel(journal);
        ASSERT_TRUE(panel);
        chooseFolder(panel, destination.path());
        ASSERT_TRUE(state().isExporting());

        lock->lock();
        ASSERT_TRUE(waitUntil([&] { return coverHasKeyboard(); }));
        WindowsShown shown(window.get());
        backup->release.start(0);
        ASSERT_TRUE(waitUntil([&] {
            return !state().isExporting() && !NoticeGate::shared().waiting().isEmpty();
        })) << "the export's message went past the gate";
        EXPECT_TRUE(shown.shown.isEmpty()) << shown.shown.join(QLatin1Char(' ')).toStdString();
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(top != window.get() && top->isVisible() && top->windowType() != Qt::ToolTip)
                << top->objectName().toStdString() << " is on screen";

        ASSERT_TRUE(typeOnServer(QStringLiteral("1234")));
        ASSERT_TRUE(waitUntil([&] { return !lock->isLocked(); }))
            << "the passcode did not reach the cover: " << overlay()->dots()->filled() << " dots filled";
        QMessageBox* message = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            message = window->findChild<QMessageBox*>(QStringLiteral("failureMessage"));
            return message && message->isVisible();
        }));
        if (message) {
            message->button(QMessageBox::Ok)->click();
            waitUntil([&] { return !window->findChild<QMessageBox*>(QStringLiteral("failureMessage")); });
        }
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), EventLoopWait::patienceMs));
    }
}
