/*
 * Runs the calendar as a user would, with clicks, context menus and a changing selection, and
 * checks what is selected, stored and shown. The fixture's entryOn() stores an entry and keeps its
 * row in rows, newest first; open() then saves, builds the calendar and hands it those rows. Large
 * sets of rows may be sorted on a worker, so settle() waits until the buckets match the rows. The
 * tests at the end need no calendar view: they check the date given to a new entry and the layout
 * of a day cell's badges.
 */
#include "entrylist/calendar/JournalCalendarView.h"
#include "entrylist/calendar/CalendarMonthGridView.h"
#include "entrylist/calendar/CalendarNewEntry.h"
#include "entrylist/calendar/DayCellDTOView.h"
#include "entrylist/calendar/DayEntriesPopoverView.h"
#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/DelayTimer.h"
#include "platform/EmptyStateView.h"
#include "platform/Popover.h"
#include "store/SqliteDatabase.h"
#include "support/ScopedTimeZone.h"
#include "window/WidgetTestHelpers.h"
#include "window/WindowTestSupport.h"

#include <QContextMenuEvent>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Without a time the result is noon, well away from midnight, so the day stays clear. The time is
// meant in the zone in force, so a test that sets a zone does so before calling this.
QDateTime local(int y, int m, int d, int h = 12, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::LocalTime);
}

EntryListDTORef rowOf(const std::shared_ptr<JournalEntry>& entry) {
    auto dto = std::make_shared<EntryListDTO>();
    dto->id = entry->persistentModelID();
    dto->uuid = entry->id();
    dto->title = entry->title();
    dto->creationDate = entry->creationDate();
    return dto;
}

// Holds one journal, its rows and the navigation state that the calendar and the test share: a
// click in the calendar shows up in nav, and a selection set in nav reaches the calendar.
class JournalCalendarViewTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // Weekday names, the popover's date and the menu's text are compared as US English text,
        // whatever language the machine runs in.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        journal = addJournal();
    }
    void TearDown() override {
        // The calendar goes before the store it was built on is torn down.
        calendar.reset();
        WidgetTestHelpers::closePopups();
        QLocale::setDefault(QLocale::system());
        StoreFixture::TearDown();
    }
    // The new row goes in front and the sort is stable, so of two entries with the same date the
    // one added last comes first.
    std::shared_ptr<JournalEntry> entryOn(const QDateTime& date,
                                          const QString& title = QStringLiteral("Entry")) {
        auto entry = addEntry(journal, title, QString(), date);
        rows.prepend(rowOf(entry));
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a->creationDate > b->creationDate; });
        return entry;
    }
    // Saves first, so the entries are in the store before the calendar is built. The calendar is
    // returned shown at a fixed size and with its sorting finished, ready to be clicked.
    JournalCalendarView& open() {
        context().save();
        calendar = std::make_unique<JournalCalendarView>(&nav, context());
        calendar->setActiveJournal(journal);
        calendar->setJournalColor(QColor(0, 122, 255));
        calendar->resize(420, 700);
        calendar->show();
        calendar->setDtos(rows);
        settle();
        return *calendar;
    }
    // Once the sorting is current, pending events are run too, so that work it queued for the
    // widgets is done before a test looks at them.
    void settle() {
        EXPECT_TRUE(waitUntil([&] { return calendar->isBucketingCurrent(); }));
        QApplication::processEvents();
    }
    // The month is scrolled into view before the cell's rectangle is asked for, as the click lands
    // at that place in the viewport. A day without a cell ends this helper with a failure but not
    // the test that called it: ASSERT returns from its own function only.
    void clickDay(const QDate& day, Qt::MouseButton button = Qt::LeftButton) {
        CalendarMonthGridView* grid = calendar->grid();
        grid->scrollToMonth(QDate(day.year(), day.month(), 1));
        const auto rect = grid->cellRect(day);
        ASSERT_TRUE(rect.has_value());
        QTest::mouseClick(grid->viewport(), button, {}, rect->center());
    }
    void openContextMenu(const QDate& day) {
        CalendarMonthGridView* grid = calendar->grid();
        grid->scrollToMonth(QDate(day.year(), day.month(), 1));
        const QPoint at = grid->cellRect(day)->center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
    }
    // Gives null when no entry has this UUID, so a test can tell an entry that can be fetched from
    // one that was merely announced.
    std::shared_ptr<JournalEntry> storedEntry(const QUuid& id) {
        const auto found =
            context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
        return found.empty() ? nullptr : found.front();
    }

    std::shared_ptr<Journal> journal;
    EntryListRows rows;
    NavigationState nav;
    std::unique_ptr<JournalCalendarView> calendar;
};

} // namespace

