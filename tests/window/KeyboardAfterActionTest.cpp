// Where the keyboard is after each action, in the real window: the widget that has it, and what a
// key typed right away does (reaches the entry in the store, or the field). Each case starts from
// a fresh window over one journal of three entries, active as a window manager makes it; keys go
// through the window system, as typed keys do.
#include "WidgetTestHelpers.h"
#include "lock/LockTestSupport.h"

#include "editor/EntryDetailState.h"
#include "editor/EntryDetailView.h"
#include "editor/EntryTagsFooter.h"
#include "editor/EntryTitleHeader.h"
#include "editor/MacEditorView.h"
#include "entrylist/ChipButton.h"
#include "entrylist/EntryColumnState.h"
#include "entrylist/EntryColumnView.h"
#include "entrylist/EntryTableModel.h"
#include "entrylist/EntryTableView.h"
#include "entrylist/calendar/JournalCalendarView.h"
#include "insights/FortunixView.h"
#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "platform/Popover.h"
#include "window/DetailColumnView.h"
#include "window/SidebarRowButton.h"
#include "window/TrashEntriesContainer.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

using namespace WidgetTestHelpers;

namespace {

class KeyboardAfterAction;

struct ActionCase {
    const char* name;
    // Does the action as the user does it; returns the widget that must then have the keyboard.
    QWidget* (*act)(KeyboardAfterAction&);
    // What is typed right after.
    const char* typed;
    // What the typed keys must have done.
    void (*check)(KeyboardAfterAction&);
    // With a passcode, for the lock's cases.
    bool withPasscode = false;
};

class KeyboardAfterAction : public WindowFixture, public ::testing::WithParamInterface<ActionCase> {
public:
    using StoreFixture::context;
    using WindowFixture::nav;
    using WindowFixture::state;
    using WindowFixture::window;

