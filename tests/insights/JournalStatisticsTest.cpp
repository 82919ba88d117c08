/*
 * Checks the journal's figures: streaks, totals, top tags, the date range and tag scales, along
 * with the flow layout that places the tag pills. Most tests hand small fixed inputs to a function
 * and compare with results worked out by hand. The tally tests work differently: they change a
 * list of rows step by step, let patchTally() follow each change, and compare with a count made
 * from nothing. That makes the fresh count the measure for the quick path, so both have to treat
 * odd rows alike. Days depend on the time zone and month names on the locale, which is why tests
 * that rely on them set them.
 */
#include "insights/JournalStatistics.h"
#include "insights/FlowLayout.h"
#include "support/ScopedTimeZone.h"

#include <QLocale>
#include <QTimeZone>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace JournalStatistics;

namespace {

// A date just after New Year, so small offsets already cross into the year before: -1 is 1 January
// and -2 is 31 December.
const QDate today(2024, 1, 2);
const QDateTime now(today, QTime(10, 0));

// Places each entry at noon, two hours after `now` for offset 0. That entry must still count as
// today's, so streaks go by calendar day and not by whether the moment has passed.
std::vector<EntrySnapshot> onDays(const std::vector<int>& offsets) {
    std::vector<EntrySnapshot> entries;
    for (int offset : offsets)
        entries.push_back({QDateTime(today.addDays(offset), QTime(12, 0)), 0, 0, {}});
    return entries;
}

EntryListDTORef row(const QDateTime& date) {
    auto dto = std::make_shared<EntryListDTO>();
    dto->creationDate = date;
    return dto;
}

} // namespace

