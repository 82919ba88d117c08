/*
 * Checks the numbers beside the sidebar's items: today's matches across the years, the trash, each
 * journal's entries and the audit filters. SidebarCounts::compute reads them from the store in one
 * go and serves as the reference. A SidebarCounts object keeps published numbers instead:
 * refresh() counts in the background, and follow() moves the numbers by a single announced change.
 * The tests therefore save to the store first, then count or announce, and wait wherever a
 * background count has to finish. The longest test runs a table of changes against one store and
 * compares the kept numbers with a new count after each.
 */
#include "window/SidebarCounts.h"
#include "WidgetTestHelpers.h"
#include "WindowTestSupport.h"
#include "insights/HistoryLoad.h"
#include "navigation/NavigationState.h"
#include "platform/Clock.h"
#include "platform/LocalDayWatch.h"
#include "store/AppEvents.h"
#include "store/Attachment.h"
#include "store/EntryChanges.h"
#include "support/ScopedTimeZone.h"
#include "support/StoreFixture.h"
#include "sync/SyncManager.h"

#include <QSignalSpy>

using WidgetTestHelpers::settle;

namespace {

// Gives a time in the system's time zone, since QDateTime takes local time when no zone is named.
// The default of noon keeps an entry well away from midnight, so tests that care only about the
// day need not give an hour.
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

    // It is 8:00 here while the entry "Today" is dated 9:00 the same day. It still counts, because
    // the match is by month and day and not by whether the moment has passed.
    const auto counts =
        SidebarCounts::compute(container, local(2024, 6, 15, 8), {alpha->id(), beta->id(), empty->id()});

    EXPECT_EQ(counts.todayMatchesCount, 3); // tagged, blank, loose
    // A trashed entry counts here and nowhere else: "Trashed" is dated today and lies in alpha,
    // yet adds neither to today's matches nor to alpha's number.
    EXPECT_EQ(counts.trashedCount, 1);
    // A journal without entries is listed with 0 rather than left out. The journals add up to 3 +
    // 1 + 0 = 4 of the five live entries, because "No journal" belongs to none of them.
    EXPECT_EQ(counts.initialJournalCounts,
              (QHash<QUuid, int>{{alpha->id(), 3}, {beta->id(), 1}, {empty->id(), 0}}));
    // Five entries are live: tagged, blank, media, copy and loose. Only tagged has an attachment
    // and a tag, so the other 4 lack each; the photo reference in the body of media does not count
    // as media. Only blank has no text. Only tagged has no mood, since an empty or unknown mood
    // text still is one. Entries outside any journal are audited too.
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
        // Were the entries without tags worked out as total less tagged, with the total read
        // before this batch and the tagged after it, the result would be 2 - 5 = -3.
        for (int i = 0; i < 5; ++i) {
            auto entry = addEntry(journal, QStringLiteral("imported %1").arg(i), QStringLiteral("x"));
            entry->addTag(tag);
            addAttachment(entry, QStringLiteral("p%1.jpeg").arg(i));
        }
        context().save();
    };
    // The last argument is called in the middle of the count, which puts the batch's save between
    // two of its reads without needing a second thread.
    const auto counts =
        SidebarCounts::compute(container, QDateTime::currentDateTime(), {journal->id()}, importBatch);
    // All numbers as the store stood before the batch: one snapshot.
    EXPECT_EQ(counts.initialJournalCounts.value(journal->id()), 2);
    EXPECT_EQ(counts.auditCounts.value(AuditFilterType::noTags), 2);
    EXPECT_EQ(counts.auditCounts.value(AuditFilterType::noMedia), 2);
    const auto after = SidebarCounts::compute(container, QDateTime::currentDateTime(), {journal->id()});
    // The 7 proves that the batch really was saved during the first count; without that, the
    // checks above would pass for nothing. The entries without tags stay at 2, as the five new
    // ones came with a tag.
    EXPECT_EQ(after.initialJournalCounts.value(journal->id()), 7);
    EXPECT_EQ(after.auditCounts.value(AuditFilterType::noTags), 2);
}

