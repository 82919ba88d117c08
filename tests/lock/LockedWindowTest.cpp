#include "LockTestSupport.h"
#include "window/WidgetTestHelpers.h"

#include "editor/EntryDetailView.h"
#include "editor/MacEditorView.h"
#include "entrylist/ChipButton.h"
#include "entrylist/EntryColumnView.h"
#include "entrylist/TagFilterBar.h"
#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "lock/PasscodeDots.h"
#include "lock/PasscodeManagementView.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "platform/Popover.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "window/JournalSidebarView.h"
#include "window/KeyboardRouter.h"
#include "window/SidebarRowButton.h"

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolBar>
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), EventLoopWait::patienceMs));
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
    // Hidden, not merely covered.
    EXPECT_FALSE(window->menuBar()->isVisible());
    EXPECT_FALSE(window->centralWidget()->isVisible());
    EXPECT_FALSE(window->findChild<QToolBar*>(QStringLiteral("mainToolbar"))->isVisible());

    // Focus moved under the cover by a view goes back to the cover.
    window->sidebar()->setFocus();
    EXPECT_TRUE(waitUntil([&] { return overlay()->isAncestorOf(QApplication::focusWidget()); }));

    unlock();
    EXPECT_TRUE(window->menuBar()->isVisible());
    EXPECT_TRUE(window->centralWidget()->isVisible());
    EXPECT_TRUE(window->centralWidget()->isEnabled());
    EXPECT_TRUE(window->findChild<QToolBar*>(QStringLiteral("mainToolbar"))->isVisible());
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

// A hidden window is still known to the X server, title and all: while locked it names nothing,
// whether it was open at the lock or titled while hidden.
TEST_F(LockedWindowTest, HiddenWindowsNameNothingWhileLocked) {
    const auto journal = state().journals().front();
    QFileDialog* panel = openExportPanel(journal);
    ASSERT_TRUE(panel && panel->isVisible());
    const QString title = panel->windowTitle();
    ASSERT_TRUE(title.contains(journal->name()));
    lock->lock();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->windowTitle().isEmpty()) << panel->windowTitle().toStdString();
    panel->setWindowTitle(QStringLiteral("Renamed '%1'").arg(journal->name()));
    EXPECT_TRUE(waitUntil([&] { return panel->windowTitle().isEmpty(); }));

    unlock();
    EXPECT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Renamed '%1'").arg(journal->name()));
    panel->reject();
}

// Where the keyboard was before the lock (the export card) is gone at the unlock: the router gives
// the window its home as the cover goes, before the notice that waited opens, so the notice hands
// the keyboard there as it closes, not to whatever control Qt would pick.
TEST_F(LockedWindowTest, ANoticeThatWaitedForTheUnlockHandsTheKeyboardHome) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), EventLoopWait::patienceMs));
    const auto home = [&]() -> QWidget* {
        QWidget* list = window->keyboardRouter()->middleList();
        return list ? list : window.get();
    };
    // With no notice, the window keeps the keyboard: home at once.
    state().setExportTotal(10);
    state().setIsExporting(true);
    lock->lock();
    state().setIsExporting(false);
    unlock();
    EXPECT_EQ(QApplication::focusWidget(), home())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");

    state().setExportTotal(10);
    state().setIsExporting(true); // the card takes the keyboard
    lock->lock();
    state().setIsExporting(false);
    auto* notice = PlainTextMessage::make(QMessageBox::Information, QStringLiteral("Quillnest"),
                                          QStringLiteral("The export is done."), QString(), QMessageBox::Ok,
                                          window.get());
    notice->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QMessageBox> waiting(notice);
    NoticeGate::open(notice);
    ASSERT_FALSE(notice->isVisible());

    unlock();
    ASSERT_TRUE(waitUntil([&] { return waiting && waiting->isVisible(); }));
    EXPECT_EQ(window->focusWidget(), home());
    waiting->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return !waiting; }));
    window->activateWindow(); // as a window manager does when the notice goes
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == home(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
}