    void SetUp() override {
        WindowFixture::SetUp();
        journal = addJournal(QStringLiteral("Diary"));
        const QDateTime now = QDateTime::currentDateTime();
        newest = addEntry(journal, QStringLiteral("Newest"), QStringLiteral("Body one"), now.addSecs(-60));
        middle = addEntry(journal, QStringLiteral("Middle"), QStringLiteral("Body two"), now.addSecs(-120));
        oldest = addEntry(journal, QStringLiteral("Oldest"), QStringLiteral("Body three"), now.addSecs(-180));
        context().save();
        if (GetParam().withPasscode) {
            lock = fake.make();
            shared = std::make_unique<LockTest::SharedLock>(*lock);
            ASSERT_EQ(LockTest::setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
        }
        openWindow();
        activate();
        ASSERT_TRUE(waitUntil([&] { return column() && !column()->state()->isLoading(); }));
        settle();
    }
    void TearDown() override {
        closePopups();
        FortunixView::setTimeScale(1);
        WindowFixture::TearDown();
        shared.reset();
    }

    // The window takes the keyboard, as a window manager gives it to the window it brings
    // forward (also when a sheet closes).
    void activate() {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
    }
    EntryColumnView* column() const {
        return window->middleView() ? window->middleView()->findChild<EntryColumnView*>() : nullptr;
    }
    EntryTableView* table() const { return column()->table(); }
    // The editor, once the detail column shows `entry` in it.
    EntryDetailView* editorOf(const QUuid& entry) {
        EntryDetailView* found = nullptr;
        waitUntil([&] {
            auto* container = qobject_cast<EntryDetailContainer*>(window->detailColumn()->currentView());
            found = container ? qobject_cast<EntryDetailView*>(container->editor()) : nullptr;
            return found && found->state()->entry() && found->state()->entry()->id() == entry;
        });
        return found;
    }
    MacEditorView* bodyOf(const QUuid& entry) {
        EntryDetailView* editor = editorOf(entry);
        return editor ? editor->textEditor() : nullptr;
    }
    QUuid selected() { return nav().selectedEntryID().value_or(QUuid()); }
    // Opens the entry and puts the caret (and selection) in its body, as a click and a drag do.
    MacEditorView* writeIn(const std::shared_ptr<JournalEntry>& entry, int anchor, int position) {
        nav().setSelectedEntryID(entry->id());
        MacEditorView* body = bodyOf(entry->id());
        if (!body)
            return nullptr;
        body->window()->activateWindow();
        if (!body->isVisible())
            editorOf(entry->id())->state()->setDisplayMode(DisplayMode::edit);
        body->setFocus(Qt::MouseFocusReason);
        QTextCursor cursor = body->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        body->setTextCursor(cursor);
        return body;
    }
    // Keys typed through the window system into the window that has the keyboard (a popup's
    // while one is open).
    void type(const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(keyWindow(), c.toLatin1());
        QApplication::processEvents();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(keyWindow(), key, modifiers);
        QApplication::processEvents();
    }
    QWindow* keyWindow() const {
        QApplication::processEvents();
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup->windowHandle();
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->window()->windowHandle() : window->windowHandle();
    }
    // A popup closed: the window under it has the keyboard again. (The offscreen platform makes
    // a popup the active window; a window manager leaves the window active under it.)
    void popupClosed() {
        EXPECT_FALSE(QApplication::activePopupWidget());
        activate();
    }
    void click(QWidget* widget, QPoint at = QPoint()) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
        QApplication::processEvents();
    }
    void clickRow(const std::shared_ptr<JournalEntry>& entry) {
        const QModelIndex row = table()->tableModel()->index(table()->tableModel()->rowOf(entry->id()));
        click(table()->viewport(), table()->visualRect(row).center());
    }
    // The body the store holds for the entry, once the editor has written what it holds.
    QString storedBody(const QUuid& id) {
        if (auto* container = qobject_cast<EntryDetailContainer*>(window->detailColumn()->currentView()))
            if (auto* editor = qobject_cast<EntryDetailView*>(container->editor()))
                editor->state()->flushCurrentDraft();
        const auto found =
            context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
        return found.empty() ? QString() : found.front()->bodyText();
    }
    template <class T> T* sheetChild(const char* name) {
        QDialog* sheet = window->presentedSheet();
        return sheet ? sheet->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QToolButton* sidebarButton(const QString& help) {
        for (QToolButton* button : window->sidebar()->findChildren<QToolButton*>()) {
            if (button->toolTip() == help)
                return button;
        }
        return nullptr;
    }
    SidebarRowButton* sidebarRow(const QString& title) {
        for (SidebarRowButton* row : window->sidebar()->findChildren<SidebarRowButton*>()) {
            if (row->text() == title)
                return row;
        }
        return nullptr;
    }
    // Chooses the first template in the editor's "Templates" menu, as a click does.
    void applyFirstTemplate() {
        auto* templates = window->findChild<QToolButton*>(QStringLiteral("templatesMenu"));
        ASSERT_TRUE(templates);
        // The menu opens on the press and runs until a choice is made.
        QTimer::singleShot(0, [] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                menu->actions().first()->trigger(), menu->close();
        });
        click(templates);
        popupClosed();
    }
    // Clicks the entry's row (an entry with text opens in Preview), then the editor's Edit
    // segment; returns the body, or null when the entry did not open in Preview.
    MacEditorView* clickRowThenEdit(const std::shared_ptr<JournalEntry>& entry) {
        clickRow(entry);
        EntryDetailView* editor = editorOf(entry->id());
        if (!editor || editor->state()->displayMode() != DisplayMode::preview)
            return nullptr;
        click(editor->modeButton(int(DisplayModeRaw::allCases().indexOf(DisplayMode::edit))));
        return editor->textEditor();
    }
    // A selection in the first body, then the import sheet opened over it, with "Old" typed into
    // its name field (which has the keyboard at once); returns the body, or null.
    MacEditorView* importSheetOverTheBody() {
        MacEditorView* body = writeIn(newest, 0, 4);
        click(sidebarButton(QStringLiteral("Import Day One Journal.json")));
        auto* name = sheetChild<QLineEdit>("newJournalName");
        if (!body || !name)
            return nullptr;
        EXPECT_EQ(QApplication::focusWidget(), name);
        type(QStringLiteral("Old"));
        EXPECT_EQ(name->text(), QStringLiteral("Old"));
        return body;
    }
    void cancelTheSheet() {
        click(sheetChild<QPushButton>("cancelButton"));
        EXPECT_FALSE(window->presentedSheet());
        activate();
    }
    // The alert of the editor that asks before the entry goes to the trash.
    QMessageBox* moveToTrashAlert() {
        return window->findChild<QMessageBox*>(QStringLiteral("moveToTrashAlert"));
    }
    LockOverlayView* overlay() const { return window->lockShield()->overlay(); }
    // The first body's first word selected ("Body"), then the popover of the editor's `button`
    // opened over it; null when either did not come.
    Popover* popoverOverTheSelection(const char* button) {
        if (!writeIn(newest, 0, 4))
            return nullptr;
        click(window->findChild<QToolButton*>(QString::fromLatin1(button)));
        return qobject_cast<Popover*>(QApplication::activePopupWidget());
    }

