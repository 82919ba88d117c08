/*
 * Checks the figures computed for a whole library, first from snapshots built in memory and then
 * from a real store. The in-memory tests pass entry snapshots and a fixed current time to
 * calculateStats, so their results do not depend on the day of the run. The tests on the store
 * fixture write entries, tags and attachments, save them, and read them back through loadStats,
 * which has to tell an empty library from a failed read. The wrapping layout for chips and the tag
 * sort are tested here on plain values. Weekday and month names are compared as English text, so
 * the default locale is set before they are computed.
 */
#include "insights/LibraryStatistics.h"
#include "insights/StatsSheetFlowLayout.h"
#include "markdown/PreviewSnippet.h"
#include "platform/Clock.h"
#include "store/SqliteDatabase.h"
#include "support/ScopedTimeZone.h"
#include "support/StoreFixture.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace LibraryStatistics;

namespace {

// Noon local time on a day relative to a fixed "today", so that no test depends on the date it runs.
const QDate today(2024, 6, 12); // a Wednesday
// Negative offsets lie in the past: dayAt(-1) is 11 June 2024 at 12:00, local time.
QDateTime dayAt(int offset, int hour = 12) {
    return QDateTime(today.addDays(offset), QTime(hour, 0));
}
// Six hours after the noon entries of the same day, so dayAt(0) is already past. It is built from
// `today` and has to stay below it, as objects at namespace scope are initialised in the order
// they are defined.
const QDateTime now = dayAt(0, 18);

// The snapshot keeps the number of words, not the text, so a test sets its word total through the
// body it passes. The default empty body adds no words.
EntrySnapshot entryOn(const QDateTime& date, const QString& body = QString(), QStringList types = {},
                      QStringList tags = {}) {
    return {countWords(body), date, std::move(types), std::move(tags)};
}

// Keeps the order and the repeats of the offsets, so the streak cases reach calculateStats both
// newest first and oldest first, and with several entries on one day.
std::vector<EntrySnapshot> entriesOnDays(const std::vector<int>& offsets) {
    std::vector<EntrySnapshot> entries;
    for (int offset : offsets)
        entries.push_back(entryOn(dayAt(offset)));
    return entries;
}

class LibraryStatisticsTest : public ::testing::Test {
protected:
    // The default locale belongs to the whole process, so TearDown sets the system's again for the
    // tests that follow.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

TEST_F(LibraryStatisticsTest, Streaks) {
    struct Case {
        const char* name;
        std::vector<int> days; // offsets from today
        qint64 current;
        qint64 longest;
    };
    // A current streak may end today or yesterday: {-1, -2} gives 2, while {-2, -3} gives 0 and
    // survives only as the longest run. Days after today never extend the current streak: {-1, 0,
    // 2, 3, 4, 5} has a current run of 2 (yesterday and today) and a longest run of 4 (offsets 2
    // to 5).
    const Case cases[] = {
        {"today, yesterday and the day before", {0, -1, -2}, 3, 3},
        {"yesterday and the day before, none today", {-1, -2}, 2, 2},
        {"newest two days ago", {-2, -3}, 0, 2},
        {"one entry today", {0}, 1, 1},
        {"one entry older than yesterday", {-10}, 0, 1},
        {"days 1, 2, 3, gap, 5, 6", {-20, -19, -18, -16, -15}, 0, 3},
        {"three entries on one day", {0, 0, 0}, 1, 1},
        {"future entries count only in the longest", {0, 1, 2, 3}, 1, 4},
        {"a gap at tomorrow leaves today's run", {-1, 0, 2, 3, 4, 5}, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalculatedStats stats = calculateStats(entriesOnDays(c.days), now);
        EXPECT_EQ(stats.currentStreak, c.current);
        EXPECT_EQ(stats.longestStreak, c.longest);
    }
}

TEST_F(LibraryStatisticsTest, RunsContinueAcrossTheYearAndClockChanges) {
    // Set before any date is built, because the QDateTime values below are in local time and the
    // clock change exists only in this zone's rules.
    ScopedTimeZone zone("Europe/Berlin");
    // 30 and 31 December, 1 January; and the spring change on 31 March 2024 (a 23-hour day).
    std::vector<EntrySnapshot> entries{entryOn(QDateTime(QDate(2023, 12, 30), QTime(23, 30))),
                                       entryOn(QDateTime(QDate(2023, 12, 31), QTime(0, 10))),
                                       entryOn(QDateTime(QDate(2024, 1, 1), QTime(8, 0))),
                                       entryOn(QDateTime(QDate(2024, 3, 30), QTime(23, 0))),
                                       entryOn(QDateTime(QDate(2024, 3, 31), QTime(12, 0))),
                                       entryOn(QDateTime(QDate(2024, 4, 1), QTime(0, 30))),
                                       entryOn(QDateTime(QDate(2024, 4, 2), QTime(0, 30)))};
    // Streaks go by calendar day, not by hours elapsed: 30 December 23:30 and 31 December 00:10
    // are 40 minutes apart, yet count as two days. The winter run is 3 days long; the run from 30
    // March to 2 April is 4, and it is also the current one because this test's own "now" is 2
    // April.
    const CalculatedStats stats = calculateStats(entries, QDateTime(QDate(2024, 4, 2), QTime(9, 0)));
    EXPECT_EQ(stats.currentStreak, 4);
    EXPECT_EQ(stats.longestStreak, 4);
}

TEST_F(LibraryStatisticsTest, WordsMediaAndAverages) {
    // Runs of spaces, line breaks and tabs separate words without adding any: the bodies count 3,
    // 0 and 7 words, 10 in all.
    std::vector<EntrySnapshot> entries{
        entryOn(dayAt(-1), QStringLiteral("  one   two\n\n\tthree  "), {"photo", "pdf"}),
        entryOn(dayAt(-2), QString(), {"gif", "video"}),
        entryOn(dayAt(-3), QStringLiteral("a b c d e f g"), {"something-else"}),
    };
    const CalculatedStats stats = calculateStats(entries, now);
    EXPECT_EQ(stats.totalEntries, 3);
    EXPECT_EQ(stats.totalWords, 10);
    EXPECT_EQ(stats.avgWordsPerEntry, 3); // 10 / 3, truncated
    EXPECT_EQ(stats.totalPhotos, 4);      // photo, pdf, gif and the unknown type
    EXPECT_EQ(stats.totalVideos, 1);
}

TEST_F(LibraryStatisticsTest, YearsAreOrderedAsText) {
    std::vector<EntrySnapshot> entries{entryOn(QDateTime(QDate(2024, 2, 1), QTime(12, 0))),
                                       entryOn(QDateTime(QDate(999, 2, 1), QTime(12, 0))),
                                       entryOn(QDateTime(QDate(1000, 2, 1), QTime(12, 0))),
                                       entryOn(QDateTime(QDate(2023, 2, 1), QTime(12, 0))),
                                       entryOn(QDateTime(QDate(2024, 3, 1), QTime(12, 0)))};
    const CalculatedStats stats = calculateStats(entries, now);
    // Text compares character by character, so "999" comes after "2024" because 9 is greater than
    // 2. The year is written without a leading zero; "0999" would come first. The two dates in
    // 2024 share one row.
    const std::vector<YearCount> expected{{"1000", 1}, {"2023", 1}, {"2024", 2}, {"999", 1}};
    EXPECT_EQ(stats.yearlyBreakdown, expected);
}

TEST_F(LibraryStatisticsTest, BusiestWeekdayAndMonthWithTiesToTheEarliest) {
    // Two Wednesdays in June, two Mondays in March, one Sunday in January.
    std::vector<EntrySnapshot> busy{entryOn(QDateTime(QDate(2024, 6, 12), QTime(9, 0))),
                                    entryOn(QDateTime(QDate(2024, 6, 19), QTime(9, 0))),
                                    entryOn(QDateTime(QDate(2024, 3, 4), QTime(9, 0))),
                                    entryOn(QDateTime(QDate(2024, 3, 11), QTime(9, 0))),
                                    entryOn(QDateTime(QDate(2024, 1, 7), QTime(9, 0)))};
    CalculatedStats stats = calculateStats(busy, now);
    EXPECT_EQ(stats.busiestDayOfWeek, QStringLiteral("Monday")); // Monday and Wednesday tie
    EXPECT_EQ(stats.busiestMonth, QStringLiteral("March"));      // March and June tie

    // 14 January is a Sunday, which lifts both Sunday and January from one entry to two and turns
    // each tie into one of three.
    busy.push_back(entryOn(QDateTime(QDate(2024, 1, 14), QTime(9, 0))));
    stats = calculateStats(busy, now);
    EXPECT_EQ(stats.busiestDayOfWeek, QStringLiteral("Sunday")); // the calendar's first weekday wins a tie
    EXPECT_EQ(stats.busiestMonth, QStringLiteral("January"));
}

TEST_F(LibraryStatisticsTest, TopTagsAreTwelveMostUsedWithTiesByName) {
    std::vector<EntrySnapshot> entries;
    // "m" on three entries, "Case" and "case" twice each (names are case-sensitive), ten more once.
    for (int i = 0; i < 3; ++i)
        entries.push_back(entryOn(dayAt(-i), QString(), {}, {"m"}));
    // The two spellings swap places between these entries, so the order in which they are met
    // cannot decide their tie. By name "Case" precedes "case", as capitals have lower character
    // codes.
    entries.push_back(entryOn(dayAt(-5), QString(), {}, {"case", "Case"}));
    entries.push_back(entryOn(dayAt(-6), QString(), {}, {"Case", "case"}));
    // Added from j down to a, so the alphabetical order expected below has to come from sorting.
    for (char c = 'j'; c >= 'a'; --c)
        entries.push_back(entryOn(dayAt(-7), QString(), {}, {QString(QChar(c))}));
    const CalculatedStats stats = calculateStats(entries, now);
    ASSERT_EQ(stats.topTags.size(), 12u);
    EXPECT_EQ(stats.topTags[0], (TagCount{"m", 3}));
    EXPECT_EQ(stats.topTags[1], (TagCount{"Case", 2}));
    EXPECT_EQ(stats.topTags[2], (TagCount{"case", 2}));
    // There are 13 different tags for 12 places. After "m", "Case" and "case", nine places remain
    // for the single-use tags, a to i, and "j" is left out.
    for (int i = 3; i < 12; ++i)
        EXPECT_EQ(stats.topTags[i], (TagCount{QString(QChar('a' + i - 3)), 1}));
}

TEST_F(LibraryStatisticsTest, TagSortIsStableByCount) {
    std::vector<std::pair<QString, qint64>> pairs{{"b", 1}, {"a", 2}, {"d", 1}, {"c", 2}, {"e", 3}};
    // Sorts in place, highest count first. Equal counts keep the order they came in: "a" before
    // "c", and "b" before "d".
    sortTagCountsByCount(pairs);
    const std::vector<std::pair<QString, qint64>> expected{{"e", 3}, {"a", 2}, {"c", 2}, {"b", 1}, {"d", 1}};
    EXPECT_EQ(pairs, expected);
}

TEST_F(LibraryStatisticsTest, SheetFlowLayoutWrapsChipsWithoutShrinking) {
    // The 8 is the gap between chips in a row and also between rows.
    const StatsSheetFlowLayout layout{8};
    const qreal h = 20;
    struct Case {
        const char* name;
        std::vector<QSizeF> chips;
        // No value means the width is unlimited.
        std::optional<qreal> width;
        qreal measuredHeight;
        std::vector<QPointF> origins; // in bounds at (0, 0) of the width
    };
    // In 250, the second chip runs from 108 to 208 and the third would end at 316, so it starts a
    // row at y = 20 + 8 = 28. Two chips of 121 with the gap make exactly 250 and stay together. A
    // first chip of 300 also wraps: it leaves an empty row of height 0 behind, so it sits at y = 8
    // and the total height is 28.
    const Case cases[] = {
        {"three 100-wide chips in 250",
         {{100, h}, {100, h}, {100, h}},
         250,
         2 * h + 8,
         {{0, 0}, {108, 0}, {0, h + 8}}},
        {"chips ending exactly at the edge stay", {{121, h}, {121, h}}, 250, h, {{0, 0}, {129, 0}}},
        {"a first chip wider than the width wraps at once", {{300, h}}, 250, h + 8, {{0, 8}}},
        {"no chips", {}, 250, 0, {}},
        {"an open width puts all in one row", {{100, h}, {100, 30}, {100, h}}, std::nullopt, 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF measured = layout.sizeThatFits(c.width, c.chips);
        EXPECT_EQ(measured.height(), c.measuredHeight);
        // An unlimited width is reported back as infinite, which gives no rectangle to place chips
        // in, so the origins are not checked for this case.
        if (!c.width) {
            EXPECT_TRUE(std::isinf(measured.width()));
            continue;
        }
        EXPECT_EQ(measured.width(), *c.width);
        EXPECT_EQ(layout.placeSubviews(QRectF(0, 0, *c.width, 500), c.chips), c.origins);
    }
    // Placing starts at the bounds' corner.
    EXPECT_EQ(layout.placeSubviews(QRectF(10, 20, 250, 100), {{100, h}, {100, h}, {100, h}}),
              (std::vector<QPointF>{{10, 20}, {118, 20}, {10, 20 + h + 8}}));
}

// Does not inherit the locale set-up of the fixture above, so a test here that compares weekday or
// month names sets the locale itself.
class LibraryStatisticsLoadTest : public StoreFixture {};

TEST_F(LibraryStatisticsLoadTest, ReadsOnlyLiveEntriesWithTheirMediaAndTags) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const LoadResult none = loadStats(container, Clock::now());
    EXPECT_FALSE(none.stats) << "no entries: no figures";
    EXPECT_FALSE(none.failure) << "an empty library is no failure";

    auto journal = addJournal();
    const QDateTime morning(QDate(2024, 6, 12), QTime(9, 0));
    auto kept =
        addEntry(journal, QStringLiteral("Title words never count"), QStringLiteral("two words"), morning);
    addAttachment(kept, QStringLiteral("a.jpg"));
    addAttachment(kept, QStringLiteral("b.mov"), AttachmentType::video);
    kept->addTag(Tag::findOrCreate(context(), QStringLiteral("kept")));
    // Same day and same journal as the kept entry, with its own words, photo and tag, so counting
    // it by mistake would show in the totals or the tags below.
    auto trashed = addEntry(journal, QStringLiteral("Gone"), QStringLiteral("three more words"), morning);
    addAttachment(trashed, QStringLiteral("c.jpg"));
    trashed->addTag(Tag::findOrCreate(context(), QStringLiteral("only-in-trash")));
    trashed->setTrashedDate(morning);
    context().save();

    // Evening of the entry's own day, which makes the current streak 1.
    const LoadResult loaded = loadStats(container, QDateTime(QDate(2024, 6, 12), QTime(20, 0)));
    EXPECT_FALSE(loaded.failure);
    const auto& stats = loaded.stats;
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->totalEntries, 1);
    EXPECT_EQ(stats->totalWords, 2);
    EXPECT_EQ(stats->totalPhotos, 1);
    EXPECT_EQ(stats->totalVideos, 1);
    EXPECT_EQ(stats->currentStreak, 1);
    EXPECT_EQ(stats->topTags, (std::vector<TagCount>{{"kept", 1}}));
    EXPECT_EQ(stats->yearlyBreakdown, (std::vector<YearCount>{{"2024", 1}}));
    EXPECT_EQ(stats->busiestDayOfWeek, QStringLiteral("Wednesday"));
    EXPECT_EQ(stats->busiestMonth, QStringLiteral("June"));

    // A library whose entries are all in the trash shows nothing, like an empty one.
    kept->setTrashedDate(morning);
    // loadStats is given the container and not this context, so the change is saved before the
    // next load.
    context().save();
    const LoadResult allTrashed = loadStats(container, Clock::now());
    EXPECT_FALSE(allTrashed.stats);
    EXPECT_FALSE(allTrashed.failure);
    QLocale::setDefault(QLocale::system());
}

// A read that fails is a failure with its reason, at whichever of the three reads it fails: never
// a library without live entries.
TEST_F(LibraryStatisticsLoadTest, AFailedReadIsAFailureNotAnEmptyLibrary) {
    // One entry with a tag and an attachment puts a row behind each of the three reads.
    auto entry = addEntry(addJournal(), QStringLiteral("E"), QStringLiteral("x"));
    entry->addTag(Tag::findOrCreate(context(), QStringLiteral("t")));
    addAttachment(entry, QStringLiteral("a.jpg"));
    context().save();
    // Shows that the load succeeds while all tables exist, so the failures below come from the
    // drops.
    ASSERT_TRUE(loadStats(container, Clock::now()).stats);
    // Entries, then media, then tags are read: each table dropped makes an earlier read fail.
    for (const char* table : {"JournalEntry_tags", "Attachment", "JournalEntry"}) {
        SCOPED_TRACE(table);
        // The drops add up from turn to turn, so the tables are taken in the reverse of the order
        // they are read.
        context().database().exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
        const LoadResult failed = loadStats(container, Clock::now());
        EXPECT_FALSE(failed.stats);
        ASSERT_TRUE(failed.failure);
        EXPECT_FALSE(failed.failure->isEmpty());
        // The detail has to name the table dropped in this turn. In the second turn the tag table
        // is missing too, but the media read comes first, so "Attachment" is the name expected.
        EXPECT_TRUE(failed.failureDetail.contains(QLatin1String(table)))
            << failed.failureDetail.toStdString();
    }
}
