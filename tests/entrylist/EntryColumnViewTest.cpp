#include "entrylist/EntryColumnView.h"
#include "entrylist/ChipButton.h"
#include "entrylist/EntryColumnState.h"
#include "entrylist/EntryListRowDelegate.h"
#include "entrylist/EntryRowBuilder.h"
#include "entrylist/EntryTableModel.h"
#include "entrylist/EntryTableView.h"
#include "entrylist/MediaGridModel.h"
#include "entrylist/MediaGridView.h"
#include "entrylist/TagFilterBar.h"
#include "entrylist/ThumbnailLoader.h"
#include "entrylist/calendar/CalendarMonthGridView.h"
#include "entrylist/calendar/DayEntriesPopoverView.h"
#include "entrylist/calendar/JournalCalendarView.h"
#include "entrylist/map/JournalMapQuery.h"
#include "lock/AppLockManager.h"
#include "lock/LockTestSupport.h"
#include "navigation/NavigationState.h"
#include "platform/ActivitySpinner.h"
#include "platform/DateStyle.h"
#include "platform/DelayTimer.h"
#include "platform/EmptyStateView.h"
#include "platform/LocalDayWatch.h"
#include "store/AppEvents.h"
#include "store/ImageDecodeQueue.h"
#include "store/LocalMediaManager.h"
#include "store/ThumbnailCache.h"
#include "support/ScopedTimeZone.h"
#include "support/StoreFixture.h"
#include "window/WidgetTestHelpers.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace WidgetTestHelpers;

namespace {

class EntryColumnViewTest : public StoreFixture {
protected:
    void TearDown() override {
        closePopups();
        column.reset();
        settle();
        ImageDecodeQueue::shared().waitUntilAllOperationsAreFinished(EventLoopWait::patienceMs);
        settle();
        StoreFixture::TearDown();
    }

    EntryColumnView& makeColumn(const std::shared_ptr<Journal>& journal,
                                std::vector<std::shared_ptr<Tag>> tags = {}) {
        context().save();
        column = std::make_unique<EntryColumnView>(&nav, context());
        column->state()->setCalendarTimeZone(QTimeZone::utc());
        column->setAllTags(std::move(tags));
        column->resize(420, 700);
        column->show();
        QApplication::setActiveWindow(column.get());
        column->setActiveJournal(journal);
        waitLoaded();
        return *column;
    }
    void waitLoaded() {
        EXPECT_TRUE(waitUntil([&] { return !column->state()->isLoading(); }));
        settle();
    }
    EntryTableView* table() const { return column->table(); }
    EntryTableModel* tableModel() const { return column->table()->tableModel(); }
    QStringList tableRows() const {
        QStringList out;
        for (int i = 0; i < tableModel()->rowCount(); ++i)
            out << tableModel()->index(i).data().toString();
        return out;
    }
    std::optional<QUuid> tableSelection() const {
        const auto selected = table()->selectionModel()->selectedIndexes();
        return selected.isEmpty() ? std::nullopt : tableModel()->entryID(selected.first().row());
    }
    QRect rowRect(int row) const { return table()->visualRect(tableModel()->index(row)); }
    // A row as `delegate` draws it at the row's size.
    QImage drawnRow(QAbstractItemDelegate& delegate, int row) const {
        const QRect rect(QPoint(0, 0), rowRect(row).size());
        QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(table()->viewport());
        option.rect = rect;
        option.font = table()->font();
        delegate.paint(&painter, option, tableModel()->index(row));
        return image;
    }
    // A right-click as the user makes it: the button goes down on the row, then the menu comes.
    void rightClick(int row) {
        const QPoint at = rowRect(row).center();
        QTest::mousePress(table()->viewport(), Qt::RightButton, {}, at);
        if (!QApplication::activePopupWidget()) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, table()->viewport()->mapToGlobal(at));
            QApplication::sendEvent(table()->viewport(), &event);
        }
        if (!QApplication::activePopupWidget())
            QTest::mouseRelease(table()->viewport(), Qt::RightButton, {}, at);
    }
    // Entries one day apart, newest first, from 1 June 2024 back.
    std::vector<std::shared_ptr<JournalEntry>> addDays(const std::shared_ptr<Journal>& journal, int count,
                                                       const QString& prefix = QStringLiteral("entry ")) {
        std::vector<std::shared_ptr<JournalEntry>> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back(addEntry(journal, prefix + QString::number(i), QStringLiteral("body"),
                                       QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC).addDays(-i)));
        return entries;
    }
    // The titles of the entry rows the table shows, headers left out.
    QStringList tableEntries() const {
        QStringList out;
        for (int i = 0; i < tableModel()->rowCount(); ++i)
            if (tableModel()->entryID(i))
                out << tableModel()->index(i).data().toString();
        return out;
    }
    // Holds back every whole read of a journal's rows until released; the newest rows are read
    // from the store as the program reads them. `newestRead` is released after each such read.
    void holdWholeReads(QSemaphore& release, QSemaphore& newestRead) {
        column->state()->setRowFetcher([&release](const std::shared_ptr<ModelContainer>& c, const QUuid& id) {
            auto rows = EntryRowBuilder::fetchEntryDTOs(c, id);
            release.acquire();
            return rows;
        });
        column->state()->setFirstPageFetcher(
            [&newestRead](const std::shared_ptr<ModelContainer>& c, const QUuid& id, int count) {
                auto rows = EntryRowBuilder::fetchNewestEntryDTOs(c, id, count);
                newestRead.release();
                return rows;
            });
    }
    static QByteArray jpeg(QColor colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }

    NavigationState nav;
    std::unique_ptr<EntryColumnView> column;
};

} // namespace

