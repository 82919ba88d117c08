// Every view follows every change, driven through the real window as the user would: an import
// into a journal shown earlier, an import left incomplete, the repair sheet's clean-ups over typed
// text, the tag manager's merge, rename and delete, the media grid after a move to the trash, and
// restoring the open entry from the trash.
#include "WidgetTestHelpers.h"

#include "editor/EntryDetailView.h"
#include "editor/MacEditorView.h"
#include "entrylist/ChipButton.h"
#include "entrylist/EntryColumnState.h"
#include "entrylist/EntryColumnView.h"
#include "entrylist/EntryTableModel.h"
#include "entrylist/EntryTableView.h"
#include "entrylist/MediaGridModel.h"
#include "entrylist/MediaGridView.h"
#include "entrylist/TagFilterBar.h"
#include "importexport/DayOneImportSheet.h"
#include "importexport/MediaMigrationSheet.h"
#include "importexport/TagManagerSheet.h"
#include "window/DetailColumnView.h"
#include "window/JournalRowsModel.h"
#include "window/JournalSidebarView.h"
#include "window/SidebarRowButton.h"
#include "window/TrashEntriesContainer.h"
#include "window/TrashRowDelegate.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace WidgetTestHelpers;

namespace {

class ViewsFollowChangesTest : public WindowFixture {
protected:
    void TearDown() override {
        closePopups();
        WindowFixture::TearDown();
    }

    JournalSidebarView& sidebar() { return *static_cast<JournalSidebarView*>(window->sidebar()); }
    EntryColumnView* column() {
        return window->middleView() ? window->middleView()->findChild<EntryColumnView*>() : nullptr;
    }

    void clickJournal(int index) {
        QListView* list = sidebar().journalList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(index, 0)).center());
        ASSERT_TRUE(waitUntil([&] { return column() && !column()->state()->isLoading(); }));
        settle();
    }
    // The titles of the entry rows the table shows (month headers left out).
    QStringList tableTitles() {
        QStringList titles;
        EntryTableModel* model = column()->table()->tableModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (const EntryListDTORef dto = model->rowModel(row))
                titles << dto->title;
        }
        return titles;
    }
    // Each shown row's tags, "title: #a #b".
    QStringList tableTags() {
        QStringList rows;
        EntryTableModel* model = column()->table()->tableModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (const EntryListDTORef dto = model->rowModel(row)) {
                QStringList tags;
                for (const QString& tag : dto->tagNames)
                    tags << QLatin1Char('#') + tag;
                rows << dto->title + QStringLiteral(": ") + tags.join(QLatin1Char(' '));
            }
        }
        return rows;
    }
    ChipButton* chip(const QString& label) {
        for (ChipButton* chip : column()->tagFilterBar()->chips()) {
            if (chip->label() == label)
                return chip;
        }
        return nullptr;
    }
    // The label of the one selected chip.
    QString selectedChip() {
        QString selected;
        for (ChipButton* chip : column()->tagFilterBar()->chips()) {
            if (chip->isChecked())
                selected = chip->label();
        }
        return selected;
    }
    MediaMigrationSheet* openRepairSheet() {
        for (auto* button : sidebar().findChildren<QToolButton*>()) {
            if (button->toolTip() == QStringLiteral("Repair Unlinked Photo References"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        return window->findChild<MediaMigrationSheet*>();
    }
    qint64 conflictedCopies() {
        return context().fetchCount(FetchDescriptor<JournalEntry>(
            Predicate::endsWith(QStringLiteral("title"), QStringLiteral(" (Conflicted Copy)"))));
    }
    TagManagerSheet* openTagManager() {
        for (auto* button : sidebar().findChildren<QToolButton*>()) {
            if (button->toolTip() == QStringLiteral("Manage All Tags"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        return window->findChild<TagManagerSheet*>();
    }
    EntryDetailView* openEditor(const std::shared_ptr<JournalEntry>& entry) {
        EntryDetailView* view = nullptr;
        waitUntil([&] {
            view = window->findChild<EntryDetailView*>();
            return view && view->entry() == entry && view->isVisible();
        });
        return view;
    }
    // The editor's trash button, then "Delete Entry" in its alert.
    void trashFromEditor(const std::shared_ptr<JournalEntry>& entry) {
        EntryDetailView* editor = openEditor(entry);
        ASSERT_TRUE(editor);
        QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (alert = openAlert(editor)) != nullptr; }));
        QTest::mouseClick(alertButton(alert, QStringLiteral("Delete Entry")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return entry->trashedDate().has_value(); }));
        settle();
    }
    // The number the sidebar shows beside a special row.
    QString badge(const QString& title) {
        for (auto* button : sidebar().findChildren<SidebarRowButton*>()) {
            if (button->title() == title)
                return button->badgeText();
        }
        return QStringLiteral("<no row %1>").arg(title);
    }
    int journalBadge(int index) {
        return sidebar().journalList()->model()->index(index, 0).data(JournalRowsModel::CountRole).toInt();
    }
    void selectTableRow(const QUuid& entryID) {
        EntryTableView* table = column()->table();
        const int row = table->tableModel()->rowOf(entryID);
        ASSERT_GE(row, 0);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->tableModel()->index(row)).center());
    }
};

} // namespace