TEST_F(SidebarCountsTest, LeapDayCountsOnlyOnLeapDay) {
    auto journal = addJournal();
    addEntry(journal, QStringLiteral("Leap"), QStringLiteral("x"), local(2020, 2, 29, 10));
    context().save();

    // An entry of 29 February does not move to a neighbouring day in a common year: neither 28
    // February nor 1 March 2023 counts it.
    const struct {
        QDateTime now;
        int expected;
    } cases[] = {
        {local(2024, 2, 29), 1}, {local(2023, 2, 28), 0}, {local(2023, 3, 1), 0}, {local(2024, 3, 1), 0}};
    for (const auto& c : cases) {
        // The empty list asks for no journal's number; today's matches are counted over the
        // entries all the same.
        const SidebarCountsResult counts = SidebarCounts::compute(container, c.now, {});
        EXPECT_EQ(counts.todayMatchesCount, c.expected) << c.now.toString().toStdString();
        EXPECT_TRUE(counts.ledger) << "each entry's standing adds up to the numbers";
    }
}

// The badge counts the days This Day in History lists, by one rule: across centuries (dates read
// one by one rather than sought year by year), and across the eras, where there is no year 0 and a
// day of 1 BC west of Greenwich is a moment of 1 AD in UTC.
TEST_F(SidebarCountsTest, CountsTodayAsTheHistoryListsIt) {
    // Fixes a moment in UTC whatever the zone, so that the case's own zone decides which local day
    // it falls on.
    const auto utc = [](const char* text) { return QDateTime::fromString(QLatin1String(text), Qt::ISODate); };
    const struct Case {
        const char* name;
        const char* zone;
        std::vector<QDateTime> entries;
        QDateTime now;
        int expected;
    } cases[] = {
        {"centuries apart",
         "Europe/Berlin",
         {local(1600, 6, 15, 0, 30), local(2024, 6, 15, 23, 59), local(1999, 6, 14, 23, 59)},
         local(2025, 6, 15),
         2},
        // 22:00 on 31 December 1 BC in New York.
        {"1 BC, sought year by year",
         "America/New_York",
         {utc("0001-01-01T03:00:00Z"), utc("0001-01-01T17:00:00Z"), utc("0002-01-01T03:00:00Z")},
         local(2024, 12, 31),
         2},
        {"1 BC among dates centuries later",
         "America/New_York",
         {utc("0001-01-01T03:00:00Z"), utc("2020-12-31T17:00:00Z"), utc("1999-12-31T12:00:00Z")},
         local(2024, 12, 31),
         3},
        {"1 AD east of Greenwich",
         "Asia/Tokyo",
         {utc("0001-01-01T00:00:00Z"), utc("2000-01-01T00:00:00Z")},
         local(2024, 1, 1),
         2},
    };
    auto journal = addJournal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedTimeZone zone(c.zone);
        std::vector<std::shared_ptr<JournalEntry>> added;
        for (const QDateTime& date : c.entries)
            added.push_back(addEntry(journal, QStringLiteral("E"), QStringLiteral("x"), date));
        context().save();
        const QDate today = c.now.date();
        const SidebarCountsResult counts = SidebarCounts::compute(container, c.now, {});
        // In the second case, 03:00 UTC on 1 January is still the evening of 31 December in New
        // York, so the first and third entries match. 17:00 UTC is about midday on 1 January
        // there, so the second does not: 2 of 3.
        EXPECT_EQ(counts.todayMatchesCount, c.expected);
        // The history list is asked for the same month and day and must find as many entries as
        // the badge says, or a user would open a list that disagrees with its number.
        EXPECT_EQ(qsizetype(HistoryLoad::entriesOnDay(container, today.month(), today.day()).size()),
                  c.expected);
        EXPECT_TRUE(counts.ledger) << "each entry's standing adds up to the numbers";
        // The cases share one store and journal, so each takes its entries out again; left in,
        // they could match the day of a later case.
        for (const auto& entry : added)
            context().remove(entry);
        context().save();
    }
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
    // Two cached rows for a journal that has no entry in the store: the two sources disagree on
    // purpose, so the checks below can tell which one an answer came from.
    nav.setJournalRows(journal->id(), {std::make_shared<EntryListDTO>(), std::make_shared<EntryListDTO>()});
    nav.setJournalRows(later, {std::make_shared<EntryListDTO>()});
    EXPECT_FALSE(counts.hasCounts());
    EXPECT_EQ(counts.journalCount(journal->id(), nav), std::nullopt);
    EXPECT_EQ(counts.journalCount(uncached, nav), std::nullopt);

    // Only this one journal is asked for, so both other ids stay unknown to the count.
    counts.refresh(container, QDateTime::currentDateTime(), {journal->id()});
    settle();
    EXPECT_TRUE(counts.hasCounts());
    // Counted now: the store has no live entry for it.
    EXPECT_EQ(counts.journalCount(journal->id(), nav), 0);
    // Once there are counts, a journal that was neither counted nor cached shows 0 instead of no
    // number, while the one below, cached but not counted, shows its single row.
    EXPECT_EQ(counts.journalCount(uncached, nav), 0);
    EXPECT_EQ(counts.journalCount(later, nav), 1);
}