TEST_F(EntryColumnViewTest, FiveQuickKeystrokesRunOnePassAndTheClearButtonFollowsTheText) {
    auto journal = addJournal();
    addEntry(journal, QStringLiteral("river walk"));
    addEntry(journal, QStringLiteral("city"), QString(), QDateTime::currentDateTime().addDays(-1));
    makeColumn(journal);
    EXPECT_FALSE(column->clearSearchButton()->isVisible());
    const int passes = column->state()->filterPassCount();
    ManualTimers timers;
    constexpr int pause = EntryColumnState::searchDebounceMs;
    for (QChar letter : QStringLiteral("river")) {
        QTest::keyClick(column->searchField(), letter.toLatin1());
        timers.advance(pause - 1);
    }
    EXPECT_TRUE(column->clearSearchButton()->isVisible());
    EXPECT_EQ(column->state()->filterPassCount(), passes);
    timers.advance(1);
    EXPECT_EQ(column->state()->filterPassCount(), passes + 1);
    timers.advance(10 * pause);
    EXPECT_EQ(column->state()->filterPassCount(), passes + 1);
    ASSERT_TRUE(waitUntil([&] { return !column->state()->isFilterPassRunning(); }));
    EXPECT_EQ(tableRows().mid(1), QStringList{"river walk"});

    QTest::mouseClick(column->clearSearchButton(), Qt::LeftButton);
    EXPECT_TRUE(column->searchField()->text().isEmpty());
    EXPECT_FALSE(column->clearSearchButton()->isVisible());
    timers.advance(pause);
    ASSERT_TRUE(waitUntil([&] { return tableRows().size() == 3; }));
}

TEST_F(EntryColumnViewTest, TypedSearchFindsTextWrittenWithOtherAccentsAndCapitals) {
    auto journal = addJournal();
    addEntry(journal, QStringLiteral("GROSSE STRASSE"));
    addEntry(journal, QStringLiteral("Cafe\u0301 by the river"), QString(),
             QDateTime::currentDateTime().addDays(-1));
    addEntry(journal, QStringLiteral("Cafe"), QString(), QDateTime::currentDateTime().addDays(-2));
    makeColumn(journal);
    // Typed a key at a time, letters beyond ASCII included.
    const auto type = [&](const QString& text) {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, column->searchField(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    };
    type(QStringLiteral("stra\u00dfe"));
    ASSERT_TRUE(waitUntil([&] { return tableRows().mid(1) == QStringList{"GROSSE STRASSE"}; }));
    column->searchField()->clear();
    type(QStringLiteral("caf\u00e9"));
    ASSERT_TRUE(waitUntil([&] { return tableRows().mid(1) == QStringList{"Cafe\u0301 by the river"}; }));
}

TEST_F(EntryColumnViewTest, TagChipsSelectAndReturnToAll) {
    auto journal = addJournal();
    journal->setColorHex(QStringLiteral("#FF9500"));
    auto work = Tag::findOrCreate(context(), QStringLiteral("work & play"));
    auto home = Tag::findOrCreate(context(), QStringLiteral("home"));
    addEntry(journal, QStringLiteral("tagged"))->addTag(work);
    addEntry(journal, QStringLiteral("plain"), QString(), QDateTime::currentDateTime().addDays(-1));
    makeColumn(journal, {home, work});
    const auto& chips = column->tagFilterBar()->chips();
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0]->label(), QStringLiteral("All"));
    EXPECT_EQ(chips[2]->label(), QStringLiteral("#work & play"));
    EXPECT_EQ(chips[2]->text(), QStringLiteral("#work && play")); // no mnemonic
    EXPECT_TRUE(chips[0]->font().bold());

    QTest::mouseClick(chips[2], Qt::LeftButton);
    EXPECT_TRUE(chips[2]->font().bold());
    EXPECT_FALSE(chips[0]->font().bold());
    EXPECT_EQ(chips[2]->background(), QColor(0xFF, 0x95, 0x00));
    ASSERT_TRUE(waitUntil([&] { return tableRows().mid(1) == QStringList{"tagged"}; }));

    QTest::mouseClick(chips[2], Qt::LeftButton);
    EXPECT_TRUE(chips[0]->font().bold());
    EXPECT_FALSE(column->state()->selectedTagFilter());
    ASSERT_TRUE(waitUntil([&] { return tableRows().size() == 3; }));

    // Only in list mode; a chosen tag keeps filtering the other modes.
    QTest::mouseClick(chips[1], Qt::LeftButton);
    column->state()->selectColumnMode(Column2ViewMode::media);
    EXPECT_FALSE(column->tagStrip()->isVisible());
    EXPECT_TRUE(column->state()->selectedTagFilter());
}

TEST_F(EntryColumnViewTest, NoTagsNoStrip) {
    auto journal = addJournal();
    makeColumn(journal);
    EXPECT_FALSE(column->tagStrip()->isVisible());
    EXPECT_TRUE(column->listEmptyState()->isVisible());
    EXPECT_EQ(column->listEmptyState()->title(), QStringLiteral("No Entries Found"));
    column->state()->selectColumnMode(Column2ViewMode::media);
    ASSERT_TRUE(column->mediaEmptyState());
    EXPECT_TRUE(column->mediaEmptyState()->isVisible());
    EXPECT_EQ(column->mediaEmptyState()->title(), QStringLiteral("No Photos Found"));
}

TEST_F(EntryColumnViewTest, ShortcutsAndThePickerChooseTheMode) {
    auto journal = addJournal();
    addDays(journal, 3);
    makeColumn(journal);
    ASSERT_TRUE(QTest::qWaitForWindowActive(column.get(), EventLoopWait::patienceMs));
    const struct {
        Qt::Key key;
        Column2ViewMode mode;
    } steps[] = {{Qt::Key_2, Column2ViewMode::calendar},
                 {Qt::Key_3, Column2ViewMode::media},
                 {Qt::Key_1, Column2ViewMode::list}};
    for (const auto& step : steps) {
        QTest::keyClick(column.get(), step.key, Qt::ControlModifier);
        EXPECT_EQ(column->state()->column2Mode(), step.mode);
        EXPECT_TRUE(column->modeButton(step.mode)->isChecked());
    }
    QTest::mouseClick(column->modeButton(Column2ViewMode::calendar), Qt::LeftButton);
    EXPECT_EQ(column->state()->column2Mode(), Column2ViewMode::calendar);
    ASSERT_TRUE(column->calendarPage());
    EXPECT_TRUE(column->calendarPage()->isVisible());
    EXPECT_FALSE(column->mediaGrid());

    // A new entry gets its place and weather started, once, over the column's context.
    std::vector<std::shared_ptr<JournalEntry>> filled;
    column->setPlaceAndWeatherStarter([&](const std::shared_ptr<JournalEntry>& entry, ModelContext& used) {
        EXPECT_EQ(&used, &context());
        filled.push_back(entry);
    });
    QTest::keyClick(column.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(column->searchField()->hasFocus());
    QTest::keyClick(column.get(), Qt::Key_N, Qt::ControlModifier);
    settle();
    EXPECT_EQ(column->state()->allDTOs().size(), 4);
    EXPECT_EQ(nav.selectedEntryID(), column->state()->allDTOs().front()->uuid);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled.front()->id(), column->state()->allDTOs().front()->uuid);
}