TEST_F(ViewsFollowChangesTest, AnImportIntoAJournalShownEarlierReachesItsRowsSearchAndStatistics) {
    auto shown = addJournal(QStringLiteral("Shown"), 0);
    auto earlier = addJournal(QStringLiteral("Earlier"), 1);
    addEntry(shown, QStringLiteral("Shown entry"));
    addEntry(earlier, QStringLiteral("Old entry"), QString(), QDateTime::currentDateTime().addDays(-3));
    context().save();
    openWindow();
    clickJournal(1); // its rows are read and kept
    EXPECT_EQ(tableTitles(), QStringList{"Old entry"});
    clickJournal(0);

    // The import sheet, into the journal shown earlier, with an export the user picked.
    QTemporaryDir exportFolder;
    QFile json(exportFolder.filePath(QStringLiteral("Journal.json")));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(R"({"entries": [{"text": "# Imported one\nfirst", "creationDate": "2024-03-01T10:00:00Z"},
                               {"text": "# Imported two\nsecond", "creationDate": "2024-03-02T10:00:00Z"}]})");
    json.close();
    state().setIsShowingImportSheet(true);
    QPointer<DayOneImportSheet> sheet = window->findChild<DayOneImportSheet*>();
    ASSERT_TRUE(sheet);
    sheet->setPauses(1, 1);
    sheet->setImportTargetOption(ImportTargetOption::existing);
    auto* picker = sheet->findChild<QComboBox*>();
    ASSERT_TRUE(picker);
    picker->setCurrentIndex(picker->findText(QStringLiteral("Earlier")));
    ASSERT_EQ(sheet->selectedImportJournal(), earlier);
    sheet->handleImportSelection(exportFolder.path());
    // A finished import closes the sheet.
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    settle();

    clickJournal(1);
    EXPECT_EQ(tableTitles(), (QStringList{"Old entry", "Imported two", "Imported one"}));
    QTest::keyClicks(column()->searchField(), QStringLiteral("second"));
    ASSERT_TRUE(waitUntil([&] { return tableTitles() == QStringList{"Imported two"}; }));
    // The journal's statistics page reads the same rows.
    EXPECT_EQ(nav().journalRows(earlier->id()).value_or(EntryListRows()).size(), 3);
}