    std::shared_ptr<Journal> journal;
    std::shared_ptr<JournalEntry> newest, middle, oldest;
    LockTest::FakeLock fake;
    std::unique_ptr<AppLockManager> lock;
    std::unique_ptr<LockTest::SharedLock> shared;
    // What an action noted for its check.
    QUuid made;
    QPointer<QWidget> field;
};

// The body of the entry made just now, with the caret at its end.
QWidget* newEntryBody(KeyboardAfterAction& t) {
    t.made = t.selected();
    if (t.made.isNull() || t.made == t.newest->id() || t.made == t.middle->id() || t.made == t.oldest->id())
        return nullptr;
    return t.bodyOf(t.made);
}

void typedIntoTheNewEntryAlone(KeyboardAfterAction& t) {
    EXPECT_EQ(t.storedBody(t.made), QStringLiteral("Hello world"));
    EXPECT_EQ(t.storedBody(t.newest->id()), QStringLiteral("Body one"));
    EXPECT_EQ(t.storedBody(t.middle->id()), QStringLiteral("Body two"));
    EXPECT_EQ(t.selected(), t.made) << "no other entry was opened";
    EXPECT_TRUE(t.column()->searchField()->text().isEmpty());
    EXPECT_FALSE(t.state().isShowingSyncPopover());
}

// The first body's first word was selected ("Body"): the typed keys replace it.
void typedOverTheSelection(KeyboardAfterAction& t) {
    EXPECT_TRUE(t.storedBody(t.newest->id()).startsWith(QStringLiteral("Hi one")))
        << t.storedBody(t.newest->id()).toStdString();
}

// Delete Entry from the editor on the middle entry; returns the list, which then has the
// keyboard with the next row framed and none selected.
QWidget* deleteTheMiddleEntry(KeyboardAfterAction& t) {
    if (!t.writeIn(t.middle, 0, 0))
        return nullptr;
    t.click(t.editorOf(t.middle->id())->deleteButton());
    QMessageBox* alert = t.moveToTrashAlert();
    if (!alert)
        return nullptr;
    QAbstractButton* destroy = nullptr;
    for (QAbstractButton* button : alert->buttons())
        destroy = button->text() == QStringLiteral("Delete Entry") ? button : destroy;
    t.click(destroy);
    t.activate();
    if (!waitUntil([&] { return !t.nav().selectedEntryID(); }))
        return nullptr;
    return t.table();
}

// The newest entry, back out of the trash, took the typed keys at the end of its body.
void restoredAndTypedAtItsEnd(KeyboardAfterAction& t) {
    EXPECT_FALSE(t.newest->trashedDate());
    EXPECT_EQ(t.storedBody(t.newest->id()), QStringLiteral("Body oneHi"));
}

void PrintTo(const ActionCase& actionCase, std::ostream* os) {
    *os << actionCase.name;
}

const ActionCase actionCases[] = {
    {"CtrlNInAFreshWindow",
     [](KeyboardAfterAction& t) {
         t.press(Qt::Key_N, Qt::ControlModifier);
         return newEntryBody(t);
     },
     "Hello world", typedIntoTheNewEntryAlone},
    {"CtrlNAfterAClickOnARow",
     [](KeyboardAfterAction& t) {
         t.clickRow(t.middle);
         EXPECT_EQ(QApplication::focusWidget(), t.table()) << "a click on a row gives the list the keyboard";
         t.press(Qt::Key_N, Qt::ControlModifier);
         return newEntryBody(t);
     },
     "Hello world", typedIntoTheNewEntryAlone},
    {"CtrlNFromTheSearchField",
     [](KeyboardAfterAction& t) {
         t.press(Qt::Key_F, Qt::ControlModifier);
         EXPECT_EQ(QApplication::focusWidget(), t.column()->searchField());
         t.press(Qt::Key_N, Qt::ControlModifier);
         return newEntryBody(t);
     },
     "Hello world", typedIntoTheNewEntryAlone},
    {"NewEntryButton",
     [](KeyboardAfterAction& t) {
         t.click(t.column()->newEntryButton());
         return newEntryBody(t);
     },
     "Hello world", typedIntoTheNewEntryAlone},
    {"CalendarNewEntry",
     [](KeyboardAfterAction& t) -> QWidget* {
         t.click(t.column()->modeButton(Column2ViewMode::calendar));
         if (!waitUntil([&] { return t.column()->calendarPage() != nullptr; }))
             return nullptr;
         t.column()->calendarPage()->createEntry(QDate::currentDate());
         return newEntryBody(t);
     },
     "Hello world",
     [](KeyboardAfterAction& t) { EXPECT_EQ(t.storedBody(t.made), QStringLiteral("Hello world")); }},
    // The picker opened from the sidebar's row: a space typed into the entry never presses that
    // row again (which reopened the picker).
    {"WriteAboutThis",
     [](KeyboardAfterAction& t) -> QWidget* {
         t.click(t.sidebarRow(QStringLiteral("Fortunix Engine")));
         auto* picker = qobject_cast<FortunixView*>(t.window->fortunixOverlay());
         if (!picker)
             return nullptr;
         FortunixView::setTimeScale(0.1);
         if (!waitUntil([&] { return picker->phase() == FortunixView::Phase::choosing; }))
             return nullptr;
         picker->chooseCategory(PromptCategory::morning);
         if (!waitUntil(
                 [&] { return picker->writeButton()->isEnabled() && picker->writeButton()->isVisible(); }))
             return nullptr;
         t.click(picker->writeButton());
         if (!waitUntil([&] { return !t.nav().isShowingFortunix(); }))
             return nullptr;
         return newEntryBody(t);
     },
     " and more",
     [](KeyboardAfterAction& t) {
         EXPECT_FALSE(t.nav().isShowingFortunix());
         const QString body = t.storedBody(t.made);
         EXPECT_TRUE(body.startsWith(QStringLiteral("### 🔮 Fortunix's Topic"))) << body.toStdString();
         EXPECT_TRUE(body.endsWith(QStringLiteral("*\n\n and more"))) << body.toStdString();
     }},
    // A template appended: the writing goes on at its end, wherever the caret was before (here
    // on a selection at the start of the body).
    {"TemplateApplied",
     [](KeyboardAfterAction& t) -> QWidget* {
         MacEditorView* body = t.writeIn(t.newest, 0, 4);
         t.applyFirstTemplate();
         return body;
     },
     "Hi",
     [](KeyboardAfterAction& t) {
         const QString body = t.storedBody(t.newest->id());
         EXPECT_TRUE(body.startsWith(QStringLiteral("Body one\n\n### 🚀"))) << body.toStdString();
         EXPECT_TRUE(body.endsWith(QStringLiteral("Hi"))) << body.toStdString();
     }},
    // On a new entry (an empty body, where the caret stood before the template).
    {"TemplateOnANewEntry",
     [](KeyboardAfterAction& t) -> QWidget* {
         t.press(Qt::Key_N, Qt::ControlModifier);
         if (!newEntryBody(t))
             return nullptr;
         t.applyFirstTemplate();
         return newEntryBody(t);
     },
     "Hi",
     [](KeyboardAfterAction& t) {
         const QString body = t.storedBody(t.made);
         EXPECT_TRUE(body.startsWith(QStringLiteral("### 🚀"))) << body.toStdString();
         EXPECT_TRUE(body.endsWith(QStringLiteral("Hi"))) << body.toStdString();
     }},
    // A row clicked (an entry with text opens in Preview), then Edit: the body, the caret at the
    // end of a body not written in; the letters select no row.
    {"EditAfterAClickOnARow", [](KeyboardAfterAction& t) -> QWidget* { return t.clickRowThenEdit(t.middle); },
     "Mo",
     [](KeyboardAfterAction& t) {
         EXPECT_EQ(t.storedBody(t.middle->id()), QStringLiteral("Body twoMo"));
         EXPECT_EQ(t.selected(), t.middle->id()) << "no other entry was opened";
     }},
    // Edit chosen from Preview with an arrow key on the mode picker: the body takes the keyboard
    // (the picker does not keep it after its click).
    {"EditChosenWithTheArrowKeys",
     [](KeyboardAfterAction& t) -> QWidget* {
         t.clickRow(t.middle);
         EntryDetailView* editor = t.editorOf(t.middle->id());
         if (!editor || editor->state()->displayMode() != DisplayMode::preview)
             return nullptr;
         QToolButton* preview =
             editor->modeButton(int(DisplayModeRaw::allCases().indexOf(DisplayMode::preview)));
         preview->setFocus(Qt::TabFocusReason);
         t.press(Qt::Key_Left);
         if (editor->state()->displayMode() != DisplayMode::edit)
             return nullptr;
         settle();
         return editor->textEditor();
     },
     "Mo",
     [](KeyboardAfterAction& t) { EXPECT_EQ(t.storedBody(t.middle->id()), QStringLiteral("Body twoMo")); }},
    // Shift+Tab from the body goes straight to the title: what is typed lands there, no mood is
    // pressed by its Space.
    {"ShiftTabFromTheBodyReachesTheTitle",
     [](KeyboardAfterAction& t) -> QWidget* {
         MacEditorView* body = t.writeIn(t.newest, 8, 8);
         if (!body)
             return nullptr;
         t.press(Qt::Key_Backtab, Qt::ShiftModifier);
         EntryDetailView* editor = t.editorOf(t.newest->id());
         if (editor)
             editor->titleHeader()->moveCursor(QTextCursor::End);
         return editor ? editor->titleHeader() : nullptr;
     },
     " day",
     [](KeyboardAfterAction& t) {
         EXPECT_EQ(t.storedBody(t.newest->id()), QStringLiteral("Body one"));
         const auto found = t.context().fetch(
             FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), t.newest->id())));
         ASSERT_FALSE(found.empty());
         EXPECT_EQ(found.front()->title(), QStringLiteral("Newest day"));
         EXPECT_FALSE(found.front()->mood().has_value()) << "no mood was pressed";
     }},
    // Back in an entry written in before: Edit puts the caret where it was left there.
    {"EditBackInAnEntry",
     [](KeyboardAfterAction& t) -> QWidget* {
         if (!t.writeIn(t.newest, 4, 4))
             return nullptr;
         t.clickRow(t.oldest);
         if (!t.writeIn(t.oldest, 2, 2))
             return nullptr;
         t.clickRow(t.middle);
         return t.clickRowThenEdit(t.newest);
     },
     " Hi",
     [](KeyboardAfterAction& t) {
         EXPECT_EQ(t.storedBody(t.newest->id()), QStringLiteral("Body Hi one"));
         EXPECT_EQ(t.storedBody(t.oldest->id()), QStringLiteral("Body three"));
     }},
    {"AddPhotoCancelled",
     [](KeyboardAfterAction& t) -> QWidget* {
         MacEditorView* body = t.writeIn(t.newest, 0, 4);
         t.click(t.editorOf(t.newest->id())->addPhotoButton());
         auto* picker = t.window->findChild<QFileDialog*>(QStringLiteral("mediaPicker"));
         if (!body || !picker || !waitUntil([&] { return picker->isVisible(); }))
             return nullptr;
         picker->reject();
         t.activate();
         return body;
     },
     "Hi", typedOverTheSelection},
    // The place popover takes the first letters in its search field; closed, it gives the
    // keyboard back to the body with its selection.
    {"PlacePopover",
     [](KeyboardAfterAction& t) -> QWidget* {
         Popover* popup = t.popoverOverTheSelection("addLocation");
         if (!popup)
             return nullptr;
         auto* search = popup->findChild<QLineEdit*>(QStringLiteral("placeSearchField"));
         EXPECT_EQ(QApplication::focusWidget(), search);
         t.type(QStringLiteral("Par"));
         EXPECT_EQ(search ? search->text() : QString(), QStringLiteral("Par"));
         t.press(Qt::Key_Escape);
         t.popupClosed();
         return t.bodyOf(t.newest->id());
     },
     "Hi", typedOverTheSelection},
    // Create Journal: the name field has the keyboard as the sheet opens; created, the new
    // journal's (empty) list leaves the keyboard with the window, where keys press nothing.
    {"CreateJournal",
     [](KeyboardAfterAction& t) -> QWidget* {
         t.click(t.sidebarButton(QStringLiteral("Add New Journal")));
         auto* name = t.sheetChild<QLineEdit>("journalNameField");
         if (!name)
             return nullptr;
         EXPECT_EQ(QApplication::focusWidget(), name) << "the name field has the keyboard at once";
         t.type(QStringLiteral("Trip"));
         EXPECT_EQ(name->text(), QStringLiteral("Trip"));
         QPushButton* create = nullptr;
         for (QPushButton* button : t.window->presentedSheet()->findChildren<QPushButton*>())
             create = button->text() == QStringLiteral("Create") ? button : create;
         t.click(create);
         t.activate();
         return t.window.get();
     },
     "  ",
     [](KeyboardAfterAction& t) {
         EXPECT_EQ(t.state().selectedJournal()->name(), QStringLiteral("Trip"));
         EXPECT_FALSE(t.state().isShowingSyncPopover());
         EXPECT_FALSE(t.state().isShowingAddJournalSheet());
     }},
    // Delete Entry from the editor: the list has the keyboard on the next row, selecting
    // nothing; a space there opens that row's entry.
    {"DeleteEntry", deleteTheMiddleEntry, " ",
     [](KeyboardAfterAction& t) {
         EXPECT_TRUE(t.middle->trashedDate());
         EXPECT_EQ(t.selected(), t.oldest->id()) << "the row after the deleted one";
     }},
    // The same, then Return: it opens the framed row as Space does.
    {"ReturnOnTheFramedRow", deleteTheMiddleEntry, "\r",
     [](KeyboardAfterAction& t) { EXPECT_EQ(t.selected(), t.oldest->id()) << "the framed row opened"; }},
    {"RestoreEntryFromTheTrashBanner",
     [](KeyboardAfterAction& t) -> QWidget* {
         t.newest->setTrashedDate(QDateTime::currentDateTime());
         t.context().save();
         t.nav().setSelectedEntryID(t.newest->id());
         EntryDetailView* editor = t.editorOf(t.newest->id());
         if (!editor || !waitUntil([&] { return editor->restoreEntryButton()->isVisible(); }))
             return nullptr;
         // A click into the read-only text (its start) places no caret the user sees.
         editor->state()->setDisplayMode(DisplayMode::edit);
         MacEditorView* body = editor->textEditor();
         t.click(body->viewport(), body->cursorRect(QTextCursor(body->document())).center());
         t.click(editor->restoreEntryButton());
         EXPECT_FALSE(body->isReadOnly());
         return body;
     },
     "Hi", restoredAndTypedAtItsEnd},
    // "Restore Entry" from the trash list's menu ends as the banner's button does: the caret at
    // the end of the restored entry's body.
    {"RestoreEntryFromTheTrashMenu",
     [](KeyboardAfterAction& t) -> QWidget* {
         t.newest->setTrashedDate(QDateTime::currentDateTime());
         t.context().save();
         t.nav().setIsTrashSelected(true);
         TrashEntriesContainer* trash = nullptr;
         if (!waitUntil([&] {
                 trash = qobject_cast<TrashEntriesContainer*>(t.window->middleView());
                 return trash && trash->list()->model()->rowCount() == 1;
             }))
             return nullptr;
         t.nav().setSelectedEntryID(t.newest->id());
         if (!t.editorOf(t.newest->id()))
             return nullptr;
         auto* viewport = trash->list()->viewport();
         const QPoint row = trash->list()->visualRect(trash->list()->model()->index(0, 0)).center();
         QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, row, viewport->mapToGlobal(row));
         QApplication::sendEvent(viewport, &menuEvent);
         if (!qobject_cast<QMenu*>(QApplication::activePopupWidget()))
             return nullptr;
         t.press(Qt::Key_Down); // "Restore Entry", the first item
         t.press(Qt::Key_Return);
         t.popupClosed();
         return t.bodyOf(t.newest->id());
     },
     "Hi", restoredAndTypedAtItsEnd},
    // The date popover takes the keyboard in its calendar as it opens; Escape closes it and the
    // body has the keyboard back, with its selection.
    {"DatePopoverThenEscape",
     [](KeyboardAfterAction& t) -> QWidget* {
         Popover* popup = t.popoverOverTheSelection("datePickerButton");
         if (!popup)
             return nullptr;
         auto* calendar = popup->findChild<QCalendarWidget*>();
         EXPECT_TRUE(calendar && calendar->isAncestorOf(QApplication::focusWidget()))
             << "the calendar has the keyboard at once";
         const QDate shown = calendar ? calendar->selectedDate() : QDate();
         t.press(Qt::Key_Left);
         EXPECT_EQ(calendar ? calendar->selectedDate() : QDate(), shown.addDays(-1))
             << "the arrows walk the days";
         t.press(Qt::Key_Escape);
         t.popupClosed();
         return t.bodyOf(t.newest->id());
     },
     "Hi", typedOverTheSelection},
    {"TagFieldByItsButton",
     [](KeyboardAfterAction& t) -> QWidget* {
         if (!t.writeIn(t.newest, 0, 0))
             return nullptr;
         EntryTagsFooter* tags = t.editorOf(t.newest->id())->tagsFooter();
         t.click(tags->addTagButton());
         t.field = tags->addField();
         return tags->addField();
     },
     "work",
     [](KeyboardAfterAction& t) {
         EXPECT_EQ(static_cast<QLineEdit*>(t.field.data())->text(), QStringLiteral("work"));
     }},
    // The import sheet opens with its new journal's name field taking the keyboard; Cancel
    // gives it back to the body with its selection.
    {"ImportSheetCancelled",
     [](KeyboardAfterAction& t) -> QWidget* {
         MacEditorView* body = t.importSheetOverTheBody();
         if (!body)
             return nullptr;
         t.cancelTheSheet();
         return body;
     },
     "Hi", typedOverTheSelection},
    {"EditJournalSheet",
     [](KeyboardAfterAction& t) -> QWidget* {
         t.state().setJournalToEdit(t.journal);
         t.state().setIsShowingEditJournalSheet(true);
         // The window manager brings the sheet forward.
         QDialog* sheet = t.window->presentedSheet();
         if (!sheet || !waitUntil([&] { return QApplication::activeWindow() == sheet; }))
             return nullptr;
         t.field = t.sheetChild<QLineEdit>("journalNameField");
         return t.field;
     },
     "Notes",
     [](KeyboardAfterAction& t) {
         EXPECT_EQ(static_cast<QLineEdit*>(t.field.data())->text(), QStringLiteral("Notes"));
     }},
    // "Forgot Passcode?" then Cancel: the digits go on where they stopped.
    {"LockForgotPasscodeThenCancel",
     [](KeyboardAfterAction& t) -> QWidget* {
         t.lock->lock();
         if (!t.overlay())
             return nullptr;
         t.type(QStringLiteral("12"));
         t.click(t.overlay()->findChild<QPushButton*>(QStringLiteral("forgotPasscodeButton")));
         t.click(t.overlay()->findChild<QPushButton*>(QStringLiteral("cancelResetButton")));
         return t.overlay()->pinField();
     },
     "34", [](KeyboardAfterAction& t) { EXPECT_TRUE(waitUntil([&] { return !t.lock->isLocked(); })); }, true},
    // Unlocked, the keyboard is back in the body with its selection.
    {"LockAndUnlock",
     [](KeyboardAfterAction& t) -> QWidget* {
         MacEditorView* body = t.writeIn(t.newest, 0, 4);
         t.lock->lock();
         if (!body || !t.overlay())
             return nullptr;
         t.type(QStringLiteral("1234"));
         if (!waitUntil([&] { return !t.lock->isLocked(); }))
             return nullptr;
         return body;
     },
     "Hi", typedOverTheSelection, true},
    // A sheet left open across a lock, cancelled after the unlock: the keyboard goes back to the
    // body the sheet was opened over, with its selection.
    {"SheetClosedAfterTheLock",
     [](KeyboardAfterAction& t) -> QWidget* {
         MacEditorView* body = t.importSheetOverTheBody();
         if (!body)
             return nullptr;
         t.lock->lock();
         t.type(QStringLiteral("1234"));
         if (!waitUntil([&] { return !t.lock->isLocked() && t.window->presentedSheet()->isVisible(); }))
             return nullptr;
         t.cancelTheSheet();
         return body;
     },
     "Hi", typedOverTheSelection, true},
    // A sheet hidden by the lock comes back with its field's caret where it was, its text not
    // selected (the next key would replace it).
    {"SheetShownAgainAfterTheLock",
     [](KeyboardAfterAction& t) -> QWidget* {
         t.state().setIsShowingAddJournalSheet(true);
         auto* name = t.sheetChild<QLineEdit>("journalNameField");
         if (!name)
             return nullptr;
         t.type(QStringLiteral("Half typed"));
         name->setCursorPosition(4);
         t.lock->lock();
         t.type(QStringLiteral("1234"));
         if (!waitUntil([&] { return !t.lock->isLocked() && name->isVisible(); }))
             return nullptr;
         t.field = name;
         return name;
     },
     "X",
     [](KeyboardAfterAction& t) {
         EXPECT_EQ(static_cast<QLineEdit*>(t.field.data())->text(), QStringLiteral("HalfX typed"));
     },
     true},
};

TEST_P(KeyboardAfterAction, TakesTheKeyboardAndTheTypedKeys) {
    QWidget* expected = GetParam().act(*this);
    ASSERT_NE(expected, nullptr) << "the action did not get as far as expected";
    EXPECT_EQ(QApplication::focusWidget(), expected)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")
        << " "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
    type(QString::fromUtf8(GetParam().typed));
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(Actions, KeyboardAfterAction, ::testing::ValuesIn(actionCases),
                         [](const ::testing::TestParamInfo<ActionCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
