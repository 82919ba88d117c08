/*
 * Puts a journal sidebar over a store filled by each test, works it with synthetic mouse,
 * keyboard, context menu and drop events or by direct calls, and checks what it leaves behind. The
 * sidebar reads and writes three things the tests share with it: the window's state, the
 * navigation state and the store behind the context. Results are read back from those, from the
 * list's model and from the badges. Counts are taken in the background, so a test lets the event
 * loop settle before it reads a badge. Tests about what lasts drop the sidebar and the window,
 * settle, reopen the store and fetch again.
 */
#include "window/JournalSidebarView.h"
#include "WidgetTestHelpers.h"
#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "store/ColorHex.h"
#include "store/SqliteDatabase.h"
#include "support/StoreFixture.h"
#include "sync/SyncManager.h"
#include "window/JournalRowsModel.h"
#include "window/SidebarCounts.h"
#include "window/SidebarRowButton.h"

#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>

using namespace WidgetTestHelpers;

namespace {

// Holds one sidebar at a time with the state it works on. Rows, header buttons and journals are
// found by what the user sees (title, tooltip, position), so a renamed label has to be renamed in
// the tests as well.
class JournalSidebarViewTest : public StoreFixture {
protected:
    // The order matters: the tester watches the sidebar's model, and the sidebar was handed a
    // plain pointer to the window's state, so each goes before what it looks at. Settling comes
    // after them and before the base class's teardown, because a background count may still hold
    // the store.
    void TearDown() override {
        closePopups();
        modelTester.reset();
        sidebar.reset();
        window.reset();
        settle();
        StoreFixture::TearDown();
    }

    // The sidebar over the window's state, which lists the store's journals by sort order.
    JournalSidebarView& makeSidebar(bool show = true) {
        // A test may call this again in a loop, so the old objects go first, in the order of the
        // teardown; the old window state dies in the assignment below, when no sidebar is left on
        // it. The navigation state is not made anew: what one case selected is still selected in
        // the next unless the test sets it.
        modelTester.reset();
        sidebar.reset();
        window = std::make_unique<MainWindowState>(context());
        sidebar = std::make_unique<JournalSidebarView>(window.get(), &nav);
        // In this mode a model that breaks the rules of Qt's item models, for instance by a row
        // change announced wrongly, ends the whole test program and does not merely fail one
        // expectation.
        modelTester = std::make_unique<QAbstractItemModelTester>(
            sidebar->journalList()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        sidebar->resize(280, 700);
        // Showing is what starts the first count. A test that passes false gets a sidebar whose
        // badges know no number yet, or one where counts play no part.
        if (show) {
            sidebar->show();
            settle();
        }
        return *sidebar;
    }

    SidebarRowButton* row(const QString& title) const {
        for (auto* button : sidebar->findChildren<SidebarRowButton*>()) {
            if (button->title() == title)
                return button;
        }
        // ADD_FAILURE and not an ASSERT macro, as those return without a value and cannot stand in
        // a function that returns one. The test is marked as failed and goes on with null.
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }

    QToolButton* headerButton(const QString& tooltip) const {
        for (auto* button : sidebar->findChildren<QToolButton*>()) {
            if (button->toolTip() == tooltip)
                return button;
        }
        ADD_FAILURE() << "no button " << tooltip.toStdString();
        return nullptr;
    }

    // The rectangle is in the coordinates of the list's viewport, not of the list or the sidebar,
    // so events placed by it must be sent to the viewport.
    QRect journalRowRect(int index) const {
        auto* list = sidebar->journalList();
        return list->visualRect(list->model()->index(index, 0));
    }

    void clickJournalRow(int index) {
        QTest::mouseClick(sidebar->journalList()->viewport(), Qt::LeftButton, {},
                          journalRowRect(index).center());
    }

    // The menu event is sent by itself, with no right click before it, and is handled before
    // sendEvent returns. The menu is therefore expected to be open when the caller looks for its
    // actions.
    void openJournalMenu(int index) {
        auto* viewport = sidebar->journalList()->viewport();
        const QPoint position = journalRowRect(index).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, viewport->mapToGlobal(position));
        QApplication::sendEvent(viewport, &event);
    }

    // The first journal's delete alert, as its context menu opens it.
    QMessageBox* openDeleteAlert() {
        // The menu is closed before the alert is looked up, so that the alert is what remains
        // open. The result can be null, and callers assert on it before they use it.
        openJournalMenu(0);
        menuAction(QStringLiteral("Delete Journal..."))->trigger();
        closePopups();
        return openAlert(sidebar.get());
    }

    // Reads the highlight from the model's role, so it tells what the row is meant to show; no
    // pixels are compared here.
    bool isJournalHighlighted(int index) const {
        return sidebar->journalList()
            ->model()
            ->index(index, 0)
            .data(JournalRowsModel::HighlightedRole)
            .toBool();
    }

    // The names in the order the list shows them, taken from the model and not from the store. A
    // test that needs the stored order has to fetch it.
    QStringList journalNames() const {
        QStringList names;
        auto* model = sidebar->journalList()->model();
        for (int i = 0; i < model->rowCount(); ++i)
            names << model->index(i, 0).data().toString();
        return names;
    }