TEST(JournalStatisticsTest, Streaks) {
    struct Case {
        const char* name;
        std::vector<int> days;
        qint64 current;
        qint64 longest;
    };
    // A current streak may end today or yesterday: {-1, -2} still gives 2, while {-2} alone has
    // lapsed and gives 0. Several entries on one day count as one day. Days after today can
    // lengthen the longest run but not the current one, as {0, 2, 3, 4} shows with 1 and 3.
    const Case cases[] = {
        {"no rows", {}, 0, 0},
        {"one entry today", {0}, 1, 1},
        {"yesterday and the day before", {-1, -2}, 2, 2},
        {"only the day before yesterday", {-2}, 0, 1},
        {"three entries on one day", {-1, -1, -1}, 1, 1},
        {"days 1, 2, 3 and 5, 6", {-30, -29, -28, -26, -25}, 0, 3},
        {"across the new year (31 December, 1 January)", {-3, -2, -1, 0}, 4, 4},
        {"future days make up the longest run only", {0, 2, 3, 4}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Figures figures = calculateStats(onDays(c.days), now);
        EXPECT_EQ(figures.currentStreak, c.current);
        EXPECT_EQ(figures.longestStreak, c.longest);
        EXPECT_GE(figures.longestStreak, figures.currentStreak);
    }
}

TEST(JournalStatisticsTest, TotalsAndTopTags) {
    std::vector<EntrySnapshot> entries{
        {QDateTime(today, QTime(9, 0)), 5, 1, {"b", "b", "a"}}, // a name twice in one row counts twice
        {QDateTime(today, QTime(10, 0)), 7, 2, {"c"}},
        {QDateTime(today, QTime(11, 0)), 0, 0, {}},
    };
    // Thirty more names, padded to two digits so that name order is also number order; unpadded,
    // "t10" would sort before "t2".
    for (int i = 0; i < 30; ++i)
        entries.push_back(
            {QDateTime(today, QTime(12, 0)), 0, 0, {QStringLiteral("t%1").arg(i, 2, 10, QChar('0'))}});
    const Figures figures = calculateStats(entries, now);
    EXPECT_EQ(figures.totalWords, 12);
    EXPECT_EQ(figures.totalPhotos, 3);
    // There are 33 different names: a, b, c and t00 to t29. The list stops at 25, so after the
    // three letters there is room for 22 of the others, and the last is t21.
    ASSERT_EQ(figures.topTags.size(), 25u);
    EXPECT_EQ(figures.topTags[0], (std::pair<QString, qint64>{"b", 2}));
    // Equal counts in name order: "a", "c", then "t00"…
    EXPECT_EQ(figures.topTags[1].first, QStringLiteral("a"));
    EXPECT_EQ(figures.topTags[2].first, QStringLiteral("c"));
    EXPECT_EQ(figures.topTags[3].first, QStringLiteral("t00"));
    EXPECT_EQ(figures.topTags[24].first, QStringLiteral("t21"));
}

TEST(JournalStatisticsTest, DateRangeUsesTheEarliestAndLatestWhateverTheOrder) {
    // Month names come from the default locale, so it is fixed here and handed back at the end for
    // later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(dateRangeText({}));
    // The earliest date comes last and the latest in the middle, so taking the first and last rows
    // would give a wrong range.
    const EntryListRows rows{row(QDateTime(QDate(2023, 3, 5), QTime(9, 0))),
                             row(QDateTime(QDate(2024, 11, 20), QTime(9, 0))),
                             row(QDateTime(QDate(2021, 7, 1), QTime(9, 0)))};
    EXPECT_EQ(dateRangeText(rows), QStringLiteral("July 01 2021 \u2013 November 20 2024"));
    EXPECT_EQ(dateRangeText({rows[0]}), QStringLiteral("March 05 2023 \u2013 March 05 2023"));
    // Rows read from the store carry UTC dates, a new entry's row its local time: compared as
    // instants all the same.
    const QDateTime localNewest = QDateTime(QDate(2025, 1, 2), QTime(9, 0));
    // Noon keeps the day at 15 June, whether read in UTC or in a local zone less than 12 hours
    // away from it.
    const QDateTime utcOldest = QDateTime(QDate(2020, 6, 15), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(dateRangeText({row(localNewest), rows[0], row(utcOldest)}),
              QStringLiteral("June 15 2020 \u2013 January 02 2025"));
    QLocale::setDefault(QLocale::system());
}

TEST(JournalStatisticsTest, TagScales) {
    // The smallest count maps to 0 and the largest to 1, the rest in proportion: 2 among 1 to 3
    // gives 0.5. With equal counts there is no spread to divide by, and each tag gets the middle,
    // 0.5. These values are exact in binary, so the lists can be compared without a tolerance.
    const struct {
        TagCounts tags;
        std::vector<double> scales;
    } cases[] = {
        {{{"a", 1}, {"b", 2}, {"c", 3}}, {0, 0.5, 1}},
        {{{"a", 4}, {"b", 5}}, {0, 1}},
        {{{"a", 7}}, {0.5}},
        {{{"a", 2}, {"b", 2}}, {0.5, 0.5}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagScales(c.tags), c.scales);
}

TEST(JournalStatisticsTest, CloudFlowLayoutAlignsRowsAndCentresPillsVertically) {
    // The middle pill is taller than the others, so its row is 30 high and the 20-high pill beside
    // it sits 5 lower.
    const std::vector<QSizeF> pills{{100, 20}, {100, 30}, {100, 20}};
    FlowLayout centred{8, FlowLayout::Alignment::center};
    // Two fit in 250 (208), the third wraps; rows centred in the width.
    EXPECT_EQ(centred.placeSubviews(QRectF(0, 0, 250, 200), pills),
              (std::vector<QPointF>{{21, 5}, {129, 0}, {75, 38}}));
    EXPECT_EQ(centred.sizeThatFits(250.0, pills), QSizeF(250, 30 + 8 + 20));
    // Exactly filling the width stays on the row; one more point wraps.
    EXPECT_EQ(centred.sizeThatFits(208.0, {{100, 20}, {100, 20}}).height(), 20);
    // One point short and the second pill wraps, so the height is 20 + 8 + 20.
    EXPECT_EQ(centred.sizeThatFits(207.0, {{100, 20}, {100, 20}}).height(), 48);

    // A first pill wider than the width: measured one spacing taller than it is placed.
    FlowLayout trailing{8, FlowLayout::Alignment::trailing};
    EXPECT_EQ(trailing.sizeThatFits(250.0, {{300, 20}}).height(), 28);
    // A pill too wide for its row is not shrunk but sticks out: by the whole 50 on the left when
    // trailing, by 25 on both sides when centred.
    EXPECT_EQ(trailing.placeSubviews(QRectF(0, 0, 250, 100), {{300, 20}}), (std::vector<QPointF>{{-50, 0}}));
    EXPECT_EQ(centred.placeSubviews(QRectF(0, 0, 250, 100), {{300, 20}}), (std::vector<QPointF>{{-25, 0}}));

    // An open width: one row, unbounded width.
    const QSizeF open = centred.sizeThatFits(std::nullopt, pills);
    EXPECT_TRUE(std::isinf(open.width()));
    // With all pills in a single row, the tallest alone decides the height.
    EXPECT_EQ(open.height(), 30);
    EXPECT_EQ(centred.sizeThatFits(250.0, {}).height(), 0);
}

namespace {

// A row with figures of every kind: words, attachments and tags, one name possibly twice.
EntryListDTORef richRow(const QDateTime& date, qint64 words, QStringList tags) {
    auto dto = std::make_shared<EntryListDTO>();
    // A fresh identity for every row, so two rows of the same date remain different entries.
    dto->uuid = QUuid::createUuid();
    dto->creationDate = date;
    dto->wordCount = words;
    // Ties the attachments to the words, giving 0, 1 or 2: 500 words bring 2 and 9 words none.
    dto->attachmentCount = words % 3;
    dto->tagNames = std::move(tags);
    return dto;
}

} // namespace

// The figures a tally follows row by row are those of a count afresh, through every kind of
// change the journal's rows go through: an entry edited in place, trashed, added, moved to
// another date, a day's last entry going, a tag's last row going, rows of equal dates swapping,
// thousands trashed at once, in the zone the rows are read in.
TEST(JournalStatisticsTest, AFollowedTallyGivesTheFiguresOfACountAfresh) {
    // This zone lies behind UTC and changes its clocks twice a year, so the local day of a UTC
    // date often differs from its UTC day. The base, 01:30 UTC on 10 March, is still 9 March
    // there.
    const ScopedTimeZone zone("America/Los_Angeles");
    const QDateTime base(QDate(2024, 3, 10), QTime(1, 30), QTimeZone::utc());
    EntryListRows rows;
    // Newest first, five hours apart: four or five entries a day without a gap, over some 1250
    // days. Every fifth row also carries "t1", which some rows then hold twice; row 75 is the
    // first, since 75 % 37 is 1.
    for (int i = 0; i < 6000; ++i)
        rows.append(
            richRow(base.addSecs(-qint64(i) * 5 * 3600), i % 11,
                    {QStringLiteral("t%1").arg(i % 37), i % 5 == 0 ? QStringLiteral("t1") : QString()}));
    const auto stripEmpty = [](EntryListRows list) {
        for (auto& r : list) {
            if (r->tagNames.contains(QString())) {
                // Rows are shared pointers, so the change is made on a copy; editing in place
                // would alter the row for every list that holds it.
                auto copy = std::make_shared<EntryListDTO>(*r);
                copy->tagNames.removeAll(QString());
                r = copy;
            }
        }
        return list;
    };
    rows = stripEmpty(rows);
    // One day after the newest row, so the current streak at first ends yesterday and grows once
    // an entry is added on this day.
    const QDateTime at = base.addDays(1);

    struct Step {
        const char* name;
        std::function<EntryListRows(const EntryListRows&)> change;
    };
    // Takes the list by value, leaving the caller's untouched: patchTally() needs the rows from
    // before the change as well as those after it.
    const auto replaced = [](EntryListRows list, qsizetype at, EntryListDTORef row) {
        list[at] = std::move(row);
        return list;
    };
    const Step steps[] = {
        {"an entry edited in place",
         [&](const EntryListRows& r) {
             return replaced(r, 10, richRow(r.at(10)->creationDate, 500, {QStringLiteral("new tag")}));
         }},
        {"an entry trashed",
         [](EntryListRows r) {
             r.removeAt(3);
             return r;
         }},
        {"an entry added on a new day at the top",
         [&](EntryListRows r) {
             r.prepend(richRow(at, 9, {QStringLiteral("t2")}));
             return r;
         }},
        {"a second entry on that day",
         [&](EntryListRows r) {
             r.prepend(richRow(at.addSecs(60), 3, {}));
             return r;
         }},
        {"both entries of that day go again (the current streak is a day shorter)",
         [](EntryListRows r) {
             r.remove(0, 2);
             return r;
         }},
        {"an entry moved to another date",
         [](EntryListRows r) {
             auto moved = std::make_shared<EntryListDTO>(*r.at(20));
             // The new date is about 304 days back, while the rows around index 700 are about 146
             // days back. From here on the list is not in date order, and the tally has to cope.
             moved->creationDate = moved->creationDate.addDays(-300);
             r.removeAt(20);
             r.insert(700, moved);
             return r;
         }},
        {"the only row of a tag goes",
         [](EntryListRows r) {
             // Looked up by tag, because earlier steps have shifted the row from the index where
             // it was put. Afterwards the tally must equal one that never saw the tag.
             for (qsizetype i = 0; i < r.size(); ++i) {
                 if (r.at(i)->tagNames.contains(QStringLiteral("new tag"))) {
                     r.removeAt(i);
                     break;
                 }
             }
             return r;
         }},
        {"two rows of one date swap",
         [&](EntryListRows r) {
             // Puts a row of exactly the same date right behind row 40; the step after this one
             // exchanges the two.
             auto twin = richRow(r.at(40)->creationDate, 4, {});
             r.insert(41, twin);
             return r;
         }},
        {"the same rows in a swapped order",
         [](EntryListRows r) {
             r.swapItemsAt(40, 41);
             return r;
         }},
        {"thousands trashed at once",
         [](const EntryListRows& r) {
             EntryListRows kept;
             for (qsizetype i = 0; i < r.size(); ++i) {
                 // Drops every third row, 2000 of 5999 by this point, scattered over the whole
                 // list instead of in one block.
                 if (i % 3 != 0)
                     kept.append(r.at(i));
             }
             return kept;
         }},
        {"a null row",
         [](EntryListRows r) {
             // An empty reference among the rows: following, counting afresh and taking snapshots
             // must all treat it alike.
             r.insert(5, EntryListDTORef());
             return r;
         }},
        {"every row goes", [](const EntryListRows&) { return EntryListRows(); }},
    };
    Tally tally = Tally::of(rows);
    EntryListRows current = rows;
    for (const Step& step : steps) {
        const EntryListRows next = step.change(current);
        // False would mean the tally was not followed and is out of date, which makes the
        // remaining steps pointless, so the test stops. The limit of 10000 is above the row count
        // at any step.
        ASSERT_TRUE(patchTally(tally, current, next, 10000)) << step.name;
        EXPECT_EQ(tally, Tally::of(next)) << step.name;
        // A second measure that bypasses the tally, working from snapshots of the rows. The steps
        // build on one another, so a slip in one would also be carried into the next.
        EXPECT_EQ(tally.figures(at), calculateStats(snapshotsOf(next), at)) << step.name;
        current = next;
    }
}

// More changed rows than the limit, or another time zone since the tally began: it is left as it
// was and the rows are to be counted afresh.
TEST(JournalStatisticsTest, ATallyIsNotFollowedPastItsLimitOrItsTimeZone) {
    EntryListRows rows;
    const QDateTime base(QDate(2024, 3, 10), QTime(12, 0), QTimeZone::utc());
    for (int i = 0; i < 50; ++i)
        rows.append(richRow(base.addDays(-i), 3, {QStringLiteral("a")}));
    // Held in an optional so that the zone can be ended halfway through the test.
    std::optional<ScopedTimeZone> zone(std::in_place, "Europe/Berlin");
    Tally tally = Tally::of(rows);
    const Tally before = tally;
    // Keeping 30 of 50 rows means 20 changes: one too many for a limit of 19, while a limit of 20
    // still lets them through.
    EXPECT_FALSE(patchTally(tally, rows, rows.mid(0, 30), 19));
    EXPECT_EQ(tally, before);
    EXPECT_TRUE(patchTally(tally, rows, rows.mid(0, 30), 20));
    // The successful call moved the tally on to 30 rows; the last check has to start from the full
    // 50 again.
    tally = before;
    zone.reset();
    const ScopedTimeZone other("Asia/Tokyo");
    // A single row changes here, far below the limit, so the refusal can come from the zone alone.
    EXPECT_FALSE(patchTally(tally, rows, rows.mid(1), 10000));
    EXPECT_EQ(tally, before);
}
