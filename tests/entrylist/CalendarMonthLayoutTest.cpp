#include "entrylist/calendar/CalendarMonthLayout.h"
#include "entrylist/calendar/CalendarDayBuckets.h"
#include "platform/LocalDays.h"
#include "support/ScopedTimeZone.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

EntryListDTORef row(const QDateTime& creationDate, const QString& title = QString()) {
    auto dto = std::make_shared<EntryListDTO>();
    dto->uuid = QUuid::createUuid();
    dto->title = title;
    dto->creationDate = creationDate;
    return dto;
}

QDateTime local(int y, int m, int d, int h = 12, int mi = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, mi), Qt::LocalTime);
}

} // namespace

TEST(CalendarMonthLayoutTest, MonthGridStartsOnSundayWithBlanksAndEndsOnTheLastDay) {
    struct Case {
        QDate month;
        int blanks;
        int cells;
    };
    const Case cases[] = {
        {{2024, 9, 1}, 0, 30},  // starts on a Sunday
        {{2024, 6, 15}, 6, 36}, // starts on a Saturday
        {{2025, 3, 1}, 6, 37},  // 31 days from a Saturday: six rows, the last with two cells
        {{2024, 2, 10}, 4, 33}, // leap February: 29 days from a Thursday
        {{2023, 2, 1}, 3, 31},  // 28 days from a Wednesday
    };
    for (const Case& c : cases) {
        const auto cells = CalendarMonthLayout::monthGrid(c.month);
        ASSERT_EQ(cells.size(), c.cells) << c.month.toString(Qt::ISODate).toStdString();
        for (int i = 0; i < c.blanks; ++i)
            EXPECT_FALSE(cells.at(i).has_value());
        ASSERT_TRUE(cells.at(c.blanks).has_value());
        EXPECT_EQ(*cells.at(c.blanks), QDate(c.month.year(), c.month.month(), 1));
        EXPECT_EQ(*cells.back(), QDate(c.month.year(), c.month.month(), c.month.daysInMonth()));
    }
    EXPECT_TRUE(CalendarMonthLayout::monthGrid(QDate()).isEmpty());
}

TEST(CalendarMonthLayoutTest, MonthIDHasNoLeadingZeros) {
    EXPECT_EQ(CalendarMonthLayout::monthID(QDate(2024, 3, 17)), QStringLiteral("2024-3"));
    EXPECT_EQ(CalendarMonthLayout::monthID(QDate(2023, 12, 1)), QStringLiteral("2023-12"));
}

TEST(CalendarMonthLayoutTest, BucketsByLocalDayAndListsOnlyMonthsWithRowsNewestFirst) {
    ScopedTimeZone zone("Europe/Berlin");
    const auto lateJanuary = row(local(2024, 1, 20, 9), QStringLiteral("later"));
    const auto earlyJanuary = row(local(2024, 1, 20, 8), QStringLiteral("earlier"));
    const auto beforeMidnight = row(local(2023, 11, 30, 23, 59));
    // 00:10 local is 23:10 UTC of the day before: still 1 December here.
    const auto afterMidnight = row(local(2023, 12, 1, 0, 10));
    const auto november = row(local(2023, 11, 2));
    const EntryListRows rows{lateJanuary, earlyJanuary, afterMidnight, beforeMidnight, november};

    const auto buckets = CalendarDayBuckets::bucketEntriesByDay(rows, QDate(2024, 6, 1));

    EXPECT_EQ(buckets.monthsToDisplay, (QList<QDate>{{2024, 1, 1}, {2023, 12, 1}, {2023, 11, 1}}));
    EXPECT_EQ(buckets.rowsOn(QDate(2024, 1, 20)), (EntryListRows{lateJanuary, earlyJanuary}));
    EXPECT_EQ(buckets.rowsOn(QDate(2023, 12, 1)), EntryListRows{afterMidnight});
    EXPECT_EQ(buckets.rowsOn(QDate(2023, 11, 30)), EntryListRows{beforeMidnight});
    EXPECT_TRUE(buckets.rowsOn(QDate(2024, 1, 21)).isEmpty());

    // Rows out of order still land in their days, each day keeping the order given.
    const auto shuffled = CalendarDayBuckets::bucketEntriesByDay(
        {november, lateJanuary, afterMidnight, earlyJanuary}, QDate(2024, 6, 1));
    EXPECT_EQ(shuffled.rowsOn(QDate(2024, 1, 20)), (EntryListRows{lateJanuary, earlyJanuary}));
    EXPECT_EQ(shuffled.monthsToDisplay, (QList<QDate>{{2024, 1, 1}, {2023, 12, 1}, {2023, 11, 1}}));

    // Only January 2024 and November 2023: December between them is not listed.
    const auto gap = CalendarDayBuckets::bucketEntriesByDay({lateJanuary, november}, QDate(2024, 6, 1));
    EXPECT_EQ(gap.monthsToDisplay, (QList<QDate>{{2024, 1, 1}, {2023, 11, 1}}));

    const auto none = CalendarDayBuckets::bucketEntriesByDay({}, QDate(2024, 6, 17));
    EXPECT_TRUE(none.dtosByDay.isEmpty());
    EXPECT_EQ(none.monthsToDisplay, QList<QDate>{QDate(2024, 6, 1)});
}

