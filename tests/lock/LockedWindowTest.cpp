#include "LockTestSupport.h"
#include "window/WidgetTestHelpers.h"

#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "lock/PasscodeManagementView.h"
#include "platform/Popover.h"
#include "store/ModelContext.h"
#include "store/JournalEntry.h"
#include "window/JournalSidebarView.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

using namespace LockTest;

namespace {

// The real main window over the shared lock, with a passcode set.
class LockedWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        first = addJournal(QStringLiteral("First"), 0);
        second = addJournal(QStringLiteral("Second"), 1);
        context().save();
        lock = fake.make();
        shared = std::make_unique<SharedLock>(*lock);
        ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
        openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        WidgetTestHelpers::closePopups();
        WindowFixture::TearDown();
        shared.reset();
    }
    LockOverlayView* overlay() { return window->lockShield()->overlay(); }
    bool isCovered(const QPoint& point) {
        QWidget* top = window->childAt(point);
        return top && (top == overlay() || overlay()->isAncestorOf(top));
    }
    QAbstractButton* lockChip() { return window->findChild<QAbstractButton*>(QStringLiteral("lockButton")); }
    Popover* openPasscodePopover() {
        QTest::mouseClick(lockChip(), Qt::LeftButton);
        return window->findChild<Popover*>(QStringLiteral("passcodePopover"));
    }
    void unlock() {
        QTest::keyClicks(overlay()->pinField(), QStringLiteral("1234"));
        ASSERT_TRUE(waitUntil([&] { return !lock->isLocked(); }));
    }

    FakeLock fake;
    std::unique_ptr<AppLockManager> lock;
    std::unique_ptr<SharedLock> shared;
    std::shared_ptr<Journal> first, second;
};

} // namespace

TEST_F(LockedWindowTest, CoverIsOpaqueAndLiesOverTheWholeWindow) {
    lock->lock();
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(overlay()->geometry(), window->rect());
    // Toolbar, columns and corner alike: what lies on top is the cover.
    for (const QPoint& point :
         {QPoint(5, 5), window->rect().center(), QPoint(window->width() - 5, window->height() - 5)})
        EXPECT_TRUE(isCovered(point)) << point.x() << "," << point.y();
    // No pixel of the window's content shows through: the whole picture is the cover's.
    const QImage picture = window->grab().toImage();
    const QImage cover = overlay()->grab().toImage();
    EXPECT_EQ(picture, cover);

    window->resize(window->width() + 120, window->height() + 60);
    QApplication::processEvents();
    EXPECT_EQ(overlay()->geometry(), window->rect());
}