    // toInt makes 0 of an invalid value, so a count not known yet and a count of zero look alike
    // here. Where the difference matters, ask the role's data for isValid instead.
    int journalBadge(int index) const {
        return sidebar->journalList()->model()->index(index, 0).data(JournalRowsModel::CountRole).toInt();
    }

    // Declared first and so destroyed last: the sidebar is given a pointer to it.
    NavigationState nav;
    std::unique_ptr<MainWindowState> window;
    std::unique_ptr<JournalSidebarView> sidebar;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
};

// Which special rows show as chosen: the this-day, mood, fortune-teller, audit and trash rows.
QStringList highlightedRows(JournalSidebarView& sidebar) {
    QStringList rows;
    // This row counts as lit only in exactly this colour, so any other background it may have does
    // not pass for a choice. For the other rows a background that is not fully transparent is
    // enough. If the sidebar's colour for this row changes, this value has to change with it.
    const QColor fortunix = ColorHex::fromHex(QStringLiteral("9D4EDD"));
    for (auto* button : sidebar.findChildren<SidebarRowButton*>()) {
        const bool lit = button->title() == QLatin1String("Fortunix Engine")
                             ? button->backgroundColor() == fortunix
                             : button->backgroundColor().alpha() > 0;
        if (lit)
            rows << button->title();
    }
    return rows;
}

} // namespace