TEST(CalendarMonthLayoutTest, SelectedMonthIsTheMonthOfTheFirstShownRowWithTheId) {
    const auto march = row(local(2024, 3, 5));
    const auto december = row(local(2023, 12, 24));
    const EntryListRows rows{march, december};
    EXPECT_EQ(CalendarMonthLayout::selectedMonthID(rows, december->uuid), QStringLiteral("2023-12"));
    EXPECT_EQ(CalendarMonthLayout::selectedMonthID(rows, march->uuid), QStringLiteral("2024-3"));
    EXPECT_FALSE(CalendarMonthLayout::selectedMonthID(rows, QUuid::createUuid()));
    EXPECT_FALSE(CalendarMonthLayout::selectedMonthID(rows, std::nullopt));
}

// A change of the rows is sorted into days from the days of the rows before it, looking up only
// the rows new to the list: the days, and the buckets made of them, are those a sorting afresh
// gives, whatever the change.
TEST(CalendarMonthLayoutTest, DaysFollowedFromTheRowsBeforeAreThoseOfASortingAfresh) {
    ScopedTimeZone zone("America/New_York");
    EntryListRows before;
    // Three a day around the autumn change, some just either side of midnight.
    for (int i = 0; i < 60; ++i)
        before.append(
            row(QDateTime(QDate(2026, 11, 12), QTime(23, 50), Qt::UTC).addSecs(-qint64(i) * 8 * 3600)));
    const auto edited = [](const EntryListDTORef& old, qint64 movedBy = 0) {
        auto copy = std::make_shared<EntryListDTO>(*old);
        copy->creationDate = old->creationDate.addSecs(movedBy);
        return EntryListDTORef(copy);
    };
    const auto newestFirst = [](EntryListRows rows) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a->creationDate > b->creationDate; });
        return rows;
    };
    EntryListRows synced;
    for (int i = 0; i < 25; ++i)
        synced.append(row(before.front()->creationDate.addSecs(90 - qint64(i) * 5 * 3600)));
    EntryListRows editedInPlace = before;
    editedInPlace[7] = edited(before[7]);
    EntryListRows movedThreeHours = before;
    movedThreeHours[10] = edited(before[10], 3 * 3600);
    movedThreeHours = newestFirst(movedThreeHours);
    EntryListRows reversed = before;
    std::reverse(reversed.begin(), reversed.end());
    EntryListRows withNull = before;
    withNull.insert(5, EntryListDTORef());

    struct Case {
        const char* name;
        EntryListRows after;
        qsizetype lookUps; // rows new to the list
        bool keepsNone;    // no row of `before` stays: a new set of rows
    };
    const Case cases[] = {
        {"unchanged", before, 0, false},
        {"a sync's new rows among the old", newestFirst(before + synced), 25, false},
        {"rows gone", before.mid(0, 20) + before.mid(30), 0, false},
        {"one row edited in place", editedInPlace, 1, false},
        {"one row moved by three hours", movedThreeHours, 1, false},
        {"in another order", reversed, 59, false},
        {"with a null row", withNull, 1, false},
        {"no rows", {}, 0, true},
        {"all new", synced, 25, true},
    };
    for (const Case& c : cases) {
        LocalDays localDays;
        const QList<QDate> beforeDays = CalendarDayBuckets::daysOf(before, localDays);
        const QList<QDate> fresh = CalendarDayBuckets::daysOf(c.after, localDays);
        const auto followed =
            CalendarDayBuckets::followDays(before, beforeDays, c.after, localDays, c.lookUps, c.lookUps);
        ASSERT_TRUE(followed.has_value()) << c.name;
        EXPECT_EQ(*followed, fresh) << c.name;
        const CalendarDayBuckets made = CalendarDayBuckets::ofDays(c.after, *followed, QDate(2026, 11, 12));
        const CalendarDayBuckets afresh =
            CalendarDayBuckets::bucketEntriesByDay(c.after, QDate(2026, 11, 12));
        EXPECT_EQ(made.monthsToDisplay, afresh.monthsToDisplay) << c.name;
        ASSERT_EQ(made.dtosByDay.size(), afresh.dtosByDay.size()) << c.name;
        for (qsizetype d = 0; d < made.dtosByDay.size(); ++d) {
            EXPECT_EQ(made.dtosByDay[d].day, afresh.dtosByDay[d].day) << c.name;
            EXPECT_EQ(made.dtosByDay[d].rows, afresh.dtosByDay[d].rows) << c.name;
        }
        // One look-up fewer than the change needs: it is left to a sorting afresh. So is a new set
        // of rows that needs one more look-up than new sets may have; a change of the rows is not.
        if (c.lookUps > 0) {
            EXPECT_FALSE(CalendarDayBuckets::followDays(before, beforeDays, c.after, localDays, c.lookUps - 1,
                                                        c.lookUps))
                << c.name;
            EXPECT_EQ(CalendarDayBuckets::followDays(before, beforeDays, c.after, localDays, c.lookUps,
                                                     c.lookUps - 1)
                          .has_value(),
                      !c.keepsNone)
                << c.name;
        }
    }
}