TEST_F(LockedWindowTest, NothingButTheCoverCanBeReachedWhileLocked) {
    // Shortcuts and menus that views add later, knowing nothing of the lock (on keys of their
    // own: the entry column already answers Ctrl+N and Ctrl+F).
    int fired = 0;
    auto* newEntry = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+N")), window.get());
    QObject::connect(newEntry, &QShortcut::activated, [&] { ++fired; });
    auto* search = new QAction(QStringLiteral("Find"), window.get());
    search->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    window->addAction(search);
    QObject::connect(search, &QAction::triggered, [&] { ++fired; });
    QMenu* menu = window->menuBar()->addMenu(QStringLiteral("&Entry"));
    QAction* menuAction = menu->addAction(QStringLiteral("Duplicate"));
    menuAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    QObject::connect(menuAction, &QAction::triggered, [&] { ++fired; });

    // Unlocked they work, so their silence below is the lock's doing.
    QApplication::processEvents(); // the new menu bar shows on the next turn
    for (const char* keys : {"Ctrl+Shift+N", "Ctrl+Shift+F", "Ctrl+D"})
        QTest::keySequence(window.get(), QKeySequence(QString::fromLatin1(keys)));
    ASSERT_EQ(fired, 3);
    fired = 0;

    lock->lock();
    ASSERT_NE(overlay(), nullptr);
    // The window's own keys too: the entry column's Ctrl+N makes no entry.
    for (const char* keys : {"Ctrl+Shift+N", "Ctrl+Shift+F", "Ctrl+D", "Alt+E", "Ctrl+N", "Ctrl+F"}) {
        QTest::keySequence(window.get(), QKeySequence(QString::fromLatin1(keys)));
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(QString::fromLatin1(keys)));
    }
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(context().fetch(FetchDescriptor<JournalEntry>()).empty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu opened";

    // The toolbar, the menu bar and the sidebar, clicked where they lie under the cover.
    QTest::mouseClick(window->aboutButton(), Qt::LeftButton);
    QTest::mouseClick(window->syncButton(), Qt::LeftButton);
    QTest::mouseClick(window->menuBar(), Qt::LeftButton, {}, QPoint(10, 5));
    QListView* journals = static_cast<JournalSidebarView*>(window->sidebar())->journalList();
    ASSERT_NE(journals, nullptr);
    const QModelIndex secondRow = journals->model()->index(1, 0);
    QTest::mouseClick(journals->viewport(), Qt::LeftButton, {}, journals->visualRect(secondRow).center());
    QApplication::processEvents();
    EXPECT_EQ(window->presentedSheet(), nullptr);
    EXPECT_EQ(window->syncPopover(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(state().selectedJournal(), first);
    EXPECT_FALSE(window->menuBar()->isEnabled());
    EXPECT_FALSE(window->centralWidget()->isEnabled());

    // Focus moved under the cover by a view goes back to the cover.
    window->sidebar()->setFocus();
    QApplication::processEvents();
    QTest::qWait(10);
    EXPECT_TRUE(overlay()->isAncestorOf(QApplication::focusWidget()));

    unlock();
    EXPECT_TRUE(window->menuBar()->isEnabled());
    EXPECT_TRUE(window->centralWidget()->isEnabled());
    QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    EXPECT_EQ(fired, 1);
}

TEST_F(LockedWindowTest, SheetsAndPopoversGoOutOfReachAndSheetsComeBack) {
    state().setIsShowingSyncPopover(true);
    ASSERT_TRUE(waitUntil([&] { return window->syncPopover() && window->syncPopover()->isVisible(); }));
    lock->lock();
    EXPECT_TRUE(waitUntil([&] { return !window->syncPopover(); })) << "a popover is closed";

    unlock();
    state().setIsShowingAddJournalSheet(true);
    QDialog* sheet = window->presentedSheet();
    ASSERT_NE(sheet, nullptr);
    auto* name = sheet->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, QStringLiteral("Half typed"));
    lock->lock();
    EXPECT_FALSE(sheet->isVisible()) << "a sheet is hidden, not closed";
    EXPECT_TRUE(overlay()->isAncestorOf(QApplication::focusWidget()));

    // One opened while locked is hidden too.
    state().setIsShowingAboutSheet(true);
    EXPECT_TRUE(waitUntil([&] { return window->presentedSheet() == nullptr; }));

    unlock();
    EXPECT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    EXPECT_EQ(name->text(), QStringLiteral("Half typed"));
    EXPECT_TRUE(state().isShowingAddJournalSheet());
}

TEST_F(LockedWindowTest, AnOverlayRaisedLaterStaysUnderTheCover) {
    lock->lock();
    state().setExportTotal(10);
    state().setIsExporting(true);
    QTest::qWait(10);
    EXPECT_TRUE(isCovered(window->rect().center()));
    state().setIsExporting(false);
    unlock();
    EXPECT_TRUE(window->centralWidget()->isEnabled());
}

TEST_F(LockedWindowTest, LockJournalsNowClosesThePopoverAndCoversTheWindow) {
    ASSERT_NE(lockChip(), nullptr);
    EXPECT_EQ(lockChip()->toolTip(), QStringLiteral("Lock or Manage Security"));
    Popover* popover = openPasscodePopover();
    ASSERT_NE(popover, nullptr);
    auto* view = qobject_cast<PasscodeManagementView*>(popover->content());
    ASSERT_TRUE(view->isShowingSecuredScreen());
    QPointer<Popover> watched(popover);
    QTest::mouseClick(view->lockNowButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }));
    EXPECT_TRUE(lock->isLocked());
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(overlay()->isVisible());
    EXPECT_EQ(lockChip()->toolTip(), QStringLiteral("Locked"));
    // The chip under the cover opens nothing.
    EXPECT_EQ(PasscodeManagementView::present(lockChip()), nullptr);
}

TEST_F(LockedWindowTest, ChangePasscodeThenClosingKeepsTheOldCode) {
    Popover* popover = openPasscodePopover();
    auto* view = qobject_cast<PasscodeManagementView*>(popover->content());
    QTest::mouseClick(view->changeButton(), Qt::LeftButton);
    EXPECT_EQ(view->title(), QStringLiteral("Enter New Passcode"));
    QTest::keyClicks(view->pinField(), QStringLiteral("9999"));
    EXPECT_EQ(view->step(), PasscodeManagementView::SetupStep::confirm);
    QPointer<Popover> watched(popover);
    QTest::keyClick(popover, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));

    popover = openPasscodePopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(qobject_cast<PasscodeManagementView*>(popover->content())->isShowingSecuredScreen());
    popover->close();
    lock->lock();
    EXPECT_EQ(verify(*lock, QStringLiteral("9999")).result, AppLockManager::VerifyResult::incorrect);
    EXPECT_EQ(verify(*lock, QStringLiteral("1234")).result, AppLockManager::VerifyResult::unlocked);
}