TEST_F(SidebarCountsTest, OnlyTheNewestRefreshPublishes) {
    auto first = addJournal(QStringLiteral("First"));
    addEntry(first, QStringLiteral("a"));
    context().save();
    SidebarCounts counts;
    QSignalSpy published(&counts, &SidebarCounts::countsChanged);

    // No wait follows this call, so its count is already out of date when the second refresh is
    // asked for.
    counts.refresh(container, QDateTime::currentDateTime(), {first->id()});
    auto second = addJournal(QStringLiteral("Second"));
    addEntry(second, QStringLiteral("b"));
    addEntry(second, QStringLiteral("c"));
    context().save();
    counts.refresh(container, QDateTime::currentDateTime(), {first->id(), second->id()});
    settle(); // the second waits for the first, then runs

    // The older count never reached the sidebar.
    EXPECT_EQ(published.count(), 1);
    // The numbers are those of the second request: the first one named only the first journal and
    // could not have given a 2 for the second.
    EXPECT_EQ(counts.initialJournalCounts(), (QHash<QUuid, int>{{first->id(), 1}, {second->id(), 2}}));
}

// Every kind of change of entries, as its own path makes and announces it, moves the numbers in
// the turn it is announced: right after the announcement, before any count could run, each number
// equals a count of the store read independently. A change of possibly every entry is counted.
TEST_F(SidebarCountsTest, FollowsEveryKindOfChangeInTheTurnItIsAnnounced) {
    // Late on 15 June in UTC, already 16 June in Tokyo.
    std::optional<ScopedTimeZone> zone;
    // The zone sits in an optional so that a later case can replace it while the test runs.
    zone.emplace("UTC");
    // 23:30 UTC is 8:30 the next morning in Tokyo, nine hours ahead, so a change of zone alone
    // moves today from 15 to 16 June.
    ManualClock clock(QDateTime(QDate(2024, 6, 15), QTime(23, 30), Qt::UTC));
    // Brings the day watch in line with the clock and zone just set, before any counts exist, so
    // that a new day it notices later comes from one of the cases.
    LocalDayWatch::instance().check();
    const QDateTime now = clock.now();
    auto alpha = addJournal(QStringLiteral("Alpha"), 0);
    auto beta = addJournal(QStringLiteral("Beta"), 1);
    auto rain = Tag::findOrCreate(context(), QStringLiteral("rain"));
    // Exactly three years back is the same month and day, so this entry starts among today's
    // matches. Those below dated some days back do not.
    auto plain = addEntry(alpha, QStringLiteral("Plain"), QStringLiteral("words"), now.addYears(-3));
    auto blank = addEntry(alpha, QStringLiteral("Blank"), QStringLiteral(" \n\t\u2028"), now.addDays(-3));
    auto tagged = addEntry(beta, QStringLiteral("Tagged"), QStringLiteral("x"), now.addDays(-40));
    tagged->addTag(rain);
    tagged->setMood(Mood::good);
    auto pictured = addEntry(beta, QStringLiteral("Pictured"), QStringLiteral("x"), now.addDays(-41));
    auto photo = addAttachment(pictured, QStringLiteral("a.jpeg"));
    auto trashed = addEntry(alpha, QStringLiteral("Trashed"), QStringLiteral("x"), now.addDays(-5));
    trashed->setTrashedDate(now);
    auto trashedToo = addEntry(beta, QStringLiteral("Trashed too"), QString(), now.addDays(-6));
    trashedToo->setTrashedDate(now);
    auto loose = addEntry(nullptr, QStringLiteral("Loose"), QStringLiteral("x"), now);
    // Of 16 June: today in Tokyo, not in UTC.
    addEntry(alpha, QStringLiteral("Edge"), QStringLiteral("x"),
             QDateTime(QDate(2023, 6, 16), QTime(2, 0), Qt::UTC));
    context().save();

    const QList<QUuid> journals{alpha->id(), beta->id()};
    SidebarCounts counts;
    counts.refresh(container, now, journals);
    // follow() moves numbers that are already there, so the first count has to be complete before
    // any change is announced.
    ASSERT_TRUE(waitUntil([&] { return counts.hasCounts() && !counts.isCounting(); }));

    QList<bool> followed;
    // Records what follow() answers to each announcement: true if it moved the numbers itself,
    // false if a new count is needed. The time is read at each call rather than taken from `now`,
    // which stays on the starting day even after a case moves the clock.
    QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, &counts,
                     [&](const EntryChange& change) { followed << counts.follow(change, Clock::now()); });
    using EntryChanges::Kind;
    const auto apply = [&](const std::shared_ptr<JournalEntry>& entry, Kind kind,
                           const std::function<void(JournalEntry&)>& change) {
        // A failed ASSERT inside a lambda leaves only the lambda. The failure is recorded, but the
        // case goes on to the comparisons.
        ASSERT_TRUE(EntryChanges::apply(context(), entry, kind, change).isStored());
    };
    // A peer's version of an entry, a minute newer than the store's.
    const auto peerVersion = [&](const std::shared_ptr<JournalEntry>& entry) {
        SyncEntryDTO record = SyncManager::makeEntryDTO(*entry);
        // This is the system's time, not that of the ManualClock, which stands in June 2024.
        record.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(60);
        return record;
    };
    // The payload is taken by value and stamped here, so a case fills in only the entries or
    // attachments it is about.
    const auto sync = [&](SyncPayload payload) {
        payload.serverTimestamp = QDateTime::currentDateTimeUtc();
        SyncManager::shared().applyPayload(payload, context());
    };

    // Shared by two cases: one sync adds an attachment under this id and a later one deletes it by
    // the same id.
    QUuid phoneMedia = QUuid::createUuid();
    // One change and how the sidebar has to learn of it. The cases run in order on the same store,
    // each starting from what the last one left, so moving or removing one can change what later
    // ones test.
    struct Case {
        const char* name;
        std::function<void()> change;
        // True if follow() must manage every announcement of the change. False if the numbers are
        // right only after a new count.
        bool followedInTurn = true;
        bool announced = true; // else today moved: counted again at once, with no change of entries
    };
    const std::vector<Case> cases{
        {"to the trash",
         [&] { apply(plain, Kind::moveToTrash, [&](JournalEntry& e) { e.setTrashedDate(now); }); }},
        {"restored",
         [&] { apply(trashed, Kind::restore, [](JournalEntry& e) { e.setTrashedDate(std::nullopt); }); }},
        {"deleted for good from the trash",
         [&] {
             context().remove(trashedToo);
             context().save();
             // Announced only after the save, when the store no longer has the entry. The shared
             // pointer keeps the object alive, so its last state can still be read to take it out
             // of the numbers.
             EntryChanges::announce(trashedToo);
         }},
        {"its text written away",
         [&] {
             // The ideographic space U+3000 is blank as well, so this entry now joins those
             // without text.
             apply(tagged, Kind::writeBack,
                   [](JournalEntry& e) { e.setBodyText(QStringLiteral(" \u3000")); });
         }},
        {"text written into a blank one",
         [&] {
             apply(blank, Kind::writeBack,
                   [](JournalEntry& e) { e.setBodyText(QStringLiteral("now words")); });
         }},
        {"a mood", [&] { apply(blank, Kind::mood, [](JournalEntry& e) { e.setMood(Mood::good); }); }},
        {"the mood taken off",
         [&] { apply(tagged, Kind::mood, [](JournalEntry& e) { e.setMoodRaw(std::nullopt); }); }},
        {"a tag", [&] { apply(loose, Kind::tags, [&](JournalEntry& e) { e.addTag(rain); }); }},
        {"its tag taken off",
         [&] { apply(tagged, Kind::tags, [&](JournalEntry& e) { e.removeTag(rain); }); }},
        {"media added",
         [&] {
             apply(blank, Kind::mediaAdded, [&](JournalEntry& e) {
                 e.appendAttachment(Attachment::make(QStringLiteral("b.jpeg"), AttachmentType::photo));
             });
         }},
        {"its media removed",
         [&] {
             apply(pictured, Kind::mediaRemoved, [&](JournalEntry& e) {
                 e.removeAttachment(photo);
                 context().remove(photo);
             });
         }},
        {"dated today",
         [&] { apply(tagged, Kind::date, [&](JournalEntry& e) { e.setCreationDate(now.addYears(-1)); }); }},
        {"dated away from today",
         [&] { apply(loose, Kind::date, [&](JournalEntry& e) { e.setCreationDate(now.addDays(-100)); }); }},
        {"a new entry",
         [&] {
             // Dated now and placed in alpha, so both today's matches and alpha's number go up by
             // one.
             ASSERT_TRUE(EntryChanges::insert(
                             context(), JournalEntry::make(QStringLiteral("New"), QString(), now, now, alpha))
                             .isStored());
         }},
        {"a sync moves one between journals and makes one a conflicted copy",
         [&] {
             SyncPayload payload;
             SyncEntryDTO moved = peerVersion(tagged);
             // Only the journal differs from the stored entry: beta loses one and alpha gains one,
             // while the total stays the same.
             moved.journalID = alpha->id();
             SyncEntryDTO copy = peerVersion(loose);
             // The ending of the title is what makes an entry a conflicted copy for the audit, as
             // with "Trip (Conflicted Copy)" in the first test.
             copy.title = QStringLiteral("Loose (Conflicted Copy)");
             payload.entries = {moved, copy};
             sync(payload);
         }},
        {"a sync trashes, restores, adds and tags",
         [&] {
             SyncPayload payload;
             SyncEntryDTO away = peerVersion(blank);
             away.trashedDate = QDateTime::currentDateTimeUtc();
             // This entry went to the trash in the first case. Sent without a trashed date, it
             // comes back and counts as live again.
             SyncEntryDTO back = peerVersion(plain);
             back.trashedDate.reset();
             back.tagNames = {QStringLiteral("walk")};
             SyncEntryDTO fresh;
             fresh.id = QUuid::createUuid();
             fresh.title = QStringLiteral("From the phone");
             fresh.creationDate = now.toUTC();
             fresh.modifiedDate = fresh.creationDate;
             fresh.moodRaw = QStringLiteral("good");
             fresh.journalID = beta->id();
             SyncAttachmentDTO media;
             media.id = phoneMedia;
             media.typeRaw = QStringLiteral("photo");
             media.filename = QStringLiteral("phone.jpeg");
             media.creationDate = now.toUTC();
             // The attachment names its entry by id, and that entry is new in the same payload, so
             // the two have to be joined before the entry counts as having media.
             media.entryID = fresh.id;
             payload.entries = {away, back, fresh};
             payload.attachments = {media};
             sync(payload);
         }},
        {"a sync takes media away",
         [&] {
             SyncPayload payload;
             // The payload names the attachment and not its entry, yet the number of entries
             // without media has to change.
             payload.deletedAttachmentIDs = QList<QUuid>{phoneMedia};
             sync(payload);
         }},
        {"the user's unsent writing kept as a copy by a sync",
         [&] {
             // This writes a local body that no sync has sent, then the peer's version brings a
             // different one. The case makes at least two announcements, the edit's and the
             // sync's, and every one must be followed.
             apply(plain, Kind::writeBack, [](JournalEntry& e) { e.setBodyText(QStringLiteral("mine")); });
             SyncEntryDTO theirs = peerVersion(plain);
             theirs.bodyText = QStringLiteral("theirs");
             SyncPayload payload;
             payload.entries = {theirs};
             sync(payload);
         }},
        {"the trash emptied in one stretch",
         [&] {
             // Keeps the removed entries alive past the save, so that one announcement can cover
             // them all.
             std::vector<std::shared_ptr<JournalEntry>> gone;
             for (const auto& entry : context().fetch(
                      FetchDescriptor<JournalEntry>(Predicate::isNotNull(QStringLiteral("trashedDate"))))) {
                 context().remove(entry);
                 gone.push_back(entry);
             }
             context().save();
             EntryChanges::announce(std::move(gone));
         }},
        {"the system's time zone changes",
         [&] {
             // "Edge", at 2:00 UTC on 16 June 2023, now falls on today's date. Entries dated at
             // 23:30 UTC on 15 June move to 16 June along with today, so they go on matching.
             zone.reset();
             zone.emplace("Asia/Tokyo");
             LocalDayWatch::instance().check();
         },
         false, false},
        {"midnight passes",
         [&] {
             // Today becomes 17 June in Tokyo, so the entries that matched 16 June drop out
             // although none of them was touched.
             clock.advanceDays(1);
             LocalDayWatch::instance().check();
         },
         false, false},
        {"every entry may have changed",
         [&] {
             addEntry(beta, QStringLiteral("Imported"), QStringLiteral("x"), now);
             context().save();
             // This announcement names no entries, so there is nothing to move the numbers by, and
             // follow() has to answer false.
             EntryChanges::announceEverything();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves only the answers to this case's announcements, so an earlier false cannot be
        // taken for its own.
        followed.clear();
        const SidebarCountsResult before = SidebarCounts::compute(container, Clock::now(), journals);
        c.change();
        if (!c.announced) {
            EXPECT_TRUE(followed.isEmpty());
            // Without a difference here, the comparison at the end would pass even if the sidebar
            // had missed the new day.
            EXPECT_NE(SidebarCounts::compute(container, Clock::now(), journals).todayMatchesCount,
                      before.todayMatchesCount)
                << "a row that changes today's count";
            // The test asks for no refresh here: the counts object must have started counting on
            // its own when the day changed.
            ASSERT_TRUE(waitUntil([&] { return !counts.isCounting(); }));
        } else {
            // An empty list contains no false either, so without this check a change that nobody
            // announced would pass the next line as followed.
            ASSERT_FALSE(followed.isEmpty());
            EXPECT_EQ(followed.contains(false), !c.followedInTurn);
        }
        if (c.announced && !c.followedInTurn) {
            // Does what the answer false calls for. For a followed change there is neither refresh
            // nor wait, so its numbers can only come from follow().
            counts.refresh(container, Clock::now(), journals);
            ASSERT_TRUE(waitUntil([&] { return !counts.isCounting(); }));
        }
        // Reads the store afresh, independently of the kept numbers, so a slip in following one
        // case shows under that case's name.
        const SidebarCountsResult store = SidebarCounts::compute(container, Clock::now(), journals);
        EXPECT_EQ(counts.todayMatchesCount(), store.todayMatchesCount);
        EXPECT_EQ(counts.trashedCount(), store.trashedCount);
        EXPECT_EQ(counts.initialJournalCounts(), store.initialJournalCounts);
        EXPECT_EQ(counts.auditCounts(), store.auditCounts);
    }
}