TEST_F(JournalSidebarViewTest, EachSpecialRowLeavesExactlyItsOwnChoice) {
    auto journal = addJournal();
    context().save();
    // Each case names the clicked row and the whole state expected after it. At most one flag or
    // filter is set per case, and only the Fortunix row leaves the selected entry alone.
    const struct {
        const char* row;
        bool trash, thisDay, mood, fortunix;
        std::optional<AuditFilterType> audit;
        bool keepsEntry;
    } cases[] = {
        {"Trash", true, false, false, false, std::nullopt, false},
        {"This Day in History", false, true, false, false, std::nullopt, false},
        {"Mood Dot Review", false, false, true, false, std::nullopt, false},
        {"Fortunix Engine", false, false, false, true, std::nullopt, true},
        {"No Media", false, false, false, false, AuditFilterType::noMedia, false},
        {"Conflicted Copies", false, false, false, false, AuditFilterType::conflicted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        makeSidebar();
        // Everything that can be chosen is chosen at once, which clicking alone would not bring
        // about, so a row that forgets to clear one of the others is caught. The filter set here,
        // noTags, belongs to none of the cases: the two audit rows have to replace it and the
        // other rows have to clear it.
        window->setSelectedJournal(journal);
        const QUuid entry = QUuid::createUuid();
        nav.setSelectedEntryID(entry);
        nav.setIsTrashSelected(true);
        nav.setIsThisDayInHistorySelected(true);
        nav.setIsMoodDotReviewSelected(true);
        nav.setIsShowingFortunix(true);
        nav.setAuditFilter(AuditFilterType::noTags);
        // Made after the journal was selected, so the single change expected below is the click's
        // own: from the journal to none.
        QSignalSpy journalChanges(window.get(), &MainWindowState::selectedJournalChanged);

        QTest::mouseClick(row(QString::fromLatin1(c.row)), Qt::LeftButton);

        EXPECT_EQ(window->selectedJournal(), nullptr);
        EXPECT_EQ(journalChanges.count(), 1);
        EXPECT_EQ(nav.isTrashSelected(), c.trash);
        EXPECT_EQ(nav.isThisDayInHistorySelected(), c.thisDay);
        EXPECT_EQ(nav.isMoodDotReviewSelected(), c.mood);
        EXPECT_EQ(nav.isShowingFortunix(), c.fortunix);
        EXPECT_EQ(nav.auditFilter(), c.audit);
        EXPECT_EQ(nav.selectedEntryID(), c.keepsEntry ? std::optional<QUuid>(entry) : std::nullopt);
        EXPECT_EQ(highlightedRows(*sidebar), QStringList{QString::fromLatin1(c.row)});
        EXPECT_FALSE(isJournalHighlighted(0));
    }
}

TEST_F(JournalSidebarViewTest, ClickingTheActiveAuditRowAgainKeepsItButClearsTheEntry) {
    makeSidebar();
    QTest::mouseClick(row(QStringLiteral("No Tags")), Qt::LeftButton);
    // Set between the two clicks, because the first click may clear the entry as well; only an
    // entry chosen while the filter is already active shows what the second click does.
    nav.setSelectedEntryID(QUuid::createUuid());
    QTest::mouseClick(row(QStringLiteral("No Tags")), Qt::LeftButton);
    EXPECT_EQ(nav.auditFilter(), AuditFilterType::noTags);
    EXPECT_FALSE(nav.selectedEntryID());
    EXPECT_EQ(highlightedRows(*sidebar), QStringList{QStringLiteral("No Tags")});
}

TEST_F(JournalSidebarViewTest, JournalInsightsOpensStatisticsAndSelectsNothing) {
    auto journal = addJournal();
    context().save();
    makeSidebar();
    window->setSelectedJournal(journal);
    // A journal and a filter are both in place before the click, so either being cleared by the
    // statistics row would show.
    nav.setAuditFilter(AuditFilterType::noMood);

    QTest::mouseClick(row(QStringLiteral("Journal Insights")), Qt::LeftButton);

    EXPECT_TRUE(sidebar->isShowingStatsSheet());
    auto* sheet = sidebar->findChild<QDialog*>(QStringLiteral("JournalStatsSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(window->selectedJournal(), journal);
    EXPECT_EQ(nav.auditFilter(), AuditFilterType::noMood);
    EXPECT_EQ(highlightedRows(*sidebar), QStringList{QStringLiteral("No Mood")});
    EXPECT_TRUE(isJournalHighlighted(0)); // the audit filter takes no part in a journal's highlight
}

TEST_F(JournalSidebarViewTest, ClickingAJournalSelectsItAndClearsTheSpecialLists) {
    auto first = addJournal(QStringLiteral("First"), 0);
    auto second = addJournal(QStringLiteral("Second"), 1);
    context().save();
    makeSidebar();
    nav.setIsTrashSelected(true);
    nav.setAuditFilter(AuditFilterType::noText);
    const QUuid entry = QUuid::createUuid();
    nav.setSelectedEntryID(entry);
    // The trash and the audit filter are still chosen, so the row is dark before the click, and
    // the highlight checked after it comes from the click.
    EXPECT_FALSE(isJournalHighlighted(1));

    clickJournalRow(1);

    EXPECT_EQ(window->selectedJournal(), second);
    EXPECT_FALSE(nav.isTrashSelected());
    EXPECT_FALSE(nav.auditFilter());
    EXPECT_EQ(nav.selectedEntryID(), entry); // the window clears it when the journal changes
    EXPECT_TRUE(isJournalHighlighted(1));
    EXPECT_FALSE(isJournalHighlighted(0));
    EXPECT_TRUE(highlightedRows(*sidebar).isEmpty());

    // While a special list is shown no journal row is lit, whatever the window's journal.
    nav.setIsMoodDotReviewSelected(true);
    EXPECT_FALSE(isJournalHighlighted(1));
}

TEST_F(JournalSidebarViewTest, HeaderButtonsOpenTheirSheetsAgainAndAgain) {
    makeSidebar();
    const QStringList windowFlags{QStringLiteral("Restore Quillnest Backup"),
                                  QStringLiteral("Import Day One Journal.json"),
                                  QStringLiteral("Add New Journal")};
    // The three the window presents: the sidebar only raises the flag.
    QSignalSpy restore(window.get(), &MainWindowState::isShowingRestoreFolderPickerChanged);
    QSignalSpy import(window.get(), &MainWindowState::isShowingImportSheetChanged);
    QSignalSpy add(window.get(), &MainWindowState::isShowingAddJournalSheetChanged);
    for (const QString& tooltip : windowFlags)
        QTest::mouseClick(headerButton(tooltip), Qt::LeftButton);
    EXPECT_TRUE(window->isShowingRestoreFolderPicker());
    EXPECT_TRUE(window->isShowingImportSheet());
    EXPECT_TRUE(window->isShowingAddJournalSheet());
    // One change for each button: no click raised a second flag or raised its own twice.
    EXPECT_EQ(restore.count() + import.count() + add.count(), 3);
    // The window closes its sheet and the button works again.
    window->setIsShowingAddJournalSheet(false);
    QTest::mouseClick(headerButton(QStringLiteral("Add New Journal")), Qt::LeftButton);
    // The first click made one change, the window's lowering the second, this click the third. Had
    // the flag stayed up, a setter that reports only real changes would have had nothing to
    // report.
    EXPECT_EQ(add.count(), 3);

    // The three the sidebar presents itself.
    const struct {
        const char* tooltip;
        const char* sheet;
        // A pointer to the sidebar's own getter, so that one loop can serve all three sheets; it
        // is called through the sidebar below.
        bool (JournalSidebarView::*isShowing)() const;
    } own[] = {
        {"Repair Unlinked Photo References", "MediaMigrationSheet",
         &JournalSidebarView::isShowingMigrationSheet},
        {"Manage All Tags", "TagManagerSheet", &JournalSidebarView::isShowingTagManagerSheet},
        {"Backup Quillnest...", "BackupSelectionSheet", &JournalSidebarView::isShowingBackupSheet},
    };
    for (const auto& c : own) {
        SCOPED_TRACE(c.tooltip);
        // The second round shows that dismissing the sheet lowers the flag and leaves the button
        // able to open it again. Visibility is checked each time, since a sheet found by its name
        // could also be one that is closed.
        for (int time = 0; time < 2; ++time) {
            QTest::mouseClick(headerButton(QString::fromLatin1(c.tooltip)), Qt::LeftButton);
            EXPECT_TRUE((sidebar.get()->*c.isShowing)());
            auto* sheet = sidebar->findChild<QDialog*>(QString::fromLatin1(c.sheet));
            ASSERT_TRUE(sheet);
            EXPECT_TRUE(sheet->isVisible());
            sheet->reject();
            QApplication::processEvents();
            EXPECT_FALSE((sidebar.get()->*c.isShowing)());
        }
    }
    EXPECT_EQ(headerButton(QStringLiteral("Manage All Tags"))->property("symbolName").toString(),
              QStringLiteral("tag"));
}

// Before the first count no number is known, and every badge says so ("—"), the journals' too:
// numbers of different moments side by side (a cached row count beside zeros) would not add up.
TEST_F(JournalSidebarViewTest, BadgesShowNotKnownBeforeTheFirstCountThenTheCounts) {
    // One live entry with text and without tags, and one in the trash with neither. The empty one
    // would raise the "No Text" count to 1 if the trash were counted there.
    auto journal = addJournal();
    auto today = addEntry(journal, QStringLiteral("Today"), QStringLiteral("text"));
    auto trashed = addEntry(journal, QStringLiteral("Old"), QString());
    trashed->setTrashedDate(QDateTime::currentDateTime());
    context().save();
    makeSidebar(false);
    // Three cached rows for a journal that really holds one live entry: a badge that took its
    // number from the cache would show 3 at first.
    nav.setJournalRows(journal->id(), {std::make_shared<EntryListDTO>(), std::make_shared<EntryListDTO>(),
                                       std::make_shared<EntryListDTO>()});
    for (const char* title :
         {"This Day in History", "Trash", "No Media", "No Tags", "No Text", "No Mood", "Conflicted Copies"})
        EXPECT_EQ(row(QString::fromLatin1(title))->badgeText(), QStringLiteral("\u2014")) << title;
    // Asked for validity directly, because journalBadge would turn a missing number into 0 and
    // hide the difference.
    EXPECT_FALSE(sidebar->journalList()->model()->index(0, 0).data(JournalRowsModel::CountRole).isValid());

    sidebar->show(); // coming on screen counts
    settle();
    EXPECT_EQ(row(QStringLiteral("This Day in History"))->badgeText(), QStringLiteral("1"));
    EXPECT_EQ(row(QStringLiteral("Trash"))->badgeText(), QStringLiteral("1"));
    EXPECT_EQ(row(QStringLiteral("No Tags"))->badgeText(), QStringLiteral("1"));
    EXPECT_EQ(row(QStringLiteral("No Text"))->badgeText(), QStringLiteral("0"));
    EXPECT_EQ(journalBadge(0), 1);
}

TEST_F(JournalSidebarViewTest, CountsFollowAnImportOfAThousandEntries) {
    auto journal = addJournal(QStringLiteral("Day One"));
    context().save();
    makeSidebar();
    EXPECT_EQ(journalBadge(0), 0);

    // What an import does: many entries, one save, one announcement without an entry.
    const QDateTime base = QDateTime::currentDateTime().addYears(-1).addDays(-3);
    // The dates start a year and three days back and go on backwards by the hour, to about 42 days
    // earlier still, so no entry falls on today's day of the year.
    for (int i = 0; i < 1000; ++i) {
        auto entry = addEntry(journal, QStringLiteral("Imported %1").arg(i), QStringLiteral("Body %1").arg(i),
                              base.addSecs(-i * 3600));
        // Entries 0, 4, 8 and so on up to 996 get the tag, 250 in all, which leaves the 750
        // expected under "No Tags".
        if (i % 4 == 0)
            entry->addTag(Tag::findOrCreate(context(), QStringLiteral("imported")));
    }
    context().save();
    AppEvents::postJournalEntryUpdated(nullptr);
    // The counts are made in the background after the announcement; read at once, the badges could
    // still show the numbers from before the import.
    settle();

    EXPECT_EQ(journalBadge(0), 1000);
    EXPECT_EQ(row(QStringLiteral("No Media"))->badgeText(), QStringLiteral("1000"));
    EXPECT_EQ(row(QStringLiteral("No Tags"))->badgeText(), QStringLiteral("750"));
    EXPECT_EQ(row(QStringLiteral("No Mood"))->badgeText(), QStringLiteral("1000"));
    EXPECT_EQ(row(QStringLiteral("Trash"))->badgeText(), QStringLiteral("0"));
}

TEST_F(JournalSidebarViewTest, JournalMenuSetsTheJournalBeforeItsFlag) {
    auto first = addJournal(QStringLiteral("First"), 0);
    auto second = addJournal(QStringLiteral("Second"), 1);
    context().save();
    makeSidebar();
    // Both signals of each action write into one list, so the list shows their order as well as
    // their number. Whoever opens a sheet when the flag goes up must find the journal already set;
    // the other order would open it for no journal or for the one before.
    QStringList events;
    QObject::connect(window.get(), &MainWindowState::journalToEditChanged,
                     [&] { events << QStringLiteral("edit:") + window->journalToEdit()->name(); });
    QObject::connect(window.get(), &MainWindowState::isShowingEditJournalSheetChanged,
                     [&](bool on) { events << QStringLiteral("editSheet:%1").arg(on); });
    QObject::connect(window.get(), &MainWindowState::journalToExportChanged,
                     [&] { events << QStringLiteral("export:") + window->journalToExport()->name(); });
    QObject::connect(window.get(), &MainWindowState::isShowingExportFolderPickerChanged,
                     [&](bool on) { events << QStringLiteral("exportPicker:%1").arg(on); });

    openJournalMenu(1);
    EXPECT_EQ(menuTexts(),
              (QStringList{QStringLiteral("Edit Journal Color..."), QStringLiteral("Export Journal..."),
                           QStringLiteral("---"), QStringLiteral("Delete Journal...")}));
    menuAction(QStringLiteral("Edit Journal Color..."))->trigger();
    closePopups();
    openJournalMenu(0);
    menuAction(QStringLiteral("Export Journal..."))->trigger();
    closePopups();

    EXPECT_EQ(events, (QStringList{QStringLiteral("edit:Second"), QStringLiteral("editSheet:1"),
                                   QStringLiteral("export:First"), QStringLiteral("exportPicker:1")}));
    EXPECT_EQ(window->selectedJournal(), nullptr); // the menu selects nothing
}

TEST_F(JournalSidebarViewTest, DeletingAJournalRemovesItsEntriesAndMediaRecordsButNotTagsOrFiles) {
    // The doomed journal holds a live entry with an attachment and a tag, and a trashed entry, so
    // the deletion has to reach both kinds. The second journal shows that it reaches no further.
    auto doomed = addJournal(QStringLiteral("Doomed"), 0);
    auto other = addJournal(QStringLiteral("Other"), 1);
    auto live = addEntry(doomed, QStringLiteral("Live"), QStringLiteral("x"));
    addAttachment(live, QStringLiteral("keep.jpeg"));
    live->addTag(Tag::findOrCreate(context(), QStringLiteral("kept")));
    auto trashed = addEntry(doomed, QStringLiteral("Trashed"), QStringLiteral("y"));
    trashed->setTrashedDate(QDateTime::currentDateTime());
    auto survivor = addEntry(other, QStringLiteral("Survivor"), QStringLiteral("z"));
    context().save();
    // A real file under the attachment's name, so the end of the test can tell the removal of the
    // record from the removal of the file.
    QDir().mkpath(AppPaths::mediaDirectory());
    const QString mediaFile = QDir(AppPaths::mediaDirectory()).filePath(QStringLiteral("keep.jpeg"));
    QFile file(mediaFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    file.close();
    // Kept apart from the journal, since the checks after the deletion still need the id.
    const QUuid doomedID = doomed->id();

    makeSidebar();
    clickJournalRow(0);
    // The selected entry and the cached rows both belong to the doomed journal, which gives the
    // deletion something to clear in the navigation state.
    nav.setSelectedEntryID(live->id());
    nav.setJournalRows(doomedID, {std::make_shared<EntryListDTO>()});
    EXPECT_EQ(row(QStringLiteral("Trash"))->badgeText(), QStringLiteral("1"));

    // Cancel first: nothing changes.
    openJournalMenu(0);
    menuAction(QStringLiteral("Delete Journal..."))->trigger();
    closePopups();
    QMessageBox* alert = openAlert(sidebar.get());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Delete Journal?"));
    EXPECT_EQ(
        alert->informativeText(),
        QStringLiteral("Are you sure you want to delete 'Doomed'? This will remove all entries inside it."));
    alertButton(alert, QStringLiteral("Cancel"))->click();
    QApplication::processEvents();
    EXPECT_FALSE(doomed->isDeleted());
    EXPECT_EQ(window->selectedJournal(), doomed);
    EXPECT_TRUE(SyncManager::deletedJournalIDs().isEmpty());

    // Starts after the cancelled attempt, so it hears only the deletion that is carried out.
    PostRecorder recorder;
    openJournalMenu(0);
    menuAction(QStringLiteral("Delete Journal..."))->trigger();
    closePopups();
    alert = openAlert(sidebar.get());
    ASSERT_TRUE(alert);
    alertButton(alert, QStringLiteral("Delete Journal and Entries"))->click();
    settle();

    EXPECT_EQ(window->selectedJournal(), nullptr);
    EXPECT_FALSE(nav.selectedEntryID());
    EXPECT_FALSE(nav.journalRows(doomedID));
    EXPECT_EQ(sidebar->journalToDelete(), nullptr);
    EXPECT_EQ(journalNames(), QStringList{QStringLiteral("Other")});
    ASSERT_EQ(recorder.posts.size(), 1u);
    // One announcement, naming no entry, stands for the whole deletion, although two entries went
    // with the journal.
    EXPECT_EQ(recorder.posts.front(), nullptr);
    EXPECT_EQ(SyncManager::deletedJournalIDs(), QList<QUuid>{doomedID});
    EXPECT_EQ(row(QStringLiteral("Trash"))->badgeText(), QStringLiteral("0"));
    // The other journal has moved up to row 0 and still counts its one entry.
    EXPECT_EQ(journalBadge(0), 1);

    sidebar.reset();
    window.reset();
    settle(); // background counts hold the store until they finish
    // Opened again so that the counts below come from what was saved and not from objects still in
    // memory. The context is asked for after this, not before.
    reopenStore();
    ModelContext& store = context();
    EXPECT_EQ(store.fetchCount(FetchDescriptor<Journal>()), 1);
    const auto entries = store.fetch(FetchDescriptor<JournalEntry>());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front()->title(), QStringLiteral("Survivor"));
    EXPECT_EQ(store.fetchCount(FetchDescriptor<Attachment>()), 0);
    // The tag outlives the entry that carried it, even though no entry uses it now.
    EXPECT_EQ(store.fetchCount(FetchDescriptor<Tag>()), 1);
    EXPECT_TRUE(QFile::exists(mediaFile));
}

TEST_F(JournalSidebarViewTest, DeletingAnotherJournalKeepsTheSelection) {
    auto kept = addJournal(QStringLiteral("Kept"), 0);
    auto gone = addJournal(QStringLiteral("Gone"), 1);
    context().save();
    makeSidebar();
    clickJournalRow(0);
    // Calls the deletion itself and passes over the menu and the alert. The journal deleted is not
    // the selected one, so the selection must stay as it was.
    sidebar->deleteJournal(gone);
    EXPECT_EQ(window->selectedJournal(), kept);
    EXPECT_TRUE(isJournalHighlighted(0));
}

// The tombstone reaches the disk with the deletion, not after it: a process ended right after
// the deletion was saved still tells the companion app.
TEST_F(JournalSidebarViewTest, TheTombstoneIsOnTheDiskWhenTheDeletionIsSaved) {
    auto journal = addJournal(QStringLiteral("Gone"));
    addEntry(journal, QStringLiteral("Entry"));
    context().save();
    const QUuid id = journal->id();
    makeSidebar();
    QByteArray settingsAtTheSave;
    // Takes a copy of the settings file at the moment the store reports the save. Reading the file
    // itself matters: asking SyncManager could give an answer held in memory that a process ending
    // here would lose.
    QObject::connect(&context(), &ModelContext::didSave, [&](const ModelChanges& changes) {
        // Saves that delete nothing are passed over, so that none of them replaces the copy taken
        // at the deletion.
        if (changes.deleted.empty())
            return;
        QFile settings(QDir(AppPaths::dataDirectory()).filePath(QStringLiteral("settings.ini")));
        if (settings.open(QIODevice::ReadOnly))
            settingsAtTheSave = settings.readAll();
    });

    sidebar->deleteJournal(journal);

    EXPECT_TRUE(journal->isDeleted());
    // The id is looked for as the file is expected to hold it: upper case and without the braces
    // that QUuid would put around it.
    EXPECT_TRUE(settingsAtTheSave.contains(id.toString(QUuid::WithoutBraces).toUpper().toLatin1()))
        << settingsAtTheSave.toStdString();
    EXPECT_EQ(SyncManager::deletedJournalIDs(), QList<QUuid>{id});
}

TEST_F(JournalSidebarViewTest, AFailedDeletionKeepsTheJournalAndRecordsNoTombstone) {
    auto journal = addJournal(QStringLiteral("Stays"));
    addEntry(journal, QStringLiteral("Entry"));
    context().save();
    // Another connection makes the store refuse the deletion.
    context().query(QStringLiteral("SELECT 1")); // opens the connection before the trigger exists
    {
        // The inner scope closes this connection before the sidebar is made. The trigger is part
        // of the database's schema, so it stays after the connection that created it is gone.
        SqliteDatabase other(AppPaths::storeFilePath(), false);
        // RAISE(ABORT) makes the DELETE statement on Journal fail with an error. Only that table
        // refuses: deleting the entry is not blocked by it, so the entry count at the end shows
        // whether the whole deletion was taken back.
        other.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON Journal BEGIN "
                                  "SELECT RAISE(ABORT, 'refused'); END"));
    }
    makeSidebar();
    PostRecorder recorder;

    sidebar->deleteJournal(journal);

    EXPECT_FALSE(journal->isDeleted());
    EXPECT_TRUE(SyncManager::deletedJournalIDs().isEmpty());
    EXPECT_TRUE(recorder.posts.empty());
    EXPECT_EQ(journalNames(), QStringList{QStringLiteral("Stays")});
    QMessageBox* message = openAlert(sidebar.get());
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().contains(QStringLiteral("could not be deleted")));
    message->close();
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 1);
}