TEST_F(JournalCalendarViewTest, WithoutRowsShowsTheWeekdaysAndNoCalendarEntries) {
    open();
    EXPECT_EQ(JournalCalendarView::daysOfWeek(),
              (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    auto* empty = calendar->findChild<EmptyStateView*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title(), QStringLiteral("No Calendar Entries"));
    EXPECT_FALSE(calendar->grid()->isVisible());
}

TEST_F(JournalCalendarViewTest, AClickOnADayWithOneEntrySelectsIt) {
    auto entry = entryOn(local(2024, 3, 5, 9));
    open();
    EXPECT_FALSE(calendar->grid()->isHidden());
    // The empty day is clicked first, while nothing is selected, so that anything it selected or
    // opened would show.
    clickDay(QDate(2024, 3, 6)); // nothing that day
    EXPECT_FALSE(nav.selectedEntryID());
    EXPECT_EQ(calendar->openPopover(), nullptr);
    clickDay(QDate(2024, 3, 5));
    EXPECT_EQ(nav.selectedEntryID(), entry->id());
    EXPECT_EQ(calendar->openPopover(), nullptr);
}

TEST_F(JournalCalendarViewTest, AClickOnADayWithSeveralEntriesListsThemNewestFirst) {
    const QDate day(2024, 3, 5);
    // Keeps the order in which the hours are added, 8, 12, 9, 18, 15, while the popover runs 18,
    // 15, 12, 9, 8. So entries[2], of 09:00, is the fourth row, and row 1, of 15:00, is
    // entries[4].
    QList<std::shared_ptr<JournalEntry>> entries;
    // An empty title shows as "Untitled Entry"; a title of blanks as it is.
    for (int hour : {8, 12, 9, 18, 15})
        entries << entryOn(local(2024, 3, 5, hour), hour == 12   ? QString()
                                                    : hour == 15 ? QStringLiteral("   ")
                                                                 : QStringLiteral("At %1").arg(hour));
    nav.setSelectedEntryID(entries[2]->id()); // 09:00
    open();

    clickDay(day);
    DayEntriesPopoverView* popover = calendar->openPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->headerDateText(), QStringLiteral("Tuesday, March 5, 2024"));
    EXPECT_EQ(popover->headerCountText(), QStringLiteral("5 Entries"));
    QStringList titles;
    QList<bool> selected;
    for (DayEntryPopoverRow* row : popover->rowButtons()) {
        titles << row->displayTitle();
        selected << row->isSelectedEntry();
    }
    EXPECT_EQ(titles, (QStringList{"At 18", "   ", "Untitled Entry", "At 9", "At 8"}));
    EXPECT_EQ(selected, (QList<bool>{false, false, false, true, false}));

    // Choosing a row selects its entry and closes the popover.
    QTest::mouseClick(popover->rowButtons().at(1), Qt::LeftButton);
    EXPECT_EQ(nav.selectedEntryID(), entries[4]->id());
    EXPECT_TRUE(waitUntil([&] { return calendar->openPopover() == nullptr; }));
}

TEST_F(JournalCalendarViewTest, NewEntryOnThisDateClosesThePopoverBeforeCreating) {
    ScopedTimeZone zone("Europe/Berlin");
    // The new entry takes its time of day from this clock and its day from the popover. 14:07:33
    // in June is 12:07:33 UTC, but on 5 March, in winter time, it is 13:07:33 UTC: the wall clock
    // time is what is kept.
    ManualClock clock(local(2024, 6, 1, 14, 7, 33));
    entryOn(local(2024, 3, 5, 8));
    entryOn(local(2024, 3, 5, 9));
    open();
    clickDay(QDate(2024, 3, 5));
    ASSERT_NE(calendar->openPopover(), nullptr);

    // Starts as true, so the check below passes only if the recorder ran and found the popover
    // closed.
    bool popoverOpenAtPost = true;
    std::shared_ptr<JournalEntry> announced;
    // The callback runs while the new entry is being announced, the moment at which the order of
    // closing and creating can be seen.
    WidgetTestHelpers::PostRecorder posts([&](const std::shared_ptr<JournalEntry>& entry) {
        popoverOpenAtPost = calendar->openPopover() != nullptr;
        announced = entry;
    });
    QTest::mouseClick(calendar->openPopover()->newEntryButton(), Qt::LeftButton);

    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_FALSE(popoverOpenAtPost);
    ASSERT_TRUE(announced);
    EXPECT_EQ(nav.selectedEntryID(), announced->id());
    auto stored = storedEntry(announced->id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->creationDate(), local(2024, 3, 5, 14, 7, 33));
    EXPECT_EQ(stored->journal(), journal);
}