TEST_F(EntryColumnViewTest, CalendarShowsTheFilteredRowsAndADayClickSelectsOrListsItsEntries) {
    ScopedTimeZone zone("UTC"); // the calendar's days are local
    auto journal = addJournal();
    const auto entries = addDays(journal, 5, QStringLiteral("walk "));
    // Two more on 1 June: that day lists three.
    addEntry(journal, QStringLiteral("lunch"), QStringLiteral("body"),
             QDateTime(QDate(2024, 6, 1), QTime(13, 0), Qt::UTC));
    addEntry(journal, QStringLiteral("supper"), QStringLiteral("body"),
             QDateTime(QDate(2024, 6, 1), QTime(19, 0), Qt::UTC));
    makeColumn(journal);
    QTest::mouseClick(column->modeButton(Column2ViewMode::calendar), Qt::LeftButton);
    JournalCalendarView* calendar = column->calendarPage();
    ASSERT_NE(calendar, nullptr);
    const auto shown = [&] {
        QStringList titles;
        for (const auto& row : calendar->dtos())
            titles << row->title;
        return titles;
    };
    EXPECT_EQ(shown(), (QStringList{"supper", "lunch", "walk 0", "walk 1", "walk 2", "walk 3", "walk 4"}));
    EXPECT_TRUE(waitUntil([&] { return calendar->isBucketingCurrent(); }));

    // The search narrows the calendar as it narrows the list.
    QTest::keyClicks(column->searchField(), QStringLiteral("walk"));
    EXPECT_TRUE(waitUntil([&] { return calendar->dtos().size() == 5; }));
    column->clearSearchButton()->click();
    EXPECT_TRUE(waitUntil([&] { return calendar->dtos().size() == 7; }));
    EXPECT_TRUE(waitUntil([&] { return calendar->isBucketingCurrent(); }));
    QApplication::processEvents();

    const auto clickDay = [&](const QDate& day) {
        CalendarMonthGridView* grid = calendar->grid();
        grid->scrollToMonth(QDate(day.year(), day.month(), 1));
        const auto rect = grid->cellRect(day);
        ASSERT_TRUE(rect.has_value());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect->center());
    };
    // A day with one entry selects it; the list, back on screen, shows it selected.
    clickDay(QDate(2024, 5, 30));
    EXPECT_EQ(nav.selectedEntryID(), entries[2]->id());
    EXPECT_EQ(calendar->openPopover(), nullptr);
    // A day with several lists them, newest first.
    clickDay(QDate(2024, 6, 1));
    DayEntriesPopoverView* popover = calendar->openPopover();
    ASSERT_NE(popover, nullptr);
    QStringList titles;
    for (DayEntryPopoverRow* row : popover->rowButtons())
        titles << row->displayTitle();
    EXPECT_EQ(titles, (QStringList{"supper", "lunch", "walk 0"}));
    QTest::mouseClick(popover->rowButtons().at(1), Qt::LeftButton);
    EXPECT_EQ(nav.selectedEntryID(), column->state()->allDTOs().at(1)->uuid);
    EXPECT_TRUE(waitUntil([&] { return calendar->openPopover() == nullptr; }));

    QTest::mouseClick(column->modeButton(Column2ViewMode::list), Qt::LeftButton);
    settle();
    EXPECT_EQ(tableSelection(), column->state()->allDTOs().at(1)->uuid);
}

TEST_F(EntryColumnViewTest, ASelectionMadeElsewhereIsShownAndNotWrittenBack) {
    auto journal = addJournal();
    const auto entries = addDays(journal, 40);
    makeColumn(journal);
    QSignalSpy writes(&nav, &NavigationState::selectedEntryIDChanged);
    nav.setSelectedEntryID(entries[35]->id());
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(tableSelection(), entries[35]->id());
    const int row = tableModel()->rowOf(entries[35]->id());
    EXPECT_TRUE(table()->viewport()->rect().contains(rowRect(row)));

    // A click writes the clicked row; a header takes no selection.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowRect(row - 1).center());
    EXPECT_EQ(nav.selectedEntryID(), tableModel()->entryID(row - 1));
    table()->scrollToTop();
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowRect(0).center());
    EXPECT_EQ(nav.selectedEntryID(), tableModel()->entryID(row - 1));
}

TEST_F(EntryColumnViewTest, ArrowKeysStepOverMonthHeaders) {
    auto journal = addJournal();
    const auto entries = addDays(journal, 3); // 1 June, 31 May, 30 May
    makeColumn(journal);
    ASSERT_EQ(tableRows().size(), 5); // June header, 1 June, May header, 31 May, 30 May
    nav.setSelectedEntryID(entries[0]->id());
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Down);
    EXPECT_EQ(nav.selectedEntryID(), entries[1]->id());
    QTest::keyClick(table(), Qt::Key_Up);
    EXPECT_EQ(nav.selectedEntryID(), entries[0]->id());
    QTest::keyClick(table(), Qt::Key_Up); // only the June header above: stays
    EXPECT_EQ(nav.selectedEntryID(), entries[0]->id());
}

// A row brought into view from above (a selection made elsewhere, the Up key) comes to rest
// below the pinned month header, never under it.
TEST_F(EntryColumnViewTest, ARowBroughtIntoViewFromAboveIsNotUnderThePinnedHeader) {
    auto journal = addJournal();
    const auto entries = addDays(journal, 90);
    makeColumn(journal);
    QScrollBar* bar = table()->verticalScrollBar();
    const auto rowTop = [&](const std::shared_ptr<JournalEntry>& entry) {
        return rowRect(tableModel()->rowOf(entry->id())).top();
    };
    // Selected elsewhere (the topic picker's new entry, a search in another list).
    for (const int index : {0, 1, 12, 40}) {
        SCOPED_TRACE(index);
        nav.setSelectedEntryID(std::nullopt);
        bar->setValue(bar->maximum());
        nav.setSelectedEntryID(entries[size_t(index)]->id());
        EXPECT_GE(rowTop(entries[size_t(index)]), EntryTableModel::headerHeight);
    }
    // Walked up with the arrow key from far down: each row stops below the pinned header.
    nav.setSelectedEntryID(entries[60]->id());
    table()->setFocus();
    for (int step = 59; step >= 0; --step) {
        QTest::keyClick(table(), Qt::Key_Up);
        ASSERT_EQ(nav.selectedEntryID(), entries[size_t(step)]->id());
        EXPECT_GE(rowTop(entries[size_t(step)]), EntryTableModel::headerHeight) << step;
    }
    EXPECT_EQ(bar->value(), 0); // the newest row under its own header, at the top
}