// An import that left media out keeps the sheet open: its list of journals has the journal it
// made, chosen, so the next import of the export (its files put back) goes into it; the list
// follows renames meanwhile.
TEST_F(ViewsFollowChangesTest, AnIncompleteImportLeavesTheSheetSetToImportAgainIntoItsJournal) {
    auto diary = addJournal(QStringLiteral("Diary"), 0);
    addEntry(diary, QStringLiteral("Old entry"));
    context().save();
    openWindow();
    clickJournal(0);

    QTemporaryDir exportFolder;
    QFile json(exportFolder.filePath(QStringLiteral("Journal.json")));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(R"({"entries": [{"text": "# Imported\nfirst", "creationDate": "2024-03-01T10:00:00Z",
                                "photos": [{"md5": "lost", "type": "jpeg"}]}]})");
    json.close();
    state().setIsShowingImportSheet(true);
    QPointer<DayOneImportSheet> sheet = window->findChild<DayOneImportSheet*>();
    ASSERT_TRUE(sheet);
    sheet->setPauses(1, 1);
    sheet->setNewJournalName(QStringLiteral("Trip"));
    auto* picker = sheet->findChild<QComboBox*>(QStringLiteral("targetJournal"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->count(), 1);
    sheet->handleImportSelection(exportFolder.path());
    ASSERT_TRUE(waitUntil([&] { return sheet && !sheet->isImporting() && !sheet->failureText().isEmpty(); }));
    ASSERT_TRUE(sheet->failureText().startsWith(QStringLiteral("Import incomplete")))
        << sheet->failureText().toStdString();
    ASSERT_EQ(state().journals().size(), 2u);

    QStringList listed;
    for (int i = 0; i < picker->count(); ++i)
        listed << picker->itemText(i);
    EXPECT_EQ(listed, (QStringList{"Diary", "Trip"}));
    EXPECT_EQ(sheet->importTargetOption(), ImportTargetOption::existing);
    ASSERT_TRUE(sheet->selectedImportJournal());
    EXPECT_EQ(sheet->selectedImportJournal()->name(), QStringLiteral("Trip"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Trip"));

    diary->setName(QStringLiteral("Journal"));
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Journal"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Trip"));
}

// The repair sheet's title clean-up and Day One link repair, run while the open entry holds
// unsaved typing: each takes its turn like every bulk job, so the typing is saved first and
// repaired with the rest, no "(Conflicted Copy)" is made, a link just typed is found, and the
// list shows the new titles at once.
TEST_F(ViewsFollowChangesTest, TheRepairSheetsCleanUpsRepairWhatIsTypedAndTheListFollows) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto other = addEntry(journal, QString(), QStringLiteral("![](a.jpeg)\nBeach day\nsun"),
                          QDateTime::currentDateTime().addDays(-2));
    auto open =
        addEntry(journal, QString(), QStringLiteral("Walk\nrest"), QDateTime::currentDateTime().addDays(-1));
    context().save();
    openWindow();
    clickJournal(0);
    EXPECT_EQ(tableTitles(), (QStringList{"", ""}));
    selectTableRow(open->id());
    EntryDetailView* editor = openEditor(open);
    ASSERT_TRUE(editor);
    const auto type = [&](const QString& text) {
        QTest::mouseClick(editor->modeButton(0), Qt::LeftButton);
        QTest::keyClick(editor->textEditor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor->textEditor(), text);
    };
    const auto click = [&](MediaMigrationSheet* sheet, const char* button, const char* message) {
        auto* label = sheet->findChild<QLabel*>(QString::fromLatin1(message));
        label->hide();
        QTest::mouseClick(sheet->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] {
            return label->isVisible() &&
                   sheet->findChild<QPushButton*>(QString::fromLatin1(button))->isEnabled();
        }));
        return label->text();
    };

    type(QStringLiteral(" typed"));
    MediaMigrationSheet* sheet = openRepairSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(click(sheet, "fixImportTitles", "titleFixMessage"),
              QStringLiteral("Cleaned up titles for 2 entries!"));
    EXPECT_EQ(open->title(), QStringLiteral("Walk"));
    EXPECT_EQ(open->bodyText(), QStringLiteral("rest typed"));
    EXPECT_EQ(other->title(), QStringLiteral("Beach day"));
    EXPECT_TRUE(waitUntil([&] {
        return tableTitles() == QStringList{"Walk", "Beach day"};
    })) << tableTitles().join(", ").toStdString();
    sheet->accept();
    settle();

    type(QStringLiteral(" dayone-moment:/photo/AB12"));
    sheet = openRepairSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(click(sheet, "repairDayOneLinks", "dayOneFixMessage"),
              QStringLiteral("Repaired Day One links in 1 entries!"));
    EXPECT_EQ(open->bodyText(), QStringLiteral("rest typed ![](AB12.jpg)"));
    sheet->accept();
    settle();

    // The editor goes on from the repaired text: leaving the entry writes nothing over it.
    selectTableRow(other->id());
    ASSERT_TRUE(openEditor(other));
    settle();
    EXPECT_EQ(conflictedCopies(), 0);
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 2);
    EXPECT_EQ(open->bodyText(), QStringLiteral("rest typed ![](AB12.jpg)"));
    EXPECT_EQ(open->title(), QStringLiteral("Walk"));
}