TEST_F(JournalCalendarViewTest, ContextMenuCreatesAnEntryOnAnyDay) {
    // One second before midnight: rounding up or a small shift forward would move the entry to 21
    // March.
    ManualClock clock(local(2024, 6, 1, 23, 59, 59));
    // This entry gives March 2024 a place in the grid, so that the empty 20 March has a cell to
    // open the menu on.
    entryOn(local(2024, 3, 5, 8));
    open();
    openContextMenu(QDate(2024, 3, 20)); // a day without entries
    EXPECT_EQ(WidgetTestHelpers::menuTexts(), QStringList{"New Entry on Mar 20, 2024"});
    QAction* action = WidgetTestHelpers::menuAction(QStringLiteral("New Entry on Mar 20, 2024"));
    ASSERT_NE(action, nullptr);
    std::vector<std::shared_ptr<JournalEntry>> placeAndWeather;
    // The starter is set with the menu already open, so the action has to use the one in place
    // when it is triggered. Here it only notes the entry it is given.
    calendar->setPlaceAndWeatherStarter(
        [&](const std::shared_ptr<JournalEntry>& entry, ModelContext&) { placeAndWeather.push_back(entry); });
    action->trigger();
    WidgetTestHelpers::closePopups();

    ASSERT_TRUE(nav.selectedEntryID());
    auto stored = storedEntry(*nav.selectedEntryID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->creationDate(), local(2024, 3, 20, 23, 59, 59));
    EXPECT_TRUE(stored->title().isEmpty());
    EXPECT_TRUE(stored->bodyText().isEmpty());
    EXPECT_FALSE(stored->modifiedDate());
    ASSERT_EQ(placeAndWeather.size(), 1u);
    EXPECT_EQ(placeAndWeather.front()->id(), stored->id());
}