TEST_F(JournalSidebarViewTest, DraggingAJournalSavesTheNewOrderAcrossARestart) {
    // Journals made by the add sheet all start at sortOrder 0.
    auto a = addJournal(QStringLiteral("A"), 0);
    auto b = addJournal(QStringLiteral("B"), 0);
    auto c = addJournal(QStringLiteral("C"), 0);
    context().save();
    makeSidebar();

    auto* list = sidebar->journalList();
    auto* viewport = list->viewport();
    // The model makes the data as it would for a drag begun on the first row. The caller owns what
    // mimeData returns, and it has to outlive the three events that point to it.
    std::unique_ptr<QMimeData> data(list->model()->mimeData({list->model()->index(0, 0)}));
    // Dropped on the lower edge of the last row: after it.
    const QRect last = journalRowRect(2);
    const QPoint position(last.center().x(), last.bottom() - 1);
    // Enter, move and drop are sent by hand in the order a drag brings them, all at the same
    // point. A real QDrag would run an event loop of its own and block the test.
    QDragEnterEvent enter(position, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(position, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(position, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // Waits for the order instead of reading it once, so the move may also be finished from the
    // event loop after the drop has returned.
    ASSERT_TRUE(waitUntil([&] { return journalNames() == QStringList({"B", "C", "A"}); }));

    sidebar.reset();
    window.reset();
    settle(); // background counts hold the store until they finish
    reopenStore();
    // Sorted by the stored number, ascending. All three began at 0, so the order only survives if
    // the move gave each journal a number of its own: B 0, C 1, A 2.
    const auto journals =
        context().fetch(FetchDescriptor<Journal>(Predicate(), {{QStringLiteral("sortOrder"), true}}));
    QStringList order;
    QList<qint64> sortOrders;
    for (const auto& journal : journals) {
        order << journal->name();
        sortOrders << journal->sortOrder();
    }
    EXPECT_EQ(order, (QStringList{"B", "C", "A"}));
    EXPECT_EQ(sortOrders, (QList<qint64>{0, 1, 2}));
}

TEST_F(JournalSidebarViewTest, MovingFollowsTheListMoveRule) {
    // The destination is a gap in the list as it stood before anything was taken out, and the
    // moved rows keep their order among themselves. Moving row 0 to gap 2 puts A in front of C: B,
    // A, C, D. Moving rows 0 and 2 to gap 4 leaves B and D and appends A and C. Moving row 1 to
    // gap 1 changes nothing.
    const struct {
        QList<int> sources;
        int destination;
        QStringList expected;
    } cases[] = {
        {{0}, 2, {"B", "A", "C", "D"}},    {{3}, 0, {"D", "A", "B", "C"}}, {{0, 2}, 4, {"B", "D", "A", "C"}},
        {{1, 2}, 0, {"B", "C", "A", "D"}}, {{1}, 1, {"A", "B", "C", "D"}},
    };
    QList<std::shared_ptr<Journal>> journals;
    for (const char* name : {"A", "B", "C", "D"})
        journals << addJournal(QString::fromLatin1(name), journals.size());
    context().save();
    for (const auto& c : cases) {
        // Each case is written for the order A, B, C, D, so the order the last case saved is
        // undone first.
        for (int i = 0; i < journals.size(); ++i)
            journals.at(i)->setSortOrder(i);
        context().save();
        makeSidebar(false);
        sidebar->moveJournals(c.sources, c.destination);
        EXPECT_EQ(journalNames(), c.expected);
        // Beyond the order itself, the numbers must run from 0 without gaps or repeats.
        for (size_t i = 0; i < sidebar->journals().size(); ++i)
            EXPECT_EQ(sidebar->journals().at(i)->sortOrder(), static_cast<qint64>(i));
    }
}

// An order the store refuses is said to have failed over the window and taken back: the list
// keeps the stored order and nothing is left to be stored later.
TEST_F(JournalSidebarViewTest, AnOrderTheStoreRefusesIsSaidAndTheStoredOneShown) {
    addJournal(QStringLiteral("A"), 0);
    addJournal(QStringLiteral("B"), 1);
    addJournal(QStringLiteral("C"), 2);
    context().save();
    makeSidebar();
    ASSERT_EQ(journalNames(), (QStringList{"A", "B", "C"}));
    // From here SQLite refuses writes on this connection while reads still work, so the sidebar
    // can read the stored order back after its save has failed.
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
    sidebar->moveJournals({0}, 3);
    auto* alert = sidebar->window()->findChild<QMessageBox*>(QStringLiteral("saveFailureAlert"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(
        alert->text().startsWith(QStringLiteral("The new order of the journals could not be saved: ")))
        << alert->text().toStdString();
    delete alert;
    EXPECT_EQ(journalNames(), (QStringList{"A", "B", "C"}));
    // A new order left pending in the context would be written by the next save of something else.
    EXPECT_FALSE(context().hasChanges());
    // The setting belongs to the connection and lasts until it is changed, so it is lifted before
    // the teardown uses the store.
    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
}

TEST_F(JournalSidebarViewTest, TheDeleteAlertShowsAMarkupLikeNameLiterally) {
    // Qt's labels guess by default whether a text is rich text. Taken as such, this name would
    // show as a link and bold letters, and its tags would be missing from the question.
    const QString name = QStringLiteral("<a href=\"x\">n</a> & <b>bold</b>");
    addJournal(name);
    context().save();
    makeSidebar();
    QMessageBox* alert = openDeleteAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(shownInformativeText(alert),
              QStringLiteral("Are you sure you want to delete '%1'? This will remove all entries inside it.")
                  .arg(name));
    alertButton(alert, QStringLiteral("Cancel"))->click();
}

TEST_F(JournalSidebarViewTest, TheDeleteAlertShortensAVeryLongName) {
    // 500 characters with a different letter at each end, so the checks below can see that the
    // middle was cut and both ends kept.
    const QString name = QStringLiteral("A") + QString(498, QLatin1Char('w')) + QStringLiteral("Z");
    addJournal(name);
    context().save();
    makeSidebar();
    QMessageBox* alert = openDeleteAlert();
    ASSERT_TRUE(alert);
    const QString text = shownInformativeText(alert);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Are you sure you want to delete 'Aw"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("wZ'? This will remove all entries inside it.")));
    EXPECT_TRUE(text.contains(QChar(0x2026)));
    // The sentence around the name takes 75 characters, so the full name would make 575. Under 200
    // leaves at most 124 for the shortened name.
    EXPECT_LT(text.size(), 200);
    settle();
    EXPECT_LT(alert->width(), 800);
    alertButton(alert, QStringLiteral("Cancel"))->click();
}

// A journal name with line breaks (a sync can bring one) is drawn on its row's one line: nothing
// of it reaches the rows above or below.
TEST_F(JournalSidebarViewTest, ANameWithLineBreaksStaysOnItsRow) {
    addJournal(QStringLiteral("Top\nMiddle\r\nBottom\nEnd")); // short: nothing to elide
    context().save();
    makeSidebar();
    QListView* list = sidebar->journalList();
    const QModelIndex index = list->model()->index(0, 0);
    const QSize row = list->visualRect(index).size();
    // Three rows high, with the journal's row painted in the middle third. The thirds above and
    // below stay white unless something spills over.
    QImage image(row.width(), row.height() * 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = QRect(QPoint(0, row.height()), row);
    option.font = list->font();
    // The delegate paints straight into the image and the test sets no clipping, so text that
    // leaves the row's rectangle is not cut off unseen.
    list->itemDelegate()->paint(&painter, option, index);
    painter.end();
    const auto paintedRows = [&](int from, int to) {
        int painted = 0;
        for (int y = from; y < to; ++y) {
            for (int x = 0; x < image.width(); ++x)
                painted += image.pixel(x, y) != qRgb(255, 255, 255);
        }
        return painted;
    };
    EXPECT_EQ(paintedRows(0, row.height()), 0) << "drawn over the row above";
    EXPECT_EQ(paintedRows(2 * row.height(), 3 * row.height()), 0) << "drawn over the row below";
    // Without this, a delegate that painted nothing at all would pass the two checks above.
    EXPECT_GT(paintedRows(row.height(), 2 * row.height()), 0);
}

// The journals by the keyboard: Tab from the row above reaches them without switching to any,
// the arrow keys switch to the journal they frame, Return and Space open the framed one.
TEST_F(JournalSidebarViewTest, JournalsAreReachedAndSwitchedByTheKeyboard) {
    struct Case {
        const char* name;
        int start; // the journal open before, or -1 for the trash
        std::vector<Qt::Key> keys;
        int framedAfterTab;
        int selectedJournal; // -1: none (the trash stays)
    };
    // The frame starts on the open journal, or on row 0 if the trash is open. An arrow key moves
    // from there before it opens, so Down from the trash opens journal 1 and not 0, while Return
    // opens the framed row 0 itself. Three Downs from row 0 stop at row 2, the last.
    const Case cases[] = {
        {"tab in from the trash switches nothing", -1, {}, 0, -1},
        {"return opens the framed row", -1, {Qt::Key_Return}, 0, 0},
        {"space opens the framed row", -1, {Qt::Key_Space}, 0, 0},
        {"down from the trash starts at the top", -1, {Qt::Key_Down}, 0, 1},
        {"down switches", 0, {Qt::Key_Down}, 0, 1},
        {"down past the last stays on it", 0, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 0, 2},
        {"the frame starts on the open journal", 2, {Qt::Key_Up}, 2, 1},
        {"down then up", 0, {Qt::Key_Down, Qt::Key_Up}, 0, 0},
    };
    std::vector<std::shared_ptr<Journal>> journals = {addJournal(QStringLiteral("First"), 0),
                                                      addJournal(QStringLiteral("Second"), 1),
                                                      addJournal(QStringLiteral("Third"), 2)};
    context().save();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeSidebar();
        sidebar->activateWindow();
        // activateWindow only asks the window system, which may answer late or not at all. Setting
        // the active window directly gives the application a focus widget, which the key clicks
        // below rely on.
        QApplication::setActiveWindow(sidebar.get());
        if (c.start < 0)
            sidebar->selectSpecialList(JournalSidebarView::SpecialList::trash);
        else
            sidebar->selectJournal(journals[size_t(c.start)]);
        // This row comes just before the journals in the tab order, so a single Tab reaches the
        // list; a control put between them would break the assertion below.
        row(QStringLiteral("Fortunix Engine"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), sidebar->journalList());
        EXPECT_EQ(sidebar->journalList()->currentIndex().row(), c.framedAfterTab);
        // Checked before any further key is sent, so a switch made by the focus alone cannot be
        // mistaken for one made by the keys.
        EXPECT_EQ(nav.isTrashSelected(), c.start < 0) << "taking the keyboard switches nothing";
        for (Qt::Key key : c.keys)
            QTest::keyClick(sidebar->journalList(), key);
        if (c.selectedJournal < 0) {
            EXPECT_TRUE(nav.isTrashSelected());
        } else {
            EXPECT_EQ(window->selectedJournal(), journals[size_t(c.selectedJournal)]);
            EXPECT_FALSE(nav.isTrashSelected());
            EXPECT_TRUE(isJournalHighlighted(c.selectedJournal));
        }
    }
}

// The framed row shows it while the list has the keyboard, and only then.
TEST_F(JournalSidebarViewTest, TheJournalRowTheKeyboardFramesShowsIt) {
    addJournal(QStringLiteral("First"), 0);
    context().save();
    makeSidebar();
    sidebar->activateWindow();
    QApplication::setActiveWindow(sidebar.get());
    auto* list = sidebar->journalList();
    const QRect rowRect = journalRowRect(0);
    // Taken with the window already active and the focus not yet moved into the list by Tab, as
    // the picture the other two are compared with.
    const QImage before = list->viewport()->grab(rowRect).toImage();
    row(QStringLiteral("Fortunix Engine"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    settle();
    EXPECT_NE(list->viewport()->grab(rowRect).toImage(), before);
    row(QStringLiteral("Fortunix Engine"))->setFocus(Qt::BacktabFocusReason);
    settle();
    // The row must look the same as before, pixel for pixel, so neither the frame nor anything
    // else the focus brought may stay behind.
    EXPECT_EQ(list->viewport()->grab(rowRect).toImage(), before);
}