TEST_F(ViewsFollowChangesTest, TheTagManagerRelabelsRowsAndTheFilterFollowsMergesAndDeletions) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto a = addEntry(journal, QStringLiteral("A"), QString(), QDateTime::currentDateTime().addDays(-1));
    auto b = addEntry(journal, QStringLiteral("B"), QString(), QDateTime::currentDateTime().addDays(-2));
    auto c = addEntry(journal, QStringLiteral("C"), QString(), QDateTime::currentDateTime().addDays(-3));
    auto trip = Tag::findOrCreate(context(), QStringLiteral("trip"));
    auto travel = Tag::findOrCreate(context(), QStringLiteral("travel"));
    auto gone = Tag::findOrCreate(context(), QStringLiteral("gone"));
    a->setTags({trip});
    b->setTags({travel});
    c->setTags({gone});
    context().save();
    openWindow();
    clickJournal(0);

    const int barHeight = column()->tagFilterBar()->height();
    ASSERT_GT(barHeight, 20);
    // Filter by #trip, then merge #trip into #travel: the filter moves with it and both rows
    // show #travel.
    QTest::mouseClick(chip(QStringLiteral("#trip")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tableTitles() == QStringList{"A"}; }));
    TagManagerSheet* manager = openTagManager();
    ASSERT_TRUE(manager);
    QDialog* merge = manager->showMergeSheet(trip);
    auto* target = merge->findChild<QComboBox*>(QStringLiteral("mergeTarget"));
    target->setCurrentIndex(target->findText(QStringLiteral("#travel")));
    QTest::mouseClick(merge->findChild<QPushButton*>(QStringLiteral("mergeTags")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tableTitles() == (QStringList{"A", "B"}); }));
    EXPECT_EQ(selectedChip(), QStringLiteral("#travel"));
    EXPECT_EQ(tableTags(), (QStringList{"A: #travel", "B: #travel"}));

    // A rename: the rows and the chip show the new name at once, and the filter keeps working.
    QDialog* rename = manager->showRenameAlert(travel);
    rename->findChild<QLineEdit*>(QStringLiteral("renameInput"))->setText(QStringLiteral("journeys"));
    QTest::mouseClick(rename->findChild<QPushButton*>(QStringLiteral("saveRename")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tableTags() == (QStringList{"A: #journeys", "B: #journeys"}); }));
    EXPECT_EQ(selectedChip(), QStringLiteral("#journeys"));
    // The chips, made anew, take their full height at once.
    EXPECT_EQ(column()->tagFilterBar()->height(), barHeight);
    EXPECT_TRUE(chip(QStringLiteral("#journeys"))->isVisible());

    // Deleting the filter's tag clears the filter: every row is back.
    QTest::mouseClick(chip(QStringLiteral("#gone")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tableTitles() == QStringList{"C"}; }));
    QMenu* menu = manager->openRowMenu(0, manager->mapToGlobal(QPoint(10, 10))); // "#gone" sorts first
    ASSERT_TRUE(menu);
    QAction* remove = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Delete Tag"))
            remove = action;
    }
    ASSERT_TRUE(remove);
    remove->trigger();
    menu->close();
    EXPECT_TRUE(gone->isDeleted());
    ASSERT_TRUE(waitUntil([&] { return tableTitles() == (QStringList{"A", "B", "C"}); }));
    EXPECT_EQ(selectedChip(), QStringLiteral("All"));
    EXPECT_EQ(tableTags(), (QStringList{"A: #journeys", "B: #journeys", "C: "}));
}

TEST_F(ViewsFollowChangesTest, TheMediaGridDropsAnEntryMovedToTheTrashAndNeverOpensIt) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto kept =
        addEntry(journal, QStringLiteral("Kept"), QString(), QDateTime::currentDateTime().addDays(-1));
    auto trashed = addEntry(journal, QStringLiteral("Trashed"), QString(), QDateTime::currentDateTime());
    addAttachment(kept, QStringLiteral("kept.jpg"));
    addAttachment(trashed, QStringLiteral("trashed.jpg"));
    context().save();
    openWindow();
    clickJournal(0);
    QTest::mouseClick(column()->modeButton(Column2ViewMode::media), Qt::LeftButton);
    MediaGridView* grid = column()->mediaGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->gridModel()->rowCount(), 2);

    // Opened from the grid, then moved to the trash from the editor.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->gridModel()->index(0)).center());
    ASSERT_EQ(nav().selectedEntryID(), trashed->id());
    trashFromEditor(trashed);
    ASSERT_EQ(grid->gridModel()->rowCount(), 1);
    EXPECT_EQ(grid->gridModel()->rowModel(0)->uuid, kept->id());

    // Where the trashed entry's cell was, the kept one's now is.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->gridModel()->index(0)).center());
    EXPECT_EQ(nav().selectedEntryID(), kept->id());
}