TEST_F(LockedWindowTest, AnOverlayRaisedLaterStaysUnderTheCover) {
    lock->lock();
    state().setExportTotal(10);
    state().setIsExporting(true); // the export card raises itself above everything
    EXPECT_TRUE(waitUntil([&] { return isCovered(window->rect().center()); }));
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

namespace {

// Every text an assistive client can read under `root`: names, values, descriptions and the
// text of text elements, walking the children as a screen reader does.
QString accessibleTexts(QAccessibleInterface* root) {
    QStringList texts;
    int visited = 0;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 80 || ++visited > 20000)
            return;
        for (QAccessible::Text kind :
             {QAccessible::Name, QAccessible::Value, QAccessible::Description, QAccessible::Help})
            texts << node->text(kind);
        if (QAccessibleTextInterface* text = node->textInterface())
            texts << text->text(0, text->characterCount());
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(root, 0);
    return texts.join(QLatin1Char('\n'));
}

// The window over a journal with an entry, open in the editor.
class LockedContentTest : public LockedWindowTest {
protected:
    void SetUp() override {
        LockedWindowTest::SetUp();
        QStringList lines;
        for (int i = 1; i <= 120; ++i)
            lines << QStringLiteral("Line %1 of the letter.").arg(i);
        lines << QStringLiteral("The key is under the blue pot.");
        entry = addEntry(first, QStringLiteral("Orchard letter"), lines.join(QLatin1Char('\n')));
        entry->addTag(Tag::findOrCreate(context(), QStringLiteral("confidential")));
        context().save();
        window.reset();
        openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), EventLoopWait::patienceMs));
        state().setSelectedJournal(first);
        nav().setSelectedEntryID(entry->id());
        ASSERT_TRUE(waitUntil([&] {
            editor = window->findChild<EntryDetailView*>();
            return editor && editor->entry() == entry && editor->isVisible();
        }));
        QTest::mouseClick(editor->modeButton(0), Qt::LeftButton); // Edit
        ASSERT_TRUE(waitUntil([&] { return editor->textEditor()->isVisible(); }));
    }
    // What no one may read while the journals are locked.
    static QStringList secrets() {
        return {QStringLiteral("Orchard letter"), QStringLiteral("blue pot"), QStringLiteral("confidential"),
                QStringLiteral("First"),          QStringLiteral("Second"),   QStringLiteral("Half typed")};
    }

    std::shared_ptr<JournalEntry> entry;
    EntryDetailView* editor = nullptr;
};

} // namespace

TEST_F(LockedContentTest, NothingOfTheJournalsIsReadableThroughAccessibilityWhileLocked) {
    // A sheet with a half-typed journal name, hidden by the lock, is no way in either.
    state().setIsShowingAddJournalSheet(true);
    QDialog* sheet = window->presentedSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->findChild<QLineEdit*>(), QStringLiteral("Half typed"));

    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    const QString unlocked = accessibleTexts(application);
    for (const char* shown : {"Orchard letter", "blue pot", "First", "Half typed"})
        ASSERT_TRUE(unlocked.contains(QLatin1String(shown))) << shown << " is readable while unlocked";
    // A client that kept hold of the editor's element.
    const QAccessible::Id editorElement =
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(editor->textEditor()));

    lock->lock();
    ASSERT_NE(overlay(), nullptr);
    const QString locked = accessibleTexts(QAccessible::queryAccessibleInterface(qApp));
    for (const QString& secret : secrets())
        EXPECT_FALSE(locked.contains(secret)) << secret.toStdString() << " is readable while locked";
    EXPECT_TRUE(locked.contains(QStringLiteral("Quillnest Locked"))) << "the cover is";
    EXPECT_EQ(QAccessible::accessibleInterface(editorElement), nullptr);
    // Asked for directly, the content answers with nothing.
    for (QWidget* widget : {static_cast<QWidget*>(editor->textEditor()), window->sidebar()}) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->textInterface(), nullptr);
        EXPECT_TRUE(element->text(QAccessible::Value).isEmpty());
        EXPECT_EQ(element->childCount(), 0);
    }

    unlock();
    EXPECT_TRUE(
        accessibleTexts(QAccessible::queryAccessibleInterface(qApp)).contains(QStringLiteral("blue pot")));
}

TEST_F(LockedContentTest, WhatWasOnScreenComesBackAsItWasLeft) {
    MacEditorView* text = editor->textEditor();
    text->setFocus();
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(text, QStringLiteral(" Not saved yet."));
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(40);
    cursor.setPosition(75, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum() / 2);
    const int scroll = text->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);
    const QString typed = text->toPlainText();

    lock->lock();
    EXPECT_FALSE(text->isVisible());
    unlock();

    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), text);
    EXPECT_EQ(text->toPlainText(), typed);
    EXPECT_EQ(text->textCursor().anchor(), 40);
    EXPECT_EQ(text->textCursor().position(), 75);
    EXPECT_EQ(text->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(nav().selectedEntryID(), entry->id());
}

