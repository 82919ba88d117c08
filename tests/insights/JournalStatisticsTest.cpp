#include "insights/JournalStatistics.h"
#include "insights/FlowLayout.h"
#include "support/ScopedTimeZone.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace JournalStatistics;

namespace {

const QDate today(2024, 1, 2);
const QDateTime now(today, QTime(10, 0));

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
    for (int i = 0; i < 30; ++i)
        entries.push_back(
            {QDateTime(today, QTime(12, 0)), 0, 0, {QStringLiteral("t%1").arg(i, 2, 10, QChar('0'))}});
    const Figures figures = calculateStats(entries, now);
    EXPECT_EQ(figures.totalWords, 12);
    EXPECT_EQ(figures.totalPhotos, 3);
    ASSERT_EQ(figures.topTags.size(), 25u);
    EXPECT_EQ(figures.topTags[0], (std::pair<QString, qint64>{"b", 2}));
    // Equal counts in name order: "a", "c", then "t00"…
    EXPECT_EQ(figures.topTags[1].first, QStringLiteral("a"));
    EXPECT_EQ(figures.topTags[2].first, QStringLiteral("c"));
    EXPECT_EQ(figures.topTags[3].first, QStringLiteral("t00"));
    EXPECT_EQ(figures.topTags[24].first, QStringLiteral("t21"));
}

TEST(JournalStatisticsTest, DateRangeUsesTheEarliestAndLatestWhateverTheOrder) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(dateRangeText({}));
    const EntryListRows rows{row(QDateTime(QDate(2023, 3, 5), QTime(9, 0))),
                             row(QDateTime(QDate(2024, 11, 20), QTime(9, 0))),
                             row(QDateTime(QDate(2021, 7, 1), QTime(9, 0)))};
    EXPECT_EQ(dateRangeText(rows), QStringLiteral("July 01 2021 \u2013 November 20 2024"));
    EXPECT_EQ(dateRangeText({rows[0]}), QStringLiteral("March 05 2023 \u2013 March 05 2023"));
    // Rows read from the store carry UTC dates, a new entry's row its local time: compared as
    // instants all the same.
    const QDateTime localNewest = QDateTime(QDate(2025, 1, 2), QTime(9, 0));
    const QDateTime utcOldest = QDateTime(QDate(2020, 6, 15), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(dateRangeText({row(localNewest), rows[0], row(utcOldest)}),
              QStringLiteral("June 15 2020 \u2013 January 02 2025"));
    QLocale::setDefault(QLocale::system());
}

TEST(JournalStatisticsTest, TagScales) {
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
    const std::vector<QSizeF> pills{{100, 20}, {100, 30}, {100, 20}};
    FlowLayout centred{8, FlowLayout::Alignment::center};
    // Two fit in 250 (208), the third wraps; rows centred in the width.
    EXPECT_EQ(centred.placeSubviews(QRectF(0, 0, 250, 200), pills),
              (std::vector<QPointF>{{21, 5}, {129, 0}, {75, 38}}));
    EXPECT_EQ(centred.sizeThatFits(250.0, pills), QSizeF(250, 30 + 8 + 20));
    // Exactly filling the width stays on the row; one more point wraps.
    EXPECT_EQ(centred.sizeThatFits(208.0, {{100, 20}, {100, 20}}).height(), 20);
    EXPECT_EQ(centred.sizeThatFits(207.0, {{100, 20}, {100, 20}}).height(), 48);

    // A first pill wider than the width: measured one spacing taller than it is placed.
    FlowLayout trailing{8, FlowLayout::Alignment::trailing};
    EXPECT_EQ(trailing.sizeThatFits(250.0, {{300, 20}}).height(), 28);
    EXPECT_EQ(trailing.placeSubviews(QRectF(0, 0, 250, 100), {{300, 20}}), (std::vector<QPointF>{{-50, 0}}));
    EXPECT_EQ(centred.placeSubviews(QRectF(0, 0, 250, 100), {{300, 20}}), (std::vector<QPointF>{{-25, 0}}));

    // An open width: one row, unbounded width.
    const QSizeF open = centred.sizeThatFits(std::nullopt, pills);
    EXPECT_TRUE(std::isinf(open.width()));
    EXPECT_EQ(open.height(), 30);
    EXPECT_EQ(centred.sizeThatFits(250.0, {}).height(), 0);
}
