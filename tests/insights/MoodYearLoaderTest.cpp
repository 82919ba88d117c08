/*
 * Checks how stored journal entries become a year of moods, with one record per local day, and
 * which figures follow from it. Entries are built in the fixture's store, saved, and read back
 * through the container as a MoodYear: the day map, the run of days before the year, and a failure
 * flag. MoodStatistics is mostly fed hand-built maps, since it needs nothing but those values. Two
 * tests drive MoodReviewState, which loads in the background, so they wait for it to stop loading
 * before they read loaded figures. Time zones and clocks are set before the moments and state that
 * depend on them.
 */
#include "insights/MoodYearLoader.h"
#include "insights/MoodReviewState.h"
#include "insights/MoodStatistics.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/LocalCalendar.h"
#include "store/AppEvents.h"
#include "support/ScopedTimeZone.h"
#include "support/StoreFixture.h"
#include "window/WindowTestSupport.h"

#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <limits>

namespace {

// Gives a moment in local time, so the instant it stands for depends on the zone in force. A test
// with a ScopedTimeZone must create that first.
QDateTime at(int year, int month, int day, int hour = 12, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

DayMoodDTO withMood(Mood mood) {
    DayMoodDTO record;
    record.mood = mood;
    return record;
}

// Fixture for the tests that need a store. Moods go in through addMood and come out through load,
// which keeps the save and the read in the right order.
class MoodYearLoaderTest : public StoreFixture {
protected:
    void TearDown() override {
        // A test can end with loads still under way, as the edge-year test does after its last
        // change of year. They have to finish while the store they read still exists, so this
        // comes before the base class takes it down.
        BackgroundWork::pool()->waitForDone();
        StoreFixture::TearDown();
    }
    // Takes the mood as raw text, not as a Mood, so that tests can store values the program does
    // not know, such as "ecstatic", or none at all. The journal is made on first use; a test that
    // sets the member beforehand gets its entries filed there instead.
    std::shared_ptr<JournalEntry> addMood(const QString& title, const QDateTime& date,
                                          const std::optional<QString>& mood) {
        if (!journal)
            journal = addJournal(QStringLiteral("Personal"));
        auto entry = addEntry(journal, title, QString(), date);
        entry->setMoodRaw(mood);
        return entry;
    }
    // Saves first, because the loader is handed the container and not the context that holds the
    // new entries. The default today lies late in 2026, so tests that do not look at the streak
    // can leave it out.
    MoodYear load(int year, const QDate& today = QDate(2026, 12, 14)) {
        context().save();
        return MoodYearLoader::load(container, year, today);
    }

    std::shared_ptr<Journal> journal;
};

} // namespace

TEST_F(MoodYearLoaderTest, OneRecordPerDayTheHighestScoreWinsAndEqualScoresKeepTheFirstRead) {
    struct Case {
        const char* name;
        QList<std::pair<const char*, const char*>> entries; // (title, mood), earliest first
        std::optional<QString> chosen;
    };
    // Each case gets a day of its own in March 2026, in list order, so the first is on the 1st and
    // the seventh on the 7th. The expected title tells which entry won.
    const QList<Case> cases{
        {"good then epic", {{"g", "good"}, {"e", "epic"}}, QStringLiteral("e")},
        {"epic then good", {{"e", "epic"}, {"g", "good"}}, QStringLiteral("e")},
        {"two mids", {{"first", "mid"}, {"second", "mid"}}, QStringLiteral("first")},
        {"terrible then bad", {{"t", "terrible"}, {"b", "bad"}}, QStringLiteral("b")},
        {"unknown mood beside bad", {{"x", "ecstatic"}, {"b", "bad"}}, QStringLiteral("b")},
        {"mood of another case only", {{"E", "Epic"}}, std::nullopt},
        {"empty mood only", {{"n", ""}}, std::nullopt},
    };
    int day = 1;
    for (const Case& c : cases) {
        // Minutes count up from 9:00, which makes the order in the list the order in time: of the
        // two mids, "first" is at 9:00 and "second" at 9:01.
        int minute = 0;
        for (const auto& [title, mood] : c.entries)
            addMood(QString::fromUtf8(title), at(2026, 3, day, 9, minute++), QString::fromUtf8(mood));
        ++day;
    }
    // After the loop the day is the 8th, which no case uses, so this entry without a mood stands
    // alone on its date.
    addMood(QStringLiteral("no mood"), at(2026, 3, day), std::nullopt);
    const MoodYear year = load(2026);
    EXPECT_FALSE(year.failed);
    // Walks the same dates again in the same order. The day moves on inside the lookup, before the
    // continue, so a case without a record cannot shift the ones after it.
    day = 1;
    for (const Case& c : cases) {
        const auto found = year.moodMap.constFind(QDate(2026, 3, day++));
        if (!c.chosen) {
            EXPECT_EQ(found, year.moodMap.constEnd()) << c.name;
            continue;
        }
        // Stops here on a missing record, because the next check dereferences the iterator.
        ASSERT_NE(found, year.moodMap.constEnd()) << c.name;
        EXPECT_EQ(found->title, *c.chosen) << c.name;
    }
    // Five of the seven cases name a winner. The total also shows that the 8th, whose entry has no
    // mood, got no record.
    EXPECT_EQ(year.moodMap.size(), 5);
}

TEST_F(MoodYearLoaderTest, ScoresFollowTheMoodOrder) {
    // The moods are listed from best to worst, so the first scores 5 and the last 1. A sixth mood
    // would need a score here too, as the loop runs over the moods and indexes this list.
    const QList<int> scores{5, 4, 3, 2, 1};
    for (qsizetype i = 0; i < MoodRaw::allCases().size(); ++i)
        EXPECT_EQ(MoodYearLoader::moodScore(MoodRaw::allCases().at(i)), scores.at(i));
}

TEST_F(MoodYearLoaderTest, RecordsCarryTheTitleJournalAndFirstPhoto) {
    auto travel = addJournal(QStringLiteral("Travel"));
    // Setting the member makes addMood file its entries in this journal; otherwise it would create
    // one named "Personal".
    journal = travel;
    auto untitled = addMood(QString(), at(2026, 4, 1), QStringLiteral("good"));
    addMood(QStringLiteral(" "), at(2026, 4, 2), QStringLiteral("good"));
    auto loose =
        JournalEntry::make(QStringLiteral("Loose"), QString(), at(2026, 4, 3), std::nullopt, nullptr);
    // This entry is built by hand because addMood would give it a journal, and the point is a
    // record without one.
    loose->setMoodRaw(QStringLiteral("bad"));
    context().insert(loose);
    auto media = addMood(QStringLiteral("Media"), at(2026, 4, 4), QStringLiteral("mid"));
    addAttachment(media, QStringLiteral("clip.mp4"), AttachmentType::video);
    // The raw type is overwritten with "gif" after the attachment is made. With a video before it
    // and a photo after it, the test shows that the gif counts as a photo and that the video is
    // skipped.
    addAttachment(media, QStringLiteral("anim.gif"))->setTypeRaw(QStringLiteral("gif"));
    addAttachment(media, QStringLiteral("photo.jpg"));
    auto documents = addMood(QStringLiteral("Documents"), at(2026, 4, 5), QStringLiteral("mid"));
    addAttachment(documents, QStringLiteral("a.pdf"), AttachmentType::pdf);
    addAttachment(documents, QStringLiteral("b.mp4"), AttachmentType::video);
    // An epic mood scores highest, so its absence can come only from the entry being in the trash.
    auto trashed = addMood(QStringLiteral("Trashed"), at(2026, 4, 6), QStringLiteral("epic"));
    trashed->setTrashedDate(at(2026, 4, 7));

    const MoodYear year = load(2026);
    const MoodMap& map = year.moodMap;
    // Six days were given a mood, and the trashed one on the 6th drops out.
    ASSERT_EQ(map.size(), 5);
    const DayMoodDTO& first = map.value(QDate(2026, 4, 1));
    EXPECT_EQ(first.title, QStringLiteral("Untitled Entry"));
    EXPECT_EQ(first.entryID, untitled->id());
    EXPECT_EQ(first.mood, Mood::good);
    EXPECT_EQ(first.journalName, QStringLiteral("Travel"));
    EXPECT_EQ(first.persistentJournalID, travel->persistentModelID());
    // Only an empty title gets the placeholder; a single space is kept as it stands.
    EXPECT_EQ(map.value(QDate(2026, 4, 2)).title, QStringLiteral(" "));
    EXPECT_EQ(map.value(QDate(2026, 4, 3)).journalName, QStringLiteral("Journal"));
    // Without a journal the record still has a name to show, but the journal's identifier stays
    // unset, so the two must not be taken as one piece of information.
    EXPECT_FALSE(map.value(QDate(2026, 4, 3)).persistentJournalID);
    EXPECT_EQ(map.value(QDate(2026, 4, 4)).firstPhotoFilename, QStringLiteral("anim.gif"));
    // A day whose entry holds just a document and a video has no photo name, rather than the name
    // of its first attachment.
    EXPECT_FALSE(map.value(QDate(2026, 4, 5)).firstPhotoFilename);
    EXPECT_FALSE(map.contains(QDate(2026, 4, 6)));
}

TEST_F(MoodYearLoaderTest, ADayBelongsToItsYearInTheLocalTimeZone) {
    // Must precede the calls of at(), whose local times are meant as Berlin times.
    ScopedTimeZone berlin("Europe/Berlin");
    // 23:30 on 31 December local is 22:30 UTC; 00:30 on 1 January local is still 31 December in UTC.
    addMood(QStringLiteral("last"), at(2025, 12, 31, 23, 30), QStringLiteral("good"));
    addMood(QStringLiteral("first"), at(2026, 1, 1, 0, 30), QStringLiteral("bad"));
    const MoodYear old = load(2025);
    const MoodYear current = load(2026);
    // Comparing the whole key list shows more than a lookup would: neither year has taken in the
    // other's entry, although the two lie just one hour apart.
    EXPECT_EQ(old.moodMap.keys(), QList<QDate>{QDate(2025, 12, 31)});
    EXPECT_EQ(old.moodMap.value(QDate(2025, 12, 31)).title, QStringLiteral("last"));
    EXPECT_EQ(current.moodMap.keys(), QList<QDate>{QDate(2026, 1, 1)});
    EXPECT_EQ(current.moodMap.value(QDate(2026, 1, 1)).title, QStringLiteral("first"));
}

TEST_F(MoodYearLoaderTest, DaysAroundTheClockChangesKeepTheirEntries) {
    ScopedTimeZone berlin("Europe/Berlin");
    // The clocks go forward on 29 March 2026 and back on 25 October 2026: the first and last
    // half hour of the days around them, and the hour that comes twice.
    const QList<QDateTime> moments{
        at(2026, 3, 28, 23, 30),  at(2026, 3, 29, 0, 30),  at(2026, 3, 29, 23, 30),  at(2026, 3, 30, 0, 30),
        at(2026, 3, 30, 23, 30),  at(2026, 4, 5, 0, 30),   at(2026, 10, 24, 23, 30), at(2026, 10, 25, 2, 30),
        at(2026, 10, 25, 23, 30), at(2026, 10, 26, 0, 30), at(2026, 11, 1, 23, 30),  at(2026, 11, 2, 0, 30),
    };
    // The title is the moment's own text, so the check further down can tell which of a day's
    // entries was kept.
    for (const QDateTime& moment : moments)
        addMood(moment.toString(Qt::ISODate), moment, QStringLiteral("good"));
    const MoodYear year = load(2026);
    // Reduces the twelve moments to nine dates. Comparing with the last date alone is enough
    // because the moments are listed in time order; one added out of order would bring a date in
    // twice.
    QList<QDate> days;
    for (const QDateTime& moment : moments)
        if (days.isEmpty() || days.back() != moment.date())
            days.append(moment.date());
    EXPECT_EQ(year.moodMap.keys(), days);
    // The earliest entry of each day stands for it (equal moods keep the first read).
    for (const QDate& day : days) {
        // Finds the earliest moment of the day, for example 00:30 and not 23:30 on 29 March. The
        // search cannot come up empty, since the days were taken from these same moments.
        const auto first = std::find_if(moments.cbegin(), moments.cend(),
                                        [&](const QDateTime& moment) { return moment.date() == day; });
        EXPECT_EQ(year.moodMap.value(day).title, first->toString(Qt::ISODate))
            << day.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(MoodYearLoaderTest, TheStreakRunsOnAcrossTheYearBoundary) {
    // Every day from 20 December to 5 January, with a gap on 18 December.
    addMood(QStringLiteral("before the gap"), at(2026, 12, 17), QStringLiteral("mid"));
    // Starting on the 19th gives 13 days in 2026 and 5 in 2027. Two entries a day make sure that
    // days are counted and not entries.
    for (QDate day(2026, 12, 19); day <= QDate(2027, 1, 5); day = day.addDays(1)) {
        addMood(QStringLiteral("a"), QDateTime(day, QTime(8, 0)), QStringLiteral("good"));
        addMood(QStringLiteral("b"), QDateTime(day, QTime(20, 0)), QStringLiteral("bad"));
    }
    const MoodYear year = load(2027, QDate(2027, 1, 5));
    EXPECT_EQ(year.moodMap.size(), 5);
    // The run stops at the empty 18th, so the mood on the 17th is not part of it.
    EXPECT_EQ(year.earlierRun.size(), 13); // 19 to 31 December
    // The 5 days of January from the map and the 13 from the earlier run join to 18.
    EXPECT_EQ(MoodStatistics::moodStreak(year.moodMap, year.earlierRun, QDate(2027, 1, 5)), 18);
    // The 6th has no mood yet, so counting starts from the 5th and the streak stands. A day later
    // both today and yesterday are empty, and it falls to 0.
    EXPECT_EQ(MoodStatistics::moodStreak(year.moodMap, year.earlierRun, QDate(2027, 1, 6)), 18);
    EXPECT_EQ(MoodStatistics::moodStreak(year.moodMap, year.earlierRun, QDate(2027, 1, 7)), 0);
    // The run is read only when the streak from today gets through the year to 1 January.
    const MoodYear gapSinceThen = load(2027, QDate(2027, 1, 9));
    // The 8th and 9th have no mood, so the streak is already 0 and the December days have no
    // bearing on it.
    EXPECT_TRUE(gapSinceThen.earlierRun.isEmpty());
    EXPECT_EQ(MoodStatistics::moodStreak(gapSinceThen.moodMap, gapSinceThen.earlierRun, QDate(2027, 1, 9)),
              0);
    // On 1 January without a mood yet, yesterday's run counts; the past year's own days suffice.
    const MoodYear lastYear = load(2026, QDate(2027, 1, 1));
    EXPECT_TRUE(lastYear.earlierRun.isEmpty());
    // Counts back from 31 December to the 19th, which is 13 days, all found in the map of 2026.
    EXPECT_EQ(MoodStatistics::moodStreak(lastYear.moodMap, lastYear.earlierRun, QDate(2027, 1, 1)), 13);
    // A future year collects no run, so its streak is 0.
    const MoodYear future = load(2028, QDate(2027, 1, 5));
    EXPECT_TRUE(future.earlierRun.isEmpty());
    // The map of 2028 is empty, so the mood logged on 5 January 2027 is not seen from there.
    EXPECT_EQ(MoodStatistics::moodStreak(future.moodMap, future.earlierRun, QDate(2027, 1, 5)), 0);
}

TEST_F(MoodYearLoaderTest, AFullPageOfOneDaysEntriesBeforeTheYearIsReadPast) {
    // More mood entries on one day than a page of the run's read holds: on 31 December at
    // minutes apart, on 30 December all at the same instant; then a gap on 29 December.
    addMood(QStringLiteral("after the gap"), at(2026, 12, 28), QStringLiteral("mid"));
    // With 300 entries at one instant, a page ends in the middle of them, where the date alone
    // cannot tell which have been read. Skipping the rest or reading the same page again would
    // both show up in this test.
    for (int i = 0; i < 300; ++i)
        addMood(QStringLiteral("same instant"), at(2026, 12, 30, 9, 0), QStringLiteral("good"));
    // The last one falls at 04:16, so all 257 stay on 31 December.
    for (int i = 0; i < 257; ++i)
        addMood(QStringLiteral("busy day"), at(2026, 12, 31, 0, 0).addSecs(i * 60), QStringLiteral("good"));
    // Today is 1 January, without a mood yet: the streak runs into the year before.
    const MoodYear year = load(2027, QDate(2027, 1, 1));
    EXPECT_TRUE(year.moodMap.isEmpty());
    // All 557 entries shrink to two dates, and the empty 29th keeps the 28th out.
    EXPECT_EQ(year.earlierRun, (QSet<QDate>{QDate(2026, 12, 31), QDate(2026, 12, 30)}));
    EXPECT_EQ(MoodStatistics::moodStreak(year.moodMap, year.earlierRun, QDate(2027, 1, 1)), 2);
}

// The review's years are the local years of the moments the program keeps (1 to 9999 in UTC):
// west of Greenwich the first of them is still 31 December 1 BC, east of it the last is already
// 1 January 10000. There is no year 0: the year before 1 AD is 1 BC.
TEST_F(MoodYearLoaderTest, EveryYearAKeptMomentFallsInIsLoadedAndSelectedAndNoOther) {
    const struct Case {
        const char* zone;
        const char* instant;
        int year;
        QDate day;
    } cases[] = {
        {"America/Los_Angeles", "0001-01-01T00:00:00Z", -1, QDate(-1, 12, 31)},
        {"UTC", "0001-01-01T00:00:00Z", 1, QDate(1, 1, 1)},
        {"UTC", "9999-12-31T23:59:00Z", 9999, QDate(9999, 12, 31)},
        {"Asia/Tokyo", "9999-12-31T23:59:00Z", 10000, QDate(10000, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.instant);
        // Set anew for each case, because the same stored instant falls in a different local year
        // depending on the zone: the last one is in 9999 in UTC and in 10000 in Tokyo.
        const ScopedTimeZone zone(c.zone);
        auto entry =
            addMood(QStringLiteral("edge"), QDateTime::fromString(QLatin1String(c.instant), Qt::ISODate),
                    QStringLiteral("good"));
        const MoodYear year = load(c.year);
        EXPECT_EQ(year.moodMap.keys(), QList<QDate>{c.day});
        EXPECT_FALSE(year.failed);
        // The store is shared by all the cases, so each entry is removed before the next zone is
        // set.
        context().remove(entry);
        context().save();
    }
    // Zero does not exist as a year, -2 and 10001 lie just outside the range, and the limits of
    // int would overflow if the loader added or subtracted a year unchecked. All count as years
    // without moods, not as failed reads.
    for (int year : {0, -2, 10001, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        const MoodYear outside = load(year);
        EXPECT_TRUE(outside.moodMap.isEmpty()) << year;
        EXPECT_FALSE(outside.failed) << year;
    }

    // The switcher steps from 1 AD to 1 BC and back, and no further than the years shown.
    const ScopedTimeZone zone("America/Los_Angeles");
    addMood(QStringLiteral("first"),
            QDateTime::fromString(QStringLiteral("0001-01-01T00:00:00Z"), Qt::ISODate),
            QStringLiteral("good"));
    context().save();
    // The state takes its first year from the clock, so the clock has to be in place before the
    // state is made.
    ManualClock clock(at(1, 6, 15));
    MoodReviewState state(container);
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
    EXPECT_EQ(state.selectedYear(), 1);
    state.setSelectedYear(LocalCalendar::yearBefore(state.selectedYear()));
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
    EXPECT_EQ(state.selectedYear(), -1);
    // In Los Angeles the stored instant falls on 31 December 1 BC, so the entry is found under -1
    // and not under 1.
    EXPECT_EQ(state.trackedDays(), 1);
    // Neither the step before 1 BC nor the year 0 is taken up; the selection stays where it was.
    state.setSelectedYear(LocalCalendar::yearBefore(state.selectedYear()));
    state.setSelectedYear(0);
    EXPECT_EQ(state.selectedYear(), -1);
    state.setSelectedYear(LocalCalendar::yearAfter(state.selectedYear()));
    EXPECT_EQ(state.selectedYear(), 1);
    // The year 10000 can still be chosen because some zones have a moment in it, and the step
    // after it changes nothing.
    state.setSelectedYear(10000);
    state.setSelectedYear(LocalCalendar::yearAfter(state.selectedYear()));
    EXPECT_EQ(state.selectedYear(), 10000);
}

TEST_F(MoodYearLoaderTest, AStoreThatCannotBeReadGivesAnEmptyFailedYear) {
    addMood(QStringLiteral("x"), at(2026, 5, 1), QStringLiteral("good"));
    context().save();
    // Renaming a table makes the read fail while the store itself stays open. The entry was saved
    // beforehand, so the empty map below cannot be mistaken for a year without moods.
    context().query(QStringLiteral("ALTER TABLE Attachment RENAME TO Gone"));
    testing::internal::CaptureStdout();
    // Called directly and not through the helper, which would save again, now with the table gone.
    const MoodYear year = MoodYearLoader::load(container, 2026, QDate(2026, 12, 14));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(year.failed);
    EXPECT_TRUE(year.moodMap.isEmpty());
    EXPECT_NE(printed.find("could not be read"), std::string::npos);
}

TEST(MoodStatisticsTest, StreakCountsBackFromTodayOrYesterday) {
    const QDate today(2026, 6, 15);
    // Builds a map from distances in days, so 0 is the given date and 1 the day before. The
    // records are left at their defaults, since a streak depends on which days are present and not
    // on their moods.
    const auto mapOf = [](const QList<int>& daysBack, const QDate& from) {
        MoodMap map;
        for (int back : daysBack)
            map.insert(from.addDays(-back), DayMoodDTO());
        return map;
    };
    struct Case {
        QList<int> daysBack;
        int streak;
    };
    const QList<Case> cases{
        {{}, 0},
        {{1, 2}, 2},          // yesterday and the day before, none today
        {{0}, 1},             // today only
        {{0, 2, 3}, 1},       // today, none yesterday
        {{2, 3, 4, 5, 6}, 0}, // a long run that ended two days ago
        {{0, 1, 2, 3}, 4},
    };
    // The earlier run is empty here, so the streak comes from the map alone.
    for (const Case& c : cases)
        EXPECT_EQ(MoodStatistics::moodStreak(mapOf(c.daysBack, today), {}, today), c.streak)
            << c.daysBack.size();
}

TEST(MoodStatisticsTest, MostFrequentMoodCountsDays) {
    MoodMap map;
    EXPECT_FALSE(MoodStatistics::mostFrequentMood(map));
    const auto add = [&map](int day, Mood mood) { map.insert(QDate(2026, 1, day), withMood(mood)); };
    add(1, Mood::bad);
    add(2, Mood::good);
    add(3, Mood::good);
    EXPECT_EQ(MoodStatistics::mostFrequentMood(map), Mood::good);
    // This makes two days each. Bad was logged first, on the 1st, yet good is still expected, so
    // the tie is not settled by date.
    add(4, Mood::bad);
    EXPECT_EQ(MoodStatistics::mostFrequentMood(map), Mood::good); // a tie keeps the earlier mood
    add(5, Mood::bad);
    EXPECT_EQ(MoodStatistics::mostFrequentMood(map), Mood::bad);
}

TEST(MoodStatisticsTest, DistributionSharesAreTruncatedAndSegmentsKeepTheirLeastWidth) {
    struct Case {
        int count;
        int total;
        int percent;
    };
    // The fraction is cut, not rounded: 2 of 3 gives 66. For 29 of 100 the result is 28, because
    // 0.29 times 100 in double arithmetic comes to slightly less than 29.
    for (const Case& c : QList<Case>{{1, 3, 33}, {2, 3, 66}, {29, 100, 28}, {1, 1, 100}, {12, 40, 30}})
        EXPECT_EQ(MoodStatistics::truncatedPercentage(double(c.count) / double(c.total)), c.percent)
            << c.count << "/" << c.total;

    MoodMap map;
    // Fills all of 2025 with good days except one, which makes a share of 1/365, or about 0.27%.
    // That is small enough to be cut to 0% and to need the least width.
    for (int day = 0; day < 365; ++day)
        map.insert(QDate(2025, 1, 1).addDays(day), withMood(day == 100 ? Mood::terrible : Mood::good));
    const auto entries = MoodStatistics::distributionEntries(map);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).mood, Mood::good);
    EXPECT_EQ(entries.at(1).mood, Mood::terrible);
    EXPECT_EQ(MoodStatistics::segmentHelpText(entries.at(1)), QStringLiteral("Terrible: 1 day (0%)"));
    // Of 500, the single day would get about 1.37 and is raised to 2. The other keeps its 498.63,
    // so the sum is about 500.63.
    const auto widths = MoodStatistics::segmentWidths(entries, 500);
    EXPECT_DOUBLE_EQ(widths.at(1), 2.0);
    EXPECT_GT(widths.at(0) + widths.at(1), 500.0); // the raised segment is not taken from the others

    MoodMap single{{QDate(2026, 1, 1), withMood(Mood::epic)}};
    const auto one = MoodStatistics::distributionEntries(single);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(MoodStatistics::segmentHelpText(one.at(0)), QStringLiteral("Epic: 1 day (100%)"));
    EXPECT_TRUE(MoodStatistics::distributionEntries({}).isEmpty());
}

TEST(MoodStatisticsTest, MonthDaysStartOnTheFirstAndFillFourOrFiveRows) {
    struct Case {
        int year;
        int month;
        int days;
    };
    for (const Case& c : QList<Case>{{2026, 1, 31}, {2026, 2, 28}, {2024, 2, 29}, {2026, 4, 30}}) {
        const QList<QDate> days = MoodStatistics::monthDays(c.year, c.month);
        // Stops the test on a wrong size, since front() and back() below need a list that is not
        // empty.
        ASSERT_EQ(days.size(), c.days);
        EXPECT_EQ(days.front(), QDate(c.year, c.month, 1));
        EXPECT_EQ(days.back(), QDate(c.year, c.month, c.days));
    }
    // A month that does not exist gives an empty list and not the days of a neighbouring month.
    EXPECT_TRUE(MoodStatistics::monthDays(2026, 13).isEmpty());
    ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(MoodStatistics::monthDays(2026, 3).size(), 31); // the month the clocks go forward
}

// Checks just the ending and the year, which leaves the form of the date in between open. A null
// record stands for a day without a mood.
TEST(MoodStatisticsTest, DayHelpTextNamesTheMoodOrItsAbsence) {
    const DayMoodDTO epic = withMood(Mood::epic);
    const QDate day(2026, 3, 5);
    EXPECT_TRUE(MoodStatistics::dayHelpText(day, &epic).endsWith(QStringLiteral(": Epic")));
    EXPECT_TRUE(MoodStatistics::dayHelpText(day, nullptr).endsWith(QStringLiteral(": No mood logged")));
    EXPECT_TRUE(MoodStatistics::dayHelpText(day, nullptr).contains(QStringLiteral("2026")));
}

TEST_F(MoodYearLoaderTest, TheReviewStateReloadsOnYearChangesAndUpdatesAndAppliesTheNewestLoad) {
    ManualClock clock(at(2026, 6, 15));
    addMood(QStringLiteral("this year"), at(2026, 6, 14), QStringLiteral("good"));
    addMood(QStringLiteral("last year"), at(2025, 6, 14), QStringLiteral("bad"));
    context().save();
    MoodReviewState state(container);
    EXPECT_EQ(state.selectedYear(), 2026);
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
    EXPECT_EQ(state.trackedDays(), 1);
    // Nothing is logged on the 15th, which is today, so the one day counted is yesterday.
    EXPECT_EQ(state.moodStreak(), 1);
    state.setSelectedDate(QDate(2026, 6, 14));
    ASSERT_NE(state.selectedRecord(), nullptr);

    // Several loads overlap; the one for the last year asked for is the one applied.
    state.setSelectedYear(2024);
    state.setSelectedYear(2025);
    state.setSelectedYear(2027);
    // The year 2025 is asked for twice with 2027 in between, so a result of 2027 that arrives late
    // must not replace it.
    state.setSelectedYear(2025);
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
    EXPECT_EQ(state.moodMap().keys(), QList<QDate>{QDate(2025, 6, 14)});
    EXPECT_EQ(state.selectedDate(), QDate(2026, 6, 14)); // the selection survives the year change
    // The selected date lies in 2026 and the map now holds 2025, so there is no record for it.
    EXPECT_EQ(state.selectedRecord(), nullptr);
    EXPECT_EQ(state.moodStreak(), 0);

    auto added = addMood(QStringLiteral("new"), at(2025, 7, 1), QStringLiteral("epic"));
    context().save();
    // Posted after the save, because the reload it sets off reads from the store.
    AppEvents::postJournalEntryUpdated(added);
    // Waits for the new figure and not for isLoading, which is also false as long as the reload
    // has not begun.
    ASSERT_TRUE(waitUntil([&] { return state.trackedDays() == 2; }));
}
