// The lock screen takes the passcode whatever opens while it is up, on a real X server where a
// window manager decides which window has the keyboard (it gives it to each window it maps): in
// a child run of this test program on the xcb platform, typed into through the X server as a
// person types.
#include "LockTestSupport.h"

#include "entrylist/EntryColumnView.h"
#include "entrylist/EntryTableView.h"
#include "importexport/TagManagerSheet.h"
#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "lock/PasscodeDots.h"
#include "platform/DelayTimer.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "store/Tag.h"
#include "support/VirtualDisplay.h"
#include "ui/ColorPickerButton.h"
#include "window/ContentView.h"
#include "window/JournalBackupService.h"

#include <QColorDialog>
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

bool runXdotool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(EventLoopWait::patienceMs) && xdotool.exitCode() == 0;
}

// Keys typed through the X server: they go to the window that has the keyboard there.
bool typeOnServer(const QString& text) {
    return runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

bool pressOnServer(const QString& key) {
    return runXdotool({QStringLiteral("key"), key});
}

// Counts the keys that reach a window (any widget in it).
class KeysReaching : public QObject {
public:
    explicit KeysReaching(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~KeysReaching() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType() && m_window &&
            static_cast<QWidget*>(watched)->window() == m_window)
            ++count;
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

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
        diary = addJournal(QStringLiteral("Diary"));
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

    std::shared_ptr<Journal> diary;
    FakeLock fake;
    std::unique_ptr<AppLockManager> lock;
    std::unique_ptr<SharedLock> shared;
};

} // namespace

TEST(LockFocusX11, TheCoverKeepsTheKeyboardWhateverOpens) {
    runChildHalfOnDisplay(focusChildMarker, QStringLiteral("LockFocusX11Child.*"), QStringLiteral("4 tests"),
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

// A dialog open over a sheet when the lock comes (the colour chooser over the import sheet,
// Rename Tag over the Tag Manager): the passcode types every time, and after the unlock the
// dialog is back over its sheet, active, and typing goes on in its field where it was left. Run
// again and again: which window the window manager gave the keyboard to was a race.
TEST_F(LockFocusX11Child, ADialogOverASheetComesBackOnTopAfterTheUnlock) {
    const auto tag = Tag::make(QStringLiteral("travel"));
    context().insert(tag);
    context().save();
    struct Opened {
        QPointer<QDialog> sheet{};
        QPointer<QDialog> dialog{};
        QPointer<QLineEdit> field{}; // typed into before and after the lock, when the dialog has one
    };
    const struct {
        const char* name;
        std::function<Opened()> open;
    } cases[] = {
        {"colour chooser over the import sheet",
         [this] {
             state().setIsShowingImportSheet(true);
             Opened opened{window->presentedSheet()};
             if (!opened.sheet || !waitUntil([&] { return QApplication::activeWindow() == opened.sheet; }))
                 return opened;
             auto* color = opened.sheet->findChild<ColorPickerButton*>(QStringLiteral("newJournalColor"));
             if (QAbstractButton* button = color ? color->findChild<QAbstractButton*>() : nullptr)
                 button->click();
             waitUntil([&] {
                 opened.dialog = opened.sheet->findChild<QColorDialog*>();
                 return opened.dialog && QApplication::activeWindow() == opened.dialog;
             });
             return opened;
         }},
        {"Rename Tag over the Tag Manager",
         [this, tag] {
             auto* manager = new TagManagerSheet(context(), window.get());
             manager->setAttribute(Qt::WA_DeleteOnClose);
             manager->setWindowModality(Qt::WindowModal);
             NoticeGate::open(manager);
             Opened opened{manager};
             if (!waitUntil([&] { return QApplication::activeWindow() == manager; }))
                 return opened;
             opened.dialog = manager->showRenameAlert(tag);
             opened.field = opened.dialog->findChild<QLineEdit*>(QStringLiteral("renameInput"));
             waitUntil([&] { return QApplication::activeWindow() == opened.dialog; });
             return opened;
         }},
    };
    constexpr int runs = 8;
    for (const auto& c : cases) {
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
            Opened opened = c.open();
            ASSERT_TRUE(opened.sheet && opened.dialog);
            ASSERT_EQ(QApplication::activeWindow(), opened.dialog.data());
            if (opened.field) {
                opened.field->setFocus();
                opened.field->setText(QStringLiteral("trip"));
                ASSERT_TRUE(typeOnServer(QStringLiteral("s")));
                ASSERT_TRUE(waitUntil([&] { return opened.field->text() == QStringLiteral("trips"); }));
                opened.field->setCursorPosition(2);
            }

            lock->lock();
            ASSERT_TRUE(typeOnServer(QStringLiteral("1234")));
            ASSERT_TRUE(waitUntil([&] { return !lock->isLocked(); }))
                << "the passcode did not reach the cover: " << overlay()->dots()->filled() << " dots filled";

            const bool back = waitUntil([&] {
                return opened.dialog && opened.dialog->isVisible() && opened.sheet->isVisible() &&
                       QApplication::activeWindow() == opened.dialog;
            });
            ASSERT_TRUE(back) << "active: "
                              << (QApplication::activeWindow()
                                      ? QApplication::activeWindow()->objectName().toStdString()
                                      : std::string("none"));
            KeysReaching keys(opened.dialog);
            ASSERT_TRUE(typeOnServer(QStringLiteral("X")));
            EXPECT_TRUE(waitUntil([&] { return keys.count > 0; })) << "the typed key went elsewhere";
            if (opened.field) {
                EXPECT_TRUE(waitUntil([&] { return opened.field->text() == QStringLiteral("trXips"); }))
                    << opened.field->text().toStdString();
            }

            opened.dialog->reject();
            opened.sheet->reject();
            ASSERT_TRUE(waitUntil([&] { return !opened.sheet || !opened.sheet->isVisible(); }));
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), EventLoopWait::patienceMs));
        }
    }
}

// Locked as the program starts: once the passcode is typed, the list has the keyboard (Down
// opens the next entry), as it has without a passcode.
TEST_F(LockFocusX11Child, UnlockedAtTheStartTheListHasTheKeyboard) {
    window.reset();
    const QDateTime now = QDateTime::currentDateTime();
    const auto first = addEntry(diary, QStringLiteral("First"), QStringLiteral("One"), now.addSecs(-60));
    const auto second = addEntry(diary, QStringLiteral("Second"), QStringLiteral("Two"), now.addSecs(-120));
    context().save();
    lock->lock();
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), EventLoopWait::patienceMs));
    ASSERT_TRUE(waitUntil([&] { return coverHasKeyboard(); }));

    ASSERT_TRUE(typeOnServer(QStringLiteral("1234")));
    ASSERT_TRUE(waitUntil([&] { return !lock->isLocked(); }));
    auto* column = window->middleView()->findChild<EntryColumnView*>();
    ASSERT_TRUE(column);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == column->table(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    ASSERT_TRUE(pressOnServer(QStringLiteral("Down")));
    EXPECT_TRUE(waitUntil([&] {
        const QUuid selected = nav().selectedEntryID().value_or(QUuid());
        return selected == first->id() || selected == second->id();
    })) << "the key reached no list";
}
