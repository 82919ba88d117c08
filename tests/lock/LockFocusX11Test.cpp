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
#include "platform/ActiveWindowWatch.h"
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
#include <xcb/xcb.h>

#include <cstdlib>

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

// Every property of every window on the X server (the program's, mapped or not, and the window
// manager's) whose value holds `text`, as "<window> <property>".
QStringList propertiesNaming(const QString& text) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {QStringLiteral("no X connection")};
    const QByteArray needle = text.toUtf8();
    QStringList found;
    QList<xcb_window_t> windows{xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root};
    for (qsizetype next = 0; next < windows.size(); ++next) {
        const xcb_window_t window = windows[next];
        if (xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                windows.append(children[i]);
            free(tree);
        }
        xcb_list_properties_reply_t* list =
            xcb_list_properties_reply(connection, xcb_list_properties(connection, window), nullptr);
        if (!list)
            continue;
        const xcb_atom_t* atoms = xcb_list_properties_atoms(list);
        for (int i = 0; i < xcb_list_properties_atoms_length(list); ++i) {
            xcb_get_property_reply_t* value = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, window, atoms[i], XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
                nullptr);
            if (value && QByteArray::fromRawData(static_cast<const char*>(xcb_get_property_value(value)),
                                                 xcb_get_property_value_length(value))
                             .contains(needle)) {
                QByteArray name = "?";
                if (xcb_get_atom_name_reply_t* atom = xcb_get_atom_name_reply(
                        connection, xcb_get_atom_name(connection, atoms[i]), nullptr)) {
                    name = QByteArray(xcb_get_atom_name_name(atom), xcb_get_atom_name_name_length(atom));
                    free(atom);
                }
                found << QStringLiteral("0x%1 %2").arg(window, 0, 16).arg(QString::fromLatin1(name));
            }
            free(value);
        }
        free(list);
    }
    return found;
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
    // The import sheet, and over it its colour chooser, active once it opens (null when one did
    // not open).
    std::pair<QPointer<QDialog>, QPointer<QDialog>> openColourChooserOverImportSheet() {
        state().setIsShowingImportSheet(true);
        QPointer<QDialog> sheet = window->presentedSheet();
        QPointer<QDialog> chooser;
        if (!sheet || !waitUntil([&] { return QApplication::activeWindow() == sheet; }))
            return {sheet, chooser};
        auto* color = sheet->findChild<ColorPickerButton*>(QStringLiteral("newJournalColor"));
        if (QAbstractButton* button = color ? color->findChild<QAbstractButton*>() : nullptr)
            button->click();
        waitUntil([&] {
            chooser = sheet->findChild<QColorDialog*>();
            return chooser && QApplication::activeWindow() == chooser;
        });
        return {sheet, chooser};
    }
    // The window and the cover's field have the keyboard, as the X server sees it too.
    bool coverHasKeyboard() {
        return overlay() && QGuiApplication::focusWindow() == window->windowHandle() &&
               ActiveWindowWatch::hasInputFocus(window->windowHandle()).value_or(false) &&
               QApplication::focusWidget() == overlay()->pinField();
    }

    std::shared_ptr<Journal> diary;
    FakeLock fake;
    std::unique_ptr<AppLockManager> lock;
    std::unique_ptr<SharedLock> shared;
};

} // namespace

// Under two window managers: one that sets the X focus itself when asked, one that activates
// through _NET_ACTIVE_WINDOW and has a focus of its own to fall back to.
TEST(LockFocusX11, TheCoverKeepsTheKeyboardWhateverOpens) {
    runChildHalfOnDisplay(focusChildMarker, QStringLiteral("LockFocusX11Child.*"), QStringLiteral("6 tests"),
                          WindowManager::matchbox);
}

TEST(LockFocusX11, TheCoverKeepsTheKeyboardWhateverOpensUnderOpenbox) {
    runChildHalfOnDisplay(focusChildMarker, QStringLiteral("LockFocusX11Child.*"), QStringLiteral("6 tests"),
                          WindowManager::openbox);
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
             const auto [sheet, chooser] = openColourChooserOverImportSheet();
             return Opened{sheet, chooser};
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
            ASSERT_TRUE(waitUntil([&] { return coverHasKeyboard(); }));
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

// Locked right as a dialog over a sheet has opened (the colour chooser over the import sheet):
// hiding them hands the X focus back to the window manager, which may give it to no window (a
// window of its own) while it still names the hidden dialog active. The passcode typed through
// the X server reaches the cover every time. Run again and again: it was a race.
TEST_F(LockFocusX11Child, LockedAsADialogOpensThePasscodeTypes) {
    constexpr int runs = 16;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto [sheet, chooser] = openColourChooserOverImportSheet();
        ASSERT_TRUE(sheet && chooser);
        ASSERT_EQ(QApplication::activeWindow(), chooser.data());

        lock->lock();
        // The X focus is in the window (the window manager had given it to none: not asked for
        // again, it stayed there, whatever was typed).
        ASSERT_TRUE(waitUntil([&] { return coverHasKeyboard(); }))
            << "the window manager names " << int(ActiveWindowWatch::holder()) << " active";
        ASSERT_TRUE(typeOnServer(QStringLiteral("1234")));
        ASSERT_TRUE(waitUntil([&] { return !lock->isLocked(); }))
            << "the passcode did not reach the cover: " << overlay()->dots()->filled() << " dots filled";

        ASSERT_TRUE(waitUntil([&] { return chooser && QApplication::activeWindow() == chooser; }));
        chooser->reject();
        sheet->reject();
        ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), EventLoopWait::patienceMs));
    }
}

// While locked no X property of any window names a journal: not the title of a folder panel
// the lock hid, nor what the window manager copied from it while it was shown (openbox keeps
// the title a window was first shown with in _OB_APP_TITLE), nor those of a panel hidden before
// the lock. Each comes back, titled, after the unlock.
TEST_F(LockFocusX11Child, NoWindowNamesAJournalWhileLocked) {
    const struct {
        const char* name;
        bool hiddenBeforeTheLock;
    } cases[] = {{"open at the lock", false}, {"hidden before the lock", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QFileDialog> panel = openExportPanel(diary);
        ASSERT_TRUE(panel);
        // Shown and managed: the window manager has written its own properties by then.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == panel; }));
        const QString title = panel->windowTitle();
        ASSERT_TRUE(title.contains(diary->name()));
        ASSERT_FALSE(propertiesNaming(diary->name()).isEmpty()) << "the test reads nothing";
        if (c.hiddenBeforeTheLock) {
            panel->setAttribute(Qt::WA_DeleteOnClose, false);
            panel->hide();
        }

        lock->lock();
        ASSERT_TRUE(waitUntil([&] { return coverHasKeyboard(); }));
        EXPECT_EQ(propertiesNaming(diary->name()), QStringList());

        ASSERT_TRUE(typeOnServer(QStringLiteral("1234")));
        ASSERT_TRUE(waitUntil([&] { return !lock->isLocked(); }));
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->windowTitle(), title);
        if (!c.hiddenBeforeTheLock) {
            ASSERT_TRUE(
                waitUntil([&] { return panel->isVisible() && QApplication::activeWindow() == panel; }));
            EXPECT_FALSE(propertiesNaming(diary->name()).isEmpty()) << "the panel came back untitled";
        }
        delete panel;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), EventLoopWait::patienceMs));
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