TEST_F(EntryColumnViewTest, AHiddenSelectedEntryKeepsItsId) {
    auto journal = addJournal();
    const auto entries = addDays(journal, 3);
    makeColumn(journal);
    nav.setSelectedEntryID(entries[1]->id());
    QSignalSpy writes(&nav, &NavigationState::selectedEntryIDChanged);
    column->searchField()->setText(QStringLiteral("entry 0"));
    ASSERT_TRUE(waitUntil([&] { return tableRows().size() == 2; }));
    EXPECT_EQ(tableSelection(), std::nullopt);
    EXPECT_EQ(nav.selectedEntryID(), entries[1]->id());
    column->searchField()->clear();
    ASSERT_TRUE(waitUntil([&] { return tableRows().size() == 5; }));
    EXPECT_EQ(tableSelection(), entries[1]->id());
    EXPECT_EQ(writes.count(), 0);
}

TEST_F(EntryColumnViewTest, DeleteFromTheMenuActsOnTheClickedRow) {
    auto journal = addJournal();
    const auto entries = addDays(journal, 3);
    makeColumn(journal);
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                      rowRect(tableModel()->rowOf(entries[0]->id())).center());
    ASSERT_EQ(nav.selectedEntryID(), entries[0]->id());
    const int clicked = tableModel()->rowOf(entries[2]->id());
    rightClick(clicked);
    // The menu is for the clicked row; the open entry stays open and selected.
    EXPECT_EQ(nav.selectedEntryID(), entries[0]->id());
    EXPECT_EQ(tableSelection(), entries[0]->id());
    QAction* remove = menuAction(QStringLiteral("Delete Entry"));
    ASSERT_TRUE(remove);
    remove->trigger();
    closePopups();
    settle();
    EXPECT_TRUE(entries[2]->trashedDate().has_value());
    EXPECT_FALSE(entries[0]->trashedDate().has_value());
    EXPECT_EQ(nav.selectedEntryID(), entries[0]->id());
    EXPECT_EQ(tableModel()->rowOf(entries[2]->id()), -1);

    rightClick(0); // a month header: nothing to offer
    EXPECT_FALSE(QApplication::activePopupWidget());
}

TEST_F(EntryColumnViewTest, AJournalSwitchDuringASlowLoadNeverShowsTheOldRows) {
    auto slow = addJournal(QStringLiteral("Slow"));
    auto quick = addJournal(QStringLiteral("Quick"), 1);
    addDays(slow, 3, QStringLiteral("slow "));
    addDays(quick, 2, QStringLiteral("quick "));
    auto empty = addJournal(QStringLiteral("Empty"), 2);
    makeColumn(empty);
    QSemaphore release;
    column->state()->setRowFetcher(
        [&, slowID = slow->id()](const std::shared_ptr<ModelContainer>& c, const QUuid& id) {
            auto rows = EntryRowBuilder::fetchEntryDTOs(c, id);
            if (id == slowID)
                release.acquire();
            return rows;
        });
    column->setActiveJournal(slow);
    EXPECT_TRUE(column->progressIndicator()->isVisible());
    column->setActiveJournal(quick);
    // Not settled: the slow read still holds a worker.
    const QStringList quickRows{"June 2024", "quick 0", "May 2024", "quick 1"};
    EXPECT_TRUE(waitUntil([&] { return !column->state()->isLoading() && tableRows() == quickRows; }));
    release.release();
    settle();
    EXPECT_EQ(tableRows(), quickRows);
    EXPECT_FALSE(column->progressIndicator()->isVisible());
}

TEST_F(EntryColumnViewTest, ALargeJournalShowsItsNewestRowsWhileTheRestIsRead) {
    auto journal = addJournal(QStringLiteral("Large"));
    const int count = EntryColumnState::firstPageSize + 40;
    const auto entries = addDays(journal, count);
    auto empty = addJournal(QStringLiteral("Empty"), 1);
    makeColumn(empty);
    QSemaphore release, newestRead;
    holdWholeReads(release, newestRead);
    column->setActiveJournal(journal);

    // The newest rows, by month, in place of the progress indicator; the whole read is held.
    ASSERT_TRUE(waitUntil([&] { return table()->isVisible() && tableModel()->rowCount() > 0; }));
    EXPECT_FALSE(column->progressIndicator()->isVisible());
    EXPECT_TRUE(column->state()->isLoading());
    QStringList newest;
    for (int i = 0; i < EntryColumnState::firstPageSize; ++i)
        newest << QStringLiteral("entry %1").arg(i);
    EXPECT_EQ(tableEntries(), newest);
    EXPECT_EQ(tableRows().front(), QStringLiteral("June 2024"));
    // The row cache, which the sidebar counts and the statistics page read, never holds a part.
    EXPECT_FALSE(nav.journalRows(journal->id()));

    // Meanwhile a new entry is made, one row is deleted, two entries are renamed elsewhere (one
    // shown, one not yet) and a shown row is picked.
    QTest::mouseClick(column->newEntryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tableEntries().size() == EntryColumnState::firstPageSize + 1; }));
    const QUuid made = *nav.selectedEntryID();
    column->state()->deleteEntry(column->state()->rowOf(entries[5]->id()));
    for (int renamed : {1, count - 1}) {
        entries[renamed]->setTitle(QStringLiteral("renamed %1").arg(renamed));
        context().save();
        AppEvents::postJournalEntryUpdated(entries[renamed]);
    }
    const int picked = int(tableModel()->rowOf(entries[3]->id()));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowRect(picked).center());
    EXPECT_EQ(nav.selectedEntryID(), entries[3]->id());

    release.release();
    ASSERT_TRUE(waitUntil([&] { return !column->state()->isLoading(); }));
    QStringList whole{QStringLiteral("Untitled Entry")}; // the new entry, dated now
    for (int i = 0; i < count; ++i) {
        if (i != 5)
            whole << (i == 1 || i == count - 1 ? QStringLiteral("renamed %1") : QStringLiteral("entry %1"))
                         .arg(i);
    }
    EXPECT_EQ(tableEntries(), whole);
    EXPECT_EQ(column->state()->allDTOs().size(), count); // one made, one deleted
    ASSERT_TRUE(nav.journalRows(journal->id()));
    EXPECT_EQ(nav.journalRows(journal->id())->size(), count);
    EXPECT_EQ(column->state()->allDTOs().front()->uuid, made);
    // The picked row stays picked, and the end of the journal can be reached.
    EXPECT_EQ(nav.selectedEntryID(), entries[3]->id());
    EXPECT_EQ(tableSelection(), entries[3]->id());
    table()->scrollToBottom();
    settle();
    const int last = tableModel()->rowCount() - 1;
    EXPECT_EQ(tableModel()->entryID(last), entries[count - 1]->id());
    EXPECT_TRUE(table()->viewport()->rect().intersects(rowRect(last)));
}

