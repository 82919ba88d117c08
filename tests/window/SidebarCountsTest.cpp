#include "window/SidebarCounts.h"
#include "WidgetTestHelpers.h"
#include "navigation/NavigationState.h"
#include "support/StoreFixture.h"

#include <QSignalSpy>

using WidgetTestHelpers::settle;

namespace {

QDateTime local(int year, int month, int day, int hour = 12, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

class SidebarCountsTest : public StoreFixture {};

} // namespace

TEST_F(SidebarCountsTest, CountsEveryNumberTheSidebarShows) {
    auto alpha = addJournal(QStringLiteral("Alpha"), 0);
    auto beta = addJournal(QStringLiteral("Beta"), 1);
    auto empty = addJournal(QStringLiteral("Empty"), 2);

    auto tagged = addEntry(alpha, QStringLiteral("Today"), QStringLiteral("Hello"), local(2024, 6, 15, 9));
    tagged->addTag(Tag::findOrCreate(context(), QStringLiteral("x")));
    addAttachment(tagged, QStringLiteral("a.jpeg"));
    // Same day years ago, late in the evening; only blanks; the empty mood text is a mood.
    auto blank =
        addEntry(alpha, QStringLiteral("Blank"), QStringLiteral("  \n\t \u2028"), local(2019, 6, 15, 23, 30));
    blank->setMoodRaw(QString());
    // A body that is only a media reference has text; an unknown mood text is a mood.
    auto media =
        addEntry(alpha, QStringLiteral("Media"), QStringLiteral("![](photo:x.jpeg)"), local(2024, 6, 14));
    media->setMoodRaw(QStringLiteral("unknown"));
    auto trashed = addEntry(alpha, QStringLiteral("Trashed"), QString(), local(2024, 6, 15));
    trashed->setTrashedDate(local(2024, 6, 15));
    auto copy =
        addEntry(beta, QStringLiteral("Trip (Conflicted Copy)"), QStringLiteral("x"), local(2024, 1, 1));
    copy->setMood(Mood::good);
    auto loose = addEntry(nullptr, QStringLiteral("No journal"), QStringLiteral("x"), local(2023, 6, 15));
    loose->setMood(Mood::good);
    context().save();

    const auto counts =
        SidebarCounts::compute(container, local(2024, 6, 15, 8), {alpha->id(), beta->id(), empty->id()});

    EXPECT_EQ(counts.todayMatchesCount, 3); // tagged, blank, loose
    EXPECT_EQ(counts.trashedCount, 1);
    EXPECT_EQ(counts.initialJournalCounts,
              (QHash<QUuid, int>{{alpha->id(), 3}, {beta->id(), 1}, {empty->id(), 0}}));
    EXPECT_EQ(counts.auditCounts, (QHash<AuditFilterType, int>{{AuditFilterType::noMedia, 4},
                                                               {AuditFilterType::noTags, 4},
                                                               {AuditFilterType::noText, 1},
                                                               {AuditFilterType::noMood, 1},
                                                               {AuditFilterType::conflicted, 1}}));
}

TEST_F(SidebarCountsTest, AnImportSavingDuringTheCountNeverMakesANumberNegative) {
    auto journal = addJournal();
    addEntry(journal, QStringLiteral("one"), QStringLiteral("x"));
    addEntry(journal, QStringLiteral("two"), QStringLiteral("x"));
    context().save();
    auto tag = Tag::findOrCreate(context(), QStringLiteral("imported"));
    // An import's batch of tagged entries with media lands between two reads of the count.
    const auto importBatch = [&] {
        for (int i = 0; i < 5; ++i) {
            auto entry = addEntry(journal, QStringLiteral("imported %1").arg(i), QStringLiteral("x"));
            entry->addTag(tag);
            addAttachment(entry, QStringLiteral("p%1.jpeg").arg(i));
        }
        context().save();
    };
    const auto counts =
        SidebarCounts::compute(container, QDateTime::currentDateTime(), {journal->id()}, importBatch);
    // All numbers as the store stood before the batch: one snapshot.
    EXPECT_EQ(counts.initialJournalCounts.value(journal->id()), 2);
    EXPECT_EQ(counts.auditCounts.value(AuditFilterType::noTags), 2);
    EXPECT_EQ(counts.auditCounts.value(AuditFilterType::noMedia), 2);
    const auto after = SidebarCounts::compute(container, QDateTime::currentDateTime(), {journal->id()});
    EXPECT_EQ(after.initialJournalCounts.value(journal->id()), 7);
    EXPECT_EQ(after.auditCounts.value(AuditFilterType::noTags), 2);
}

TEST_F(SidebarCountsTest, LeapDayCountsOnlyOnLeapDay) {
    auto journal = addJournal();
    addEntry(journal, QStringLiteral("Leap"), QStringLiteral("x"), local(2020, 2, 29, 10));
    context().save();

    const struct {
        QDateTime now;
        int expected;
    } cases[] = {
        {local(2024, 2, 29), 1}, {local(2023, 2, 28), 0}, {local(2023, 3, 1), 0}, {local(2024, 3, 1), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SidebarCounts::compute(container, c.now, {}).todayMatchesCount, c.expected)
            << c.now.toString().toStdString();
}

TEST_F(SidebarCountsTest, CountsTodayAcrossCenturies) {
    // Dates centuries apart are read one by one rather than sought year by year.
    auto journal = addJournal();
    addEntry(journal, QStringLiteral("Old"), QStringLiteral("x"), local(1600, 6, 15, 0, 30));
    addEntry(journal, QStringLiteral("New"), QStringLiteral("x"), local(2024, 6, 15, 23, 59));
    addEntry(journal, QStringLiteral("Eve"), QStringLiteral("x"), local(1999, 6, 14, 23, 59));
    context().save();
    EXPECT_EQ(SidebarCounts::compute(container, local(2025, 6, 15), {}).todayMatchesCount, 2);
}

// Before the first count no journal's number is known, not even from its cached rows (they are of
// another moment than the other numbers); a journal the count did not know shows its cached rows.
TEST_F(SidebarCountsTest, NoJournalCountIsKnownBeforeTheFirstCount) {
    auto journal = addJournal();
    context().save();
    NavigationState nav;
    SidebarCounts counts;
    const QUuid uncached = QUuid::createUuid();
    const QUuid later = QUuid::createUuid();
    nav.setJournalRows(journal->id(), {std::make_shared<EntryListDTO>(), std::make_shared<EntryListDTO>()});
    nav.setJournalRows(later, {std::make_shared<EntryListDTO>()});
    EXPECT_FALSE(counts.hasCounts());
    EXPECT_EQ(counts.journalCount(journal->id(), nav), std::nullopt);
    EXPECT_EQ(counts.journalCount(uncached, nav), std::nullopt);

    counts.refresh(container, QDateTime::currentDateTime(), {journal->id()});
    settle();
    EXPECT_TRUE(counts.hasCounts());
    // Counted now: the store has no live entry for it.
    EXPECT_EQ(counts.journalCount(journal->id(), nav), 0);
    EXPECT_EQ(counts.journalCount(uncached, nav), 0);
    EXPECT_EQ(counts.journalCount(later, nav), 1);
}

TEST_F(SidebarCountsTest, OnlyTheNewestRefreshPublishes) {
    auto first = addJournal(QStringLiteral("First"));
    addEntry(first, QStringLiteral("a"));
    context().save();
    SidebarCounts counts;
    QSignalSpy published(&counts, &SidebarCounts::countsChanged);

    counts.refresh(container, QDateTime::currentDateTime(), {first->id()});
    auto second = addJournal(QStringLiteral("Second"));
    addEntry(second, QStringLiteral("b"));
    addEntry(second, QStringLiteral("c"));
    context().save();
    counts.refresh(container, QDateTime::currentDateTime(), {first->id(), second->id()});
    settle(); // the second waits for the first, then runs

    // The older count never reached the sidebar.
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(counts.initialJournalCounts(), (QHash<QUuid, int>{{first->id(), 1}, {second->id(), 2}}));
}