// A new entry the store refuses (a full disk, a read-only folder) is said to have failed over the
// window and taken back: nothing is selected, announced or left to be stored later.
TEST_F(JournalCalendarViewTest, ANewEntryTheStoreRefusesIsSaidAndTakenBack) {
    entryOn(local(2024, 3, 5, 8));
    open();
    WidgetTestHelpers::PostRecorder posts;
    // SQLite now refuses changes to the data on this connection while reads still work, so the
    // menu opens as usual and only the save fails. This comes after open(), which has to save the
    // first entry.
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
    openContextMenu(QDate(2024, 3, 20));
    QAction* action = WidgetTestHelpers::menuAction(QStringLiteral("New Entry on Mar 20, 2024"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    WidgetTestHelpers::closePopups();
    auto* alert = calendar->window()->findChild<QMessageBox*>(QStringLiteral("saveFailureAlert"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("The new entry could not be saved: ")))
        << alert->text().toStdString();
    delete alert;
    EXPECT_FALSE(nav.selectedEntryID());
    EXPECT_TRUE(posts.posts.empty());
    // With nothing pending in the context, a later save cannot bring the refused entry back.
    EXPECT_FALSE(context().hasChanges());
    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
}

TEST_F(JournalCalendarViewTest, SelectionScrollsToItsMonthAndTheTriggerBackToTheTop) {
    // One entry in each month of 2023 makes the grid long enough to scroll. The rows run newest
    // first, so the last one is January's.
    for (int month = 1; month <= 12; ++month)
        entryOn(local(2023, month, 10));
    auto january = rows.back();
    open();
    // Gives the trigger a known value; the change from 0 to 1 at the end is what asks for the
    // scroll.
    calendar->setScrollToTopTrigger(0);
    QScrollBar* scroll = calendar->grid()->verticalScrollBar();
    ASSERT_EQ(scroll->value(), 0);

    // From here the delay runs on test time: it passes only through advance(), so the pause can be
    // checked to the millisecond.
    ManualTimers timers;
    constexpr int pause = JournalCalendarView::selectionScrollDelayMs;
    nav.setSelectedEntryID(january->uuid);
    timers.advance(pause - 1);
    EXPECT_EQ(scroll->value(), 0); // not at once
    timers.advance(1);
    // January is the last month, so its offset may lie further down than the bar can go. An offset
    // of 5000 with a maximum of 4600, say, leaves the bar at 4600.
    const int januaryOffset = *calendar->grid()->monthOffset(QDate(2023, 1, 1));
    EXPECT_EQ(scroll->value(), std::min(januaryOffset, scroll->maximum()));

    // An entry that is not shown, or no selection, does not scroll.
    scroll->setValue(100);
    nav.setSelectedEntryID(QUuid::createUuid());
    nav.setSelectedEntryID(std::nullopt);
    // Ten times the pause gives a scroll that was still waiting the time to happen.
    timers.advance(10 * pause);
    EXPECT_EQ(scroll->value(), 100);

    calendar->setScrollToTopTrigger(1);
    EXPECT_TRUE(waitUntil([&] { return scroll->value() == 0; }));
}

TEST_F(JournalCalendarViewTest, AnOlderSortingNeverReplacesANewerOne) {
    // Enough rows to keep a worker busy. They are seven hours apart, so the last lies 19,999 * 7 =
    // 139,993 hours after the first, in December 2015, and no row shares a month with the one of
    // 2024 below.
    for (int i = 0; i < 20000; ++i) {
        auto dto = std::make_shared<EntryListDTO>();
        dto->uuid = QUuid::createUuid();
        dto->creationDate = local(2000, 1, 1).addSecs(qint64(i) * 3600 * 7);
        rows.append(dto);
    }
    open();
    // Taken before the row of 2024 goes into rows, so it holds the old rows alone. The sort in
    // entryOn() then puts the new row in front, where one picks it up.
    const EntryListRows many = rows;
    const auto only = entryOn(local(2024, 3, 5));
    const EntryListRows one{rows.front()};
    calendar->setDtos(many);
    calendar->setDtos(one);
    settle();
    // A sorting of the older rows may still be running when settle() returns. Waiting for the pool
    // and then running the events delivers its late result, which gives it the chance to overwrite
    // the newer one.
    BackgroundWork::pool()->waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(calendar->buckets().monthsToDisplay, QList<QDate>{QDate(2024, 3, 1)});
    (void)only;
}

// New rows of the journal shown (a sync's) are in the calendar in the turn they are handed in,
// as the list and the sidebar show them, in the days a sorting afresh gives; rows of another
// journal, and a new calendar's first rows past a few, are sorted on a worker and shown whole
// once sorted.
TEST_F(JournalCalendarViewTest, ASyncsNewRowsAreInTheCalendarInTheTurnTheyArrive) {
    // Newest first, back from noon on 1 June 2025 in steps of seven hours: about 210,000 hours,
    // into 2001.
    for (int i = 0; i < 30000; ++i) {
        auto dto = std::make_shared<EntryListDTO>();
        dto->uuid = QUuid::createUuid();
        dto->creationDate = local(2025, 6, 1).addSecs(-qint64(i) * 3600 * 7);
        rows.append(dto);
    }
    open();
    QSignalSpy changed(calendar.get(), &JournalCalendarView::bucketsChanged);
    // The three newest rows go and 20,000 others come in, so the update has both to remove and to
    // add. The result has 29,997 + 20,000 = 49,997 rows.
    EntryListRows synced = rows.mid(3);
    for (int i = 0; i < 20000; ++i) {
        auto dto = std::make_shared<EntryListDTO>();
        dto->uuid = QUuid::createUuid();
        dto->creationDate = local(2025, 6, 2).addSecs(-qint64(i) * 3600 * 3);
        synced.append(dto);
    }
    // Where the two sets overlap, they share an instant every 21 hours, and the stable sort keeps
    // the row that was there before in front. Comparing each day's rows below therefore checks the
    // order of equal dates too.
    std::stable_sort(synced.begin(), synced.end(),
                     [](const auto& a, const auto& b) { return a->creationDate > b->creationDate; });
    calendar->setDtos(synced);
    // No events have run since setDtos(), so a count of one means that the change was made within
    // the call, and in one step.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(calendar->isBucketingCurrent());
    const CalendarDayBuckets afresh = CalendarDayBuckets::bucketEntriesByDay(synced, QDate(2025, 6, 1));
    EXPECT_EQ(calendar->buckets().monthsToDisplay, afresh.monthsToDisplay);
    // The sizes are compared first, as the loop uses one index for both lists.
    ASSERT_EQ(calendar->buckets().dtosByDay.size(), afresh.dtosByDay.size());
    for (qsizetype d = 0; d < afresh.dtosByDay.size(); ++d) {
        ASSERT_EQ(calendar->buckets().dtosByDay[d].day, afresh.dtosByDay[d].day);
        ASSERT_EQ(calendar->buckets().dtosByDay[d].rows, afresh.dtosByDay[d].rows);
    }

    // A calendar's first rows: a few are in it in the turn they are handed in (a sync's into an
    // empty journal); more are sorted on a worker, as they are when it opens on a large journal.
    JournalCalendarView fewFirst(&nav, context());
    fewFirst.setDtos(synced.mid(0, JournalCalendarView::newRowsLimit));
    EXPECT_TRUE(fewFirst.isBucketingCurrent());
    JournalCalendarView manyFirst(&nav, context());
    manyFirst.setDtos(synced);
    EXPECT_FALSE(manyFirst.isBucketingCurrent());

    // Another journal's rows, every one new: sorted on a worker, the sorting shown whole.
    EntryListRows other;
    // One row more than the limit, and none in common with the rows shown.
    for (int i = 0; i < JournalCalendarView::followLimit + 1; ++i) {
        auto dto = std::make_shared<EntryListDTO>();
        dto->uuid = QUuid::createUuid();
        dto->creationDate = local(2020, 1, 1).addSecs(-qint64(i) * 3600);
        other.append(dto);
    }
    calendar->setDtos(other);
    EXPECT_FALSE(calendar->isBucketingCurrent());
    settle();
    EXPECT_EQ(calendar->buckets().monthsToDisplay.front(), QDate(2020, 1, 1));
    EXPECT_EQ(calendar->buckets().rowsOn(QDate(2020, 1, 1)).size(), 13); // 12:00 back to midnight
}

TEST(CalendarNewEntryTest, CreationDateKeepsTheTimeOfDayAcrossClockChanges) {
    ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        QDate day;
        QDateTime now;
        QDateTime expected;
    };
    const Case cases[] = {
        {{2024, 3, 5}, local(2024, 6, 1, 14, 7, 33), local(2024, 3, 5, 14, 7, 33)},
        {{2030, 1, 2}, local(2024, 6, 1, 23, 59, 59), local(2030, 1, 2, 23, 59, 59)},
        // 02:30 does not exist on 31 March 2024: the first instant after the gap, 03:00.
        {{2024, 3, 31},
         local(2024, 1, 10, 2, 30),
         QDateTime::fromString("2024-03-31T01:00:00Z", Qt::ISODate)},
        // 02:30 happens twice on 27 October 2024: the earlier one, still in summer time.
        {{2024, 10, 27},
         local(2024, 1, 10, 2, 30),
         QDateTime::fromString("2024-10-27T00:30:00Z", Qt::ISODate)},
    };
    for (const Case& c : cases) {
        const QDateTime created = CalendarNewEntry::creationDate(c.day, c.now);
        // Instants are compared, as wall clock times would not do: both 02:30s of 27 October read
        // the same, but one is 00:30 UTC and the other 01:30 UTC.
        EXPECT_EQ(created.toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch())
            << c.day.toString(Qt::ISODate).toStdString() << " got "
            << created.toString(Qt::ISODate).toStdString();
    }
}

// An entry made on the first or last day the program keeps stays within the years 0001 to 9999
// in UTC, and on that day: the phone's and the program's own readers take every date it keeps.
TEST(CalendarNewEntryTest, CreationDateStaysWithinTheYearsTheProgramKeeps) {
    struct Case {
        const char* zone;
        QDate day;
        QTime now;
        qint64 expected;
    };
    // New York is five hours behind UTC in winter: 23:15 there on the last day is already 04:15 of
    // the next year, so it is cut back to the last millisecond, 18:59:59.999 there, while 18:15
    // fits and stays. Tokyo is ahead: 00:03 on the first day is still the day before in UTC, so it
    // moves forward to midnight UTC, which is morning in Tokyo.
    const Case cases[] = {
        {"America/New_York", {9999, 12, 31}, {23, 15}, 253402300799999}, // 9999-12-31T23:59:59.999Z
        {"America/New_York", {9999, 12, 31}, {18, 15}, 253402298100000}, // 9999-12-31T23:15:00Z
        {"Asia/Tokyo", {1, 1, 1}, {0, 3}, -62135596800000},              // 0001-01-01T00:00:00Z
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        const QDateTime now(QDate(2024, 6, 1), c.now, Qt::LocalTime);
        const QDateTime created = CalendarNewEntry::creationDate(c.day, now);
        EXPECT_EQ(created.toMSecsSinceEpoch(), c.expected) << c.zone;
        // The result may be held in UTC, so it is turned into local time before its day is read.
        EXPECT_EQ(created.toLocalTime().date(), c.day) << c.zone;
    }
}

// A day's badges never cover one another, however narrow the cell and whatever it shows.
TEST(DayCellBadgesTest, NoTwoBadgesOverlap) {
    // The further badge counts the entries beyond the first: 3 entries give "+2", 13 give "+12".
    // furtherBesideNumber is looked at only when there is such a badge, so it has no effect in the
    // row with one entry.
    struct Case {
        double width;
        int day;
        int entries;
        const char* pictureKind; // the thumbnail row's kind; none without a picture
        bool furtherBesideNumber;
        bool pictureBadgeShown;
    };
    const Case cases[] = {
        {120, 5, 3, "photo", true, false},   // wide: "+2" beside the number; a photo has no badge
        {120, 25, 13, "video", true, true},  // wide enough for "25" and "+12"
        {47, 5, 3, "photo", true, false},    // the default column
        {47, 25, 13, "photo", false, false}, // "25" and "+12" do not fit beside each other
        {47, 28, 12, "video", false, false}, // the count takes the bottom row from the video badge
        {47, 28, 12, nullptr, false, false}, {47, 28, 1, "gif", false, true}, // one entry: no count
        {41, 31, 120, "gif", false, false},                                   // the narrowest column
    };
    for (const Case& c : cases) {
        EntryListRows rows;
        for (int i = 0; i < c.entries; ++i) {
            auto dto = std::make_shared<EntryListDTO>();
            dto->uuid = QUuid::createUuid();
            dto->creationDate = QDateTime(QDate(2024, 3, c.day), QTime(9, 0));
            if (i == 0 && c.pictureKind) {
                dto->attachmentID = QUuid::createUuid();
                dto->attachmentTypeRaw = QString::fromLatin1(c.pictureKind);
                dto->attachmentFilename = QStringLiteral("picture.jpg");
            }
            rows << dto;
        }
        const DayCellDTOView cell(QDate(2024, 3, c.day), rows, QColor(Qt::blue), std::nullopt,
                                  QDate(2020, 1, 1));
        // The cell does not start at the origin, so a layout that left out its offset would fall
        // outside the rectangle.
        const QRectF rect(10, 20, c.width, c.width / DayCellDTOView::aspectRatio);
        const auto badges = cell.badgeLayout(rect);
        const std::string name = std::to_string(int(c.width)) + " wide, day " + std::to_string(c.day) + ", " +
                                 std::to_string(c.entries) + " entries";
        EXPECT_TRUE(rect.contains(badges.number)) << name;
        EXPECT_EQ(badges.further.has_value(), c.entries >= 2) << name;
        EXPECT_EQ(badges.thumbnailBadge.has_value(), c.pictureBadgeShown) << name;
        if (badges.further) {
            EXPECT_FALSE(badges.further->intersects(badges.number)) << name;
            EXPECT_TRUE(rect.contains(*badges.further)) << name;
            // A count in the upper half sits beside the day number; one in the lower half has
            // moved to the bottom row, where it takes the room of the picture's badge.
            EXPECT_EQ(badges.further->center().y() < rect.center().y(), c.furtherBesideNumber) << name;
        }
        if (badges.thumbnailBadge) {
            EXPECT_FALSE(badges.thumbnailBadge->intersects(badges.number)) << name;
            EXPECT_FALSE(badges.further && badges.thumbnailBadge->intersects(*badges.further)) << name;
        }
    }
}