TEST_F(EntryColumnViewTest, WithASearchALargeJournalWaitsForItsWholeRead) {
    auto journal = addJournal(QStringLiteral("Large"));
    const int count = EntryColumnState::firstPageSize + 40;
    const auto entries = addDays(journal, count);
    entries[count - 2]->setTitle(QStringLiteral("deep river")); // beyond the newest rows
    entries[2]->setTitle(QStringLiteral("near river"));
    auto empty = addJournal(QStringLiteral("Empty"), 1);
    makeColumn(empty);
    QTest::keyClicks(column->searchField(), QStringLiteral("river"));
    ASSERT_TRUE(waitUntil([&] { return column->state()->filterPassCount() > 1; }));
    settle();
    QSemaphore release, newestRead;
    holdWholeReads(release, newestRead);
    column->setActiveJournal(journal);

    // The newest rows cannot tell what the search finds further down: the column waits.
    ASSERT_TRUE(waitUntil([&] { return newestRead.tryAcquire(); }));
    ASSERT_TRUE(waitUntil([&] {
        return !column->state()->allDTOs().isEmpty() && !column->state()->isFilterPassRunning();
    })) << "the newest rows arrive and are filtered";
    EXPECT_TRUE(column->progressIndicator()->isVisible());
    EXPECT_FALSE(table()->isVisible());
    // Cleared, the search lets them show; typed again, the column waits again.
    column->searchField()->clear();
    ASSERT_TRUE(waitUntil(
        [&] { return table()->isVisible() && tableEntries().size() == EntryColumnState::firstPageSize; }));
    EXPECT_FALSE(column->progressIndicator()->isVisible());
    QTest::keyClicks(column->searchField(), QStringLiteral("river"));
    ASSERT_TRUE(waitUntil([&] { return column->progressIndicator()->isVisible(); }));

    release.release();
    ASSERT_TRUE(waitUntil([&] { return !column->state()->isLoading() && table()->isVisible(); }));
    settle();
    EXPECT_EQ(tableEntries(), (QStringList{"near river", "deep river"}));
}