TEST_F(ViewsFollowChangesTest, RestoringTheOpenTrashedEntryKeepsItOpen) {
    auto journal = addJournal(QStringLiteral("Diary"));
    auto first = addEntry(journal, QStringLiteral("First"), QStringLiteral("one"),
                          QDateTime::currentDateTime().addDays(-1));
    auto second = addEntry(journal, QStringLiteral("Second"), QStringLiteral("two"),
                           QDateTime::currentDateTime().addDays(-2));
    addEntry(journal, QStringLiteral("Third"), QStringLiteral("three"),
             QDateTime::currentDateTime().addDays(-3));
    context().save();
    openWindow();
    clickJournal(0);
    // Two entries to the trash from the editor, the first one last (it lists first).
    selectTableRow(second->id());
    trashFromEditor(second);
    selectTableRow(first->id());
    trashFromEditor(first);

    sidebar().selectSpecialList(JournalSidebarView::SpecialList::trash);
    auto* trash = qobject_cast<TrashEntriesContainer*>(window->middleView());
    ASSERT_TRUE(trash);
    ASSERT_EQ(trash->trashedEntries().size(), 2u);
    ASSERT_EQ(trash->trashedEntries().front(), first);
    QListView* list = trash->list();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 20, row.center().y()));
    ASSERT_EQ(nav().selectedEntryID(), first->id());
    ASSERT_TRUE(openEditor(first));

    // The row as it lies now that the editor has taken its room.
    const QRect shownRow = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      TrashRowDelegate::restoreButtonRect(shownRow, list->font()).center());
    EXPECT_FALSE(first->trashedDate());
    ASSERT_EQ(trash->trashedEntries().size(), 1u);
    EXPECT_EQ(nav().selectedEntryID(), first->id()) << "the restored entry stays open";
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
    EntryDetailView* editor = openEditor(first);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->entry(), first);
    EXPECT_TRUE(second->trashedDate());
}

// A new entry from the column's toolbar button and one from Ctrl+N each reach every count of the
// sidebar, as one from the calendar does: the journal's number, This Day, No Text and No Mood.
TEST_F(ViewsFollowChangesTest, ANewEntryFromTheToolbarOrTheKeysUpdatesTheSidebarCounts) {
    auto journal = addJournal(QStringLiteral("Diary"));
    for (int i = 1; i <= 3; ++i)
        addEntry(journal, QStringLiteral("Old %1").arg(i), QStringLiteral("words"),
                 QDateTime::currentDateTime().addDays(-40 * i));
    context().save();
    openWindow();
    QApplication::setActiveWindow(window.get());
    clickJournal(0);
    ASSERT_EQ(journalBadge(0), 3);
    ASSERT_EQ(badge(QStringLiteral("This Day in History")), QStringLiteral("0"));
    ASSERT_EQ(badge(QStringLiteral("No Text")), QStringLiteral("0"));
    ASSERT_EQ(badge(QStringLiteral("No Mood")), QStringLiteral("3"));

    auto* button = column()->findChild<ChipButton*>(QStringLiteral("newEntryButton"));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_EQ(journalBadge(0), 4);
    EXPECT_EQ(badge(QStringLiteral("This Day in History")), QStringLiteral("1"));
    EXPECT_EQ(badge(QStringLiteral("No Text")), QStringLiteral("1"));
    EXPECT_EQ(badge(QStringLiteral("No Mood")), QStringLiteral("4"));

    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    settle();
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 5);
    EXPECT_EQ(journalBadge(0), 5);
    EXPECT_EQ(badge(QStringLiteral("This Day in History")), QStringLiteral("2"));
    EXPECT_EQ(badge(QStringLiteral("No Text")), QStringLiteral("2"));
    EXPECT_EQ(badge(QStringLiteral("No Mood")), QStringLiteral("5"));
}