TEST_F(LockedWindowTest, DigitsTypedIntoTheOpenedPopoverFillItsDots) {
    // Keys as the desktop delivers them: to the popover's window, which hands them to whatever
    // has the focus there.
    const auto typeIntoPopover = [](Popover* popover, const QString& digits) {
        for (const QChar digit : digits)
            QTest::keyClick(popover->windowHandle(), Qt::Key(Qt::Key_0 + digit.digitValue()));
    };
    ASSERT_EQ(removePasscode(*lock), std::nullopt);

    // Set up.
    Popover* popover = openPasscodePopover();
    ASSERT_NE(popover, nullptr);
    auto* view = qobject_cast<PasscodeManagementView*>(popover->content());
    typeIntoPopover(popover, QStringLiteral("24"));
    EXPECT_EQ(view->dots()->filled(), 2);
    typeIntoPopover(popover, QStringLiteral("68"));
    EXPECT_EQ(view->step(), PasscodeManagementView::SetupStep::confirm);
    QPointer<Popover> watched(popover);
    typeIntoPopover(popover, QStringLiteral("2468"));
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    ASSERT_TRUE(lock->isPasscodeSet());

    // Change.
    popover = openPasscodePopover();
    view = qobject_cast<PasscodeManagementView*>(popover->content());
    ASSERT_TRUE(view->isShowingSecuredScreen());
    EXPECT_EQ(QApplication::focusWidget(), view->lockNowButton());
    QTest::mouseClick(view->changeButton(), Qt::LeftButton);
    typeIntoPopover(popover, QStringLiteral("135"));
    EXPECT_EQ(view->dots()->filled(), 3);
    watched = popover; // before the key: it may be gone by the time the key has been handled
    QTest::keyClick(popover->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));

    // Turn off, then the next opening takes digits again.
    popover = openPasscodePopover();
    view = qobject_cast<PasscodeManagementView*>(popover->content());
    watched = popover;
    QTest::mouseClick(view->turnOffButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull() && !lock->isPasscodeSet(); }));
    popover = openPasscodePopover();
    view = qobject_cast<PasscodeManagementView*>(popover->content());
    typeIntoPopover(popover, QStringLiteral("9"));
    EXPECT_EQ(view->dots()->filled(), 1);
}

// The window built while locked at launch, once unlocked, looks exactly as one that never
// locked: no colour of a disabled window kept in its rows, chips or toggles.
TEST_F(LockedWindowTest, AfterUnlockAtLaunchTheWindowLooksAsOneThatNeverLocked) {
    auto tagged = addEntry(first, QStringLiteral("Tagged"), QStringLiteral("x"));
    tagged->addTag(Tag::findOrCreate(context(), QStringLiteral("garden")));
    context().save();
    struct Look {
        QList<QImage> rows;
        QList<QColor> chips;
        QColor mapToggle;
    };
    const auto look = [&] {
        state().setSelectedJournal(first);
        WidgetTestHelpers::settle();
        Look seen;
        for (SidebarRowButton* row : window->sidebar()->findChildren<SidebarRowButton*>())
            seen.rows << row->grab().toImage();
        auto* column = window->middleView()->findChild<EntryColumnView*>();
        EXPECT_NE(column, nullptr);
        if (!column)
            return seen;
        for (ChipButton* chip : column->tagFilterBar()->chips())
            seen.chips << chip->foreground();
        seen.mapToggle = column->mapToggle()->foreground();
        return seen;
    };

    window.reset();
    openWindow();
    const Look neverLocked = look();
    ASSERT_FALSE(neverLocked.rows.isEmpty());
    ASSERT_EQ(neverLocked.chips.size(), 2); // "All" and "garden"

    window.reset();
    lock->lock();
    openWindow();
    ASSERT_NE(overlay(), nullptr);
    unlock();
    const Look unlocked = look();
    ASSERT_EQ(unlocked.rows.size(), neverLocked.rows.size());
    for (qsizetype i = 0; i < unlocked.rows.size(); ++i)
        EXPECT_EQ(unlocked.rows[i], neverLocked.rows[i]) << "sidebar row " << i;
    EXPECT_EQ(unlocked.chips, neverLocked.chips);
    EXPECT_EQ(unlocked.mapToggle, neverLocked.mapToggle);

    // A row styled while its window is out of reach (under the export card) comes out the same.
    QWidget disabled;
    disabled.setEnabled(false);
    auto* styledWhileDisabled = new SidebarRowButton(QStringLiteral("Trash"), &disabled);
    styledWhileDisabled->setBadgeCount(3);
    disabled.setEnabled(true);
    QWidget enabled;
    auto* styledWhileEnabled = new SidebarRowButton(QStringLiteral("Trash"), &enabled);
    styledWhileEnabled->setBadgeCount(3);
    for (QWidget* parent : {&disabled, &enabled}) {
        parent->resize(240, 40);
        parent->show();
    }
    styledWhileDisabled->resize(240, 40);
    styledWhileEnabled->resize(240, 40);
    EXPECT_EQ(styledWhileDisabled->grab().toImage(), styledWhileEnabled->grab().toImage());
}