TEST_F(EntryColumnViewTest, AFailedSwitchShowsTheErrorInsteadOfTheOldRowsAndTriesAgain) {
    auto first = addJournal(QStringLiteral("First"));
    auto second = addJournal(QStringLiteral("Second"), 1);
    addDays(first, 3, QStringLiteral("first "));
    addDays(second, 1, QStringLiteral("second "));
    makeColumn(first);
    bool fail = true;
    column->state()->setRowFetcher(
        [&, secondID = second->id()](const std::shared_ptr<ModelContainer>& c, const QUuid& id) {
            if (fail && id == secondID) {
                EntryRowBuilder::JournalRows failed;
                failed.failure = QStringLiteral("disk I/O error");
                return failed;
            }
            return EntryRowBuilder::fetchEntryDTOs(c, id);
        });
    column->setActiveJournal(second);
    waitLoaded();
    ASSERT_TRUE(column->loadFailureView()->isVisible());
    EXPECT_EQ(column->loadFailureView()->title(), QStringLiteral("Entries Could Not Be Read"));
    EXPECT_EQ(column->loadFailureView()->description(), QStringLiteral("disk I/O error"));
    EXPECT_TRUE(column->tryAgainButton()->isVisible());
    EXPECT_FALSE(table()->isVisible());
    EXPECT_TRUE(tableRows().isEmpty()) << "no row of the first journal under the second";

    // A new entry made meanwhile opens, and no journal's cache takes another's rows.
    QTest::mouseClick(column->newEntryButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(nav.selectedEntryID());
    EXPECT_FALSE(nav.journalRows(second->id()));
    EXPECT_EQ(nav.journalRows(first->id()).value_or(EntryListRows()).size(), 3);

    fail = false;
    QTest::mouseClick(column->tryAgainButton(), Qt::LeftButton);
    waitLoaded();
    EXPECT_FALSE(column->loadFailureView()->isVisible());
    EXPECT_TRUE(tableRows().contains(QStringLiteral("second 0")));
    EXPECT_EQ(column->state()->allDTOs().size(), 2); // the new entry and "second 0"
    EXPECT_GE(table()->tableModel()->rowOf(*nav.selectedEntryID()), 0);
    EXPECT_EQ(nav.journalRows(second->id()).value_or(EntryListRows()).size(), 2);
}

TEST_F(EntryColumnViewTest, MediaGridShowsSixtyThenOneHundredTwenty) {
    auto journal = addJournal();
    for (const auto& entry : addDays(journal, 130))
        addAttachment(entry, entry->title() + QStringLiteral(".jpg"));
    makeColumn(journal);
    column->state()->selectColumnMode(Column2ViewMode::media);
    MediaGridView* grid = column->mediaGrid();
    ASSERT_TRUE(grid);
    settle();
    EXPECT_EQ(grid->gridModel()->rowCount(), 60);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    settle();
    EXPECT_EQ(grid->gridModel()->rowCount(), 120);

    // A cell opens its entry and leaves the map.
    nav.setViewMode(MainViewMode::map);
    grid->scrollToTop();
    settle();
    const QModelIndex first = grid->gridModel()->index(0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(first).center());
    EXPECT_EQ(nav.selectedEntryID(), grid->gridModel()->rowModel(0)->uuid);
    EXPECT_EQ(nav.viewMode(), MainViewMode::list);
}

TEST_F(EntryColumnViewTest, MapToggleAndLockChip) {
    LockTest::FakeLock fake;
    const auto manager = fake.make();
    const LockTest::SharedLock shared(*manager);
    auto journal = addJournal();
    const auto entries = addDays(journal, 3);
    entries[0]->setLatitude(41.14961);
    entries[0]->setLongitude(-8.61099);
    entries[1]->setLatitude(38.72225);
    entries[1]->setLongitude(-9.13934);
    makeColumn(journal);
    EXPECT_EQ(column->mapToggle()->symbolName(), QStringLiteral("map"));
    EXPECT_TRUE(column->mapToggle()->label().isEmpty());
    EXPECT_EQ(column->mapToggle()->toolTip(), QStringLiteral("Toggle Geotag Map View"));
    QTest::mouseClick(column->mapToggle(), Qt::LeftButton);
    EXPECT_EQ(nav.viewMode(), MainViewMode::map);
    ASSERT_TRUE(waitUntil([&] { return column->mapToggle()->label() == QStringLiteral("2 Locations"); }));
    EXPECT_EQ(column->mapToggle()->symbolName(), QStringLiteral("map.fill"));
    QTest::mouseClick(column->mapToggle(), Qt::LeftButton);
    EXPECT_EQ(nav.viewMode(), MainViewMode::list);

    ChipButton* lock = column->lockButton();
    EXPECT_EQ(lock->symbolName(), QStringLiteral("lock.open.fill"));
    EXPECT_EQ(lock->toolTip(), QStringLiteral("Set Up App Passcode"));
    EXPECT_EQ(LockTest::setPasscode(*manager, QStringLiteral("2468")), std::nullopt);
    EXPECT_EQ(lock->toolTip(), QStringLiteral("Lock or Manage Security"));
    manager->lock();
    EXPECT_EQ(lock->symbolName(), QStringLiteral("lock.fill"));
    EXPECT_EQ(lock->toolTip(), QStringLiteral("Locked"));
    QSignalSpy clicks(column.get(), &EntryColumnView::lockButtonClicked);
    QTest::mouseClick(lock, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

// The map chip never covers a control of the toolbar: at any count, column width and font its
// rectangle meets no other control's, and its label is drawn whole inside it (the whole label,
// else the count alone, else only the symbol).
TEST_F(EntryColumnViewTest, TheMapChipNeverCoversAControl) {
    auto journal = addJournal();
    const auto entries = addDays(journal, 1);
    entries[0]->setLatitude(41.14961);
    entries[0]->setLongitude(-8.61099);
    makeColumn(journal);
    nav.setViewMode(MainViewMode::map);
    ChipButton* chip = column->mapToggle();
    ASSERT_TRUE(waitUntil([&] { return chip->label() == QStringLiteral("1 Locations"); }));
    settle();
    EXPECT_EQ(chip->shownLabel(), QStringLiteral("1 Locations"));
    QWidget* picker = column->findChild<QWidget*>(QStringLiteral("columnModePicker"));
    ASSERT_TRUE(picker);
    const QList<QWidget*> controls{column->newEntryButton(), column->scrollToTodayButton(), picker, chip,
                                   column->lockButton()};
    const QFont shown = chip->font();
    for (int pixels : {11, 13, 20, 28}) {
        QFont font = shown;
        font.setPixelSize(pixels);
        chip->setFont(font);
        for (qint64 count : {0LL, 7LL, 1234LL, 50063LL, 1234567LL, 2147483647LL}) {
            // As the column writes the count it is given.
            chip->setLabel(QStringLiteral("%1 Locations").arg(count));
            chip->setShortLabel(QString::number(count));
            for (int width : {column->minimumWidth(), 400, 480, column->maximumWidth()}) {
                const std::string label = std::to_string(pixels) + "px, " + std::to_string(count) + ", " +
                                          std::to_string(width) + " wide";
                column->resize(width, 700);
                settle();
                QList<QRect> rects;
                for (QWidget* control : controls) {
                    ASSERT_TRUE(control->isVisible()) << label;
                    rects << QRect(control->mapTo(column.get(), QPoint(0, 0)), control->size());
                }
                for (qsizetype a = 0; a < rects.size(); ++a) {
                    for (qsizetype b = a + 1; b < rects.size(); ++b)
                        EXPECT_FALSE(rects[a].intersects(rects[b]))
                            << label << ": " << controls[a]->objectName().toStdString() << " meets "
                            << controls[b]->objectName().toStdString();
                    EXPECT_TRUE(column->rect().contains(rects[a])) << label;
                }
                const QString drawn = chip->shownLabel();
                EXPECT_TRUE(drawn == chip->label() || drawn == QString::number(count) || drawn.isEmpty())
                    << label << ": " << drawn.toStdString();
                EXPECT_LE(QFontMetrics(font).horizontalAdvance(drawn) + 14 + 2 * 10 +
                              (drawn.isEmpty() ? 0 : 6),
                          chip->width())
                    << label;
                // Where there is room, the whole label shows.
                if (width == column->maximumWidth() && pixels <= 13) {
                    EXPECT_EQ(drawn, chip->label()) << label;
                }
            }
        }
    }
}

TEST_F(EntryColumnViewTest, ThumbnailsLoadForRowsOnScreenOnly) {
    auto journal = addJournal();
    LocalMediaManager::shared().ensureDirectory();
    const auto entries = addDays(journal, 60);
    std::vector<std::shared_ptr<Attachment>> attachments;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QString name = QStringLiteral("photo%1.jpg").arg(i);
        QFile file(QDir(LocalMediaManager::shared().mediaDirectoryURL()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg(QColor::fromHsv(int(i * 6), 200, 200)));
        file.close();
        attachments.push_back(addAttachment(entries[i], name));
    }
    ThumbnailCache::shared().removeAllObjects();
    // The loader's wait goes by only when the test says: however slow the machine, the first
    // rows are scrolled away before it is over.
    ManualTimers timers;
    makeColumn(journal);
    ThumbnailLoader* loader = table()->thumbnails();
    // Scrolled to the end before the wait is over: the first rows ask for nothing.
    table()->scrollToBottom();
    QApplication::processEvents();
    timers.advance(ThumbnailLoader::waitMs);
    ASSERT_TRUE(
        waitUntil([&] { return ThumbnailCache::shared().object(attachments.back()->id()).has_value(); }));
    EXPECT_FALSE(ThumbnailCache::shared().object(attachments.front()->id()).has_value());
    EXPECT_LT(loader->proxyRequestCount(), 20);
    // The proxy it read from was made for it.
    EXPECT_TRUE(QFileInfo::exists(QDir(LocalMediaManager::shared().proxiesDirectoryURL())
                                      .filePath(QStringLiteral("photo59_proxy.jpeg"))));
}

// A row's picture shows in its thumbnail once decoded, inside the rounded corners.
TEST_F(EntryColumnViewTest, ARowShowsItsPictureOnceDecodedInsideRoundedCorners) {
    auto journal = addJournal();
    LocalMediaManager::shared().ensureDirectory();
    const auto entries = addDays(journal, 1);
    QFile file(QDir(LocalMediaManager::shared().mediaDirectoryURL()).filePath(QStringLiteral("red.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg(QColor(200, 30, 30)));
    file.close();
    auto attachment = addAttachment(entries.front(), QStringLiteral("red.jpg"));
    ThumbnailCache::shared().removeAllObjects();
    makeColumn(journal);
    int row = 0;
    while (row < tableModel()->rowCount() && tableModel()->isHeader(row))
        ++row;
    const QRect thumb = EntryListRowDelegate::thumbnailRect(rowRect(row));
    const auto pixel = [&](QPoint at) { return table()->viewport()->grab().toImage().pixelColor(at); };
    // Before the picture: the grey placeholder.
    EXPECT_LT(pixel(thumb.center()).red(), 250);
    EXPECT_GT(pixel(thumb.center()).red(), 200);
    ASSERT_TRUE(waitUntil([&] { return ThumbnailCache::shared().object(attachment->id()).has_value(); }));
    settle();
    const QColor centre = pixel(thumb.center());
    EXPECT_NEAR(centre.red(), 200, 12);
    EXPECT_NEAR(centre.green(), 30, 12);
    // The corner itself is outside the rounding: the row's background, not the picture.
    const QColor corner = pixel(thumb.topLeft());
    EXPECT_GT(corner.green(), 200);
}

TEST_F(EntryColumnViewTest, TheMapChipCountsThePlacesTheMapShows) {
    auto journal = addJournal();
    auto other = addJournal(QStringLiteral("Other"), 1);
    const auto entries = addDays(journal, 14);
    // Nine places, none with a place name (imported or synced entries carry only coordinates).
    for (int i = 0; i < 9; ++i) {
        entries[size_t(i)]->setLatitude(40.0 + i);
        entries[size_t(i)]->setLongitude(-3.0 - i);
    }
    // The same place to five decimals: one marker.
    entries[9]->setLatitude(40.000001);
    entries[9]->setLongitude(-3.000002);
    // No place on the map: half a coordinate, a name without coordinates, a trashed entry.
    entries[10]->setLatitude(12.0);
    entries[11]->setLocationName(QStringLiteral("Porto"));
    entries[12]->setLatitude(55.0);
    entries[12]->setLongitude(12.0);
    entries[12]->setTrashedDate(QDateTime::currentDateTime());
    auto elsewhere = addEntry(other, QStringLiteral("elsewhere"));
    elsewhere->setLatitude(1.0);
    elsewhere->setLongitude(1.0);
    makeColumn(journal);

    QTest::mouseClick(column->mapToggle(), Qt::LeftButton);
    ASSERT_EQ(nav.viewMode(), MainViewMode::map);
    ASSERT_TRUE(waitUntil([&] { return column->mapToggle()->label() == QStringLiteral("9 Locations"); }));
    // The map's own markers, read the same way.
    EXPECT_EQ(MapLocations::group(JournalMapQuery::fetchCoordinates(container, journal->id())).size(), 9);

    // A tenth place, saved and announced as the editor does, and the count follows; the search
    // and the tag filter leave it alone.
    entries[13]->setLatitude(-33.85678);
    entries[13]->setLongitude(151.2153);
    context().save();
    AppEvents::postJournalEntryUpdated(entries[13]);
    EXPECT_TRUE(waitUntil([&] { return column->mapToggle()->label() == QStringLiteral("10 Locations"); }));
    const int passes = column->state()->filterPassCount();
    column->searchField()->setText(QStringLiteral("nothing matches this"));
    ASSERT_TRUE(waitUntil([&] {
        return column->state()->filterPassCount() > passes && !column->state()->isFilterPassRunning();
    }));
    settle();
    EXPECT_EQ(column->mapToggle()->label(), QStringLiteral("10 Locations"));

    // Another journal: its own places.
    column->setActiveJournal(other);
    waitLoaded();
    EXPECT_TRUE(waitUntil([&] { return column->mapToggle()->label() == QStringLiteral("1 Locations"); }));
}

TEST_F(EntryColumnViewTest, TheChipRowKeepsItsHeightThroughTagChangesAndScrollsByWheel) {
    auto journal = addJournal();
    addDays(journal, 2);
    makeColumn(journal); // a fresh store: no tags, no strip
    ASSERT_FALSE(column->tagStrip()->isVisible());

    // The first tag of the store arrives (added in the editor): the strip shows whole chips.
    auto first = Tag::findOrCreate(context(), QStringLiteral("first"));
    column->setAllTags({first});
    settle();
    TagFilterBar* bar = column->tagFilterBar();
    ASSERT_TRUE(column->tagStrip()->isVisible());
    const int chipHeight = bar->chips().back()->sizeHint().height();
    EXPECT_GE(bar->height(), chipHeight);
    EXPECT_TRUE(bar->chips().back()->isVisible());
    EXPECT_GE(bar->chips().back()->height(), chipHeight);
    const int barHeight = bar->height();

    // Many more tags (a merge, a rename and a delete each hand over a new list), also while the
    // strip is hidden in another mode: the height stays.
    std::vector<std::shared_ptr<Tag>> tags{first};
    for (int i = 0; i < 14; ++i)
        tags.push_back(Tag::findOrCreate(context(), QStringLiteral("tag number %1").arg(i)));
    column->setAllTags(tags);
    settle();
    EXPECT_EQ(bar->height(), barHeight);
    column->state()->selectColumnMode(Column2ViewMode::calendar);
    tags.pop_back();
    column->setAllTags(tags);
    column->state()->selectColumnMode(Column2ViewMode::list);
    settle();
    EXPECT_EQ(bar->height(), barHeight);
    for (ChipButton* chip : bar->chips())
        EXPECT_EQ(chip->height(), chipHeight) << chip->label().toStdString();

    // The chips overflow the column; a plain wheel over a chip scrolls the row sideways.
    QScrollBar* sideways = bar->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    ASSERT_EQ(sideways->value(), 0);
    // A notch of a plain wheel over a chip (the chip passes it on to the row's viewport).
    ChipButton* over = bar->chips()[2];
    const auto wheel = [&](int angle) {
        const QPoint at = over->mapTo(bar->viewport(), over->rect().center());
        QWheelEvent event(QPointF(at), QPointF(bar->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar->viewport(), &event);
    };
    wheel(-120);
    EXPECT_GT(sideways->value(), 0);
    const int moved = sideways->value();
    wheel(120);
    EXPECT_LT(sideways->value(), moved);
    for (int i = 0; i < 40; ++i)
        wheel(-120);
    EXPECT_EQ(sideways->value(), sideways->maximum()); // the last chip comes into view
}

TEST_F(EntryColumnViewTest, ARowIsDrawnTheFirstTimeAsItIsEveryTimeAfter) {
    auto journal = addJournal();
    const QDateTime noon(QDate(2024, 6, 22), QTime(12, 0), Qt::UTC);
    addEntry(journal, QStringLiteral("Wide day"), QStringLiteral("A snippet"), noon);
    addEntry(journal, QStringLiteral("Narrow day"), QString(), noon.addDays(-11));
    makeColumn(journal);
    // A delegate that has drawn none of these rows, as for rows scrolled into view.
    EntryListRowDelegate fresh(tableModel(), nullptr);
    for (int row = 0; row < tableModel()->rowCount(); ++row) {
        if (!tableModel()->entryID(row))
            continue;
        const QImage first = drawnRow(fresh, row);
        EXPECT_EQ(first, drawnRow(fresh, row)) << tableRows().at(row).toStdString();
    }
}

// A new time zone moves every row to its local day: into its month's section, and with its
// weekday and day drawn anew, never those of the old zone kept from an earlier paint.
TEST_F(EntryColumnViewTest, ANewTimeZoneMovesEveryRowToItsNewDay) {
    std::optional<ScopedTimeZone> zone;
    zone.emplace("UTC");
    LocalDayWatch::instance().check();
    auto journal = addJournal();
    addEntry(journal, QStringLiteral("New Year"), QStringLiteral("x"),
             QDateTime(QDate(1970, 1, 1), QTime(3, 0), Qt::UTC));
    addEntry(journal, QStringLiteral("Sunday"), QStringLiteral("x"),
             QDateTime(QDate(1970, 1, 4), QTime(3, 0), Qt::UTC));
    makeColumn(journal);
    column->state()->setCalendarTimeZone(std::nullopt); // the system's, as in the program
    const QString january = DateStyle::monthAndYear(QDate(1970, 1, 1));
    const QString december = DateStyle::monthAndYear(QDate(1969, 12, 1));
    ASSERT_EQ(tableRows(), (QStringList{january, QStringLiteral("Sunday"), QStringLiteral("New Year")}));
    for (int row = 0; row < tableModel()->rowCount(); ++row)
        drawnRow(*table()->itemDelegate(), row); // as on screen: the rows' texts are made

    zone.reset();
    zone.emplace("America/New_York");
    LocalDayWatch::instance().check();
    // 31 December 1969 and Saturday 3 January 1970 there.
    ASSERT_TRUE(waitUntil([&] {
        return tableRows() ==
               QStringList{january, QStringLiteral("Sunday"), december, QStringLiteral("New Year")};
    })) << tableRows().join(QStringLiteral(" | ")).toStdString();
    // A delegate that has drawn none of these rows draws them as the new zone shows them.
    EntryListRowDelegate fresh(tableModel(), nullptr);
    for (int row = 0; row < tableModel()->rowCount(); ++row) {
        if (tableModel()->entryID(row)) {
            EXPECT_EQ(drawnRow(*table()->itemDelegate(), row), drawnRow(fresh, row))
                << tableRows().at(row).toStdString();
        }
    }
}

TEST_F(EntryColumnViewTest, ARowsLinesFollowOneAnotherSoItsTagsSitUnderItsOwnText) {
    auto journal = addJournal();
    const auto walks = Tag::findOrCreate(context(), QStringLiteral("walks"));
    const QDateTime noon(QDate(2024, 6, 20), QTime(12, 0), Qt::UTC);
    auto tagsOnly = addEntry(journal, QStringLiteral("Tags only"), QString(), noon);
    tagsOnly->addTag(walks);
    auto placeOnly = addEntry(journal, QStringLiteral("Place only"), QString(), noon.addDays(-1));
    placeOnly->setLocationName(QStringLiteral("Porto"));
    auto everything = addEntry(
        journal, QStringLiteral("Everything"),
        QStringLiteral("Wind from the west, gulls over the harbour. We walked the whole pier and back "
                       "again, then sat on the wall until the light went."),
        noon.addDays(-2));
    everything->setLocationName(QStringLiteral("Porto"));
    everything->setWeatherSummary(QStringLiteral("64°F, Partly Cloudy"));
    everything->addTag(walks);
    addEntry(journal, QStringLiteral("Next"), QString(), noon.addDays(-3));
    makeColumn(journal);
    auto* delegate = qobject_cast<EntryListRowDelegate*>(table()->itemDelegate());
    ASSERT_TRUE(delegate);
    const auto lines = [&](const std::shared_ptr<JournalEntry>& entry) {
        const int row = tableModel()->rowOf(entry->id());
        return std::pair(delegate->lineTops(tableModel()->rowModel(row), rowRect(row), table()->font()), row);
    };

    // Title and tags: the tags sit under the title, much nearer it than the next row's title.
    const auto [tagLines, tagRow] = lines(tagsOnly);
    ASSERT_TRUE(tagLines.tags);
    EXPECT_FALSE(tagLines.snippet);
    EXPECT_FALSE(tagLines.place);
    const qreal nextTitle =
        delegate->lineTops(tableModel()->rowModel(tagRow + 1), rowRect(tagRow + 1), table()->font()).title;
    EXPECT_LT(*tagLines.tags - tagLines.title, (nextTitle - *tagLines.tags) / 2);

    // A place without snippet follows the title at once too.
    const auto [placeLines, placeRow] = lines(placeOnly);
    ASSERT_TRUE(placeLines.place);
    EXPECT_EQ(*placeLines.place, *tagLines.tags - rowRect(tagRow).top() + rowRect(placeRow).top());

    // Every line shown: in order, and all inside the row.
    const auto [full, fullRow] = lines(everything);
    ASSERT_TRUE(full.snippet && full.place && full.tags);
    EXPECT_LT(full.title, *full.snippet);
    EXPECT_LT(*full.snippet, *full.place);
    EXPECT_LT(*full.place, *full.tags);
    EXPECT_LE(full.bottom, rowRect(fullRow).bottom() + 1);
    EXPECT_EQ(rowRect(fullRow).height(), EntryTableModel::entryHeight);
}
