/*
 * Builds a row of saved entries, nearly all from one plain entry with a single thing changed, and
 * compares their expected standings with SidebarEntryStanding::of, SidebarLedger::find and
 * SidebarLedger::standingsNow. The cases, the entries and the wanted standings are matched by
 * index, so the three lists have to stay in step. The entries are saved once; a new ledger then
 * reads them under each time zone through a context of its own.
 */
#include "store/SidebarEntryStanding.h"
#include "store/SidebarLedger.h"
#include "support/ScopedTimeZone.h"
#include "support/StoreFixture.h"

#include <functional>
#include <ostream>

// What a failed comparison shows of a standing.
void PrintTo(const SidebarEntryStanding& s, std::ostream* out) {
    *out << "{journalRow " << s.journalRow << (s.trashed ? ", trashed" : "") << (s.today ? ", today" : "")
         << (s.withoutText ? ", withoutText" : "") << (s.withoutMood ? ", withoutMood" : "")
         << (s.conflictedCopy ? ", conflictedCopy" : "") << (s.withMedia ? ", withMedia" : "")
         << (s.withTags ? ", withTags" : "") << "}";
}

namespace {

class SidebarEntryStandingTest : public StoreFixture {};

// The texts end in Z, which makes Qt read them as UTC; without it they would be local time and
// shift with the zone.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate);
}

} // namespace

// Every rule of an entry's standing is decided three ways: on the entry in memory (a change
// followed one entry at a time), by the store's SQL over all entries (the count), and by the SQL
// for a batch of entries (a large change followed). A table of entries, one rule at stake in each,
// in one store: all three ways give each the standing it should have, in two zones whose "today"
// holds different moments.
TEST_F(SidebarEntryStandingTest, TheStoreAndTheEntryInMemoryDecideEveryRuleAlike) {
    auto journal = addJournal();
    auto tag = Tag::findOrCreate(context(), QStringLiteral("walk"));
    const QDate today(2024, 6, 16);
    struct Case {
        const char* name;
        std::function<void(JournalEntry&)> make;
        std::function<void(SidebarEntryStanding&)> expected; // from a plain entry's standing
        // Set apart from expected, which does not know the zone. 20:00 UTC on 15 June is 05:00 on
        // the 16th in Tokyo, nine hours ahead, so that entry is today's only there; the year plays
        // no part.
        bool todayInUtc = false;
        bool todayInTokyo = false;
        bool inJournal = true;
    };
    const std::vector<Case> cases{
        {"plain", [](JournalEntry&) {}, [](SidebarEntryStanding&) {}},
        {"trashed, with nothing else recorded",
         [&](JournalEntry& e) {
             // No text, no mood, a tag and a 16 June date in both zones would each set a flag on
             // an entry outside the trash. Here only trashed may come out.
             e.setTrashedDate(utc("2024-06-01T00:00:00Z"));
             e.setBodyText(QString());
             e.setMoodRaw(std::nullopt);
             e.setCreationDate(utc("2023-06-16T12:00:00Z"));
             e.addTag(tag);
         },
         [](SidebarEntryStanding& s) { s.trashed = true; }},
        {"the 15th in UTC, the 16th in Tokyo",
         [](JournalEntry& e) { e.setCreationDate(utc("2023-06-15T20:00:00Z")); },
         [](SidebarEntryStanding&) {}, false, true},
        {"the 16th in UTC, the 17th in Tokyo",
         [](JournalEntry& e) { e.setCreationDate(utc("2020-06-16T16:00:00Z")); },
         [](SidebarEntryStanding&) {}, true, false},
        {"the 16th in both, centuries ago",
         [](JournalEntry& e) { e.setCreationDate(utc("1450-06-16T10:00:00Z")); },
         [](SidebarEntryStanding&) {}, true, true},
        {"no text", [](JournalEntry& e) { e.setBodyText(QString()); },
         [](SidebarEntryStanding& s) { s.withoutText = true; }},
        {"only blanks and line breaks",
         [](JournalEntry& e) { e.setBodyText(QStringLiteral(" \n\t\u2028\u3000\u00A0")); },
         [](SidebarEntryStanding& s) { s.withoutText = true; }},
        {"only a media reference",
         [](JournalEntry& e) { e.setBodyText(QStringLiteral("![](photo:x.jpeg)")); },
         [](SidebarEntryStanding&) {}},
        {"no mood", [](JournalEntry& e) { e.setMoodRaw(std::nullopt); },
         [](SidebarEntryStanding& s) { s.withoutMood = true; }},
        {"the empty mood text", [](JournalEntry& e) { e.setMoodRaw(QString()); },
         [](SidebarEntryStanding&) {}},
        {"a conflicted copy", [](JournalEntry& e) { e.setTitle(QStringLiteral("Trip (Conflicted Copy)")); },
         [](SidebarEntryStanding& s) { s.conflictedCopy = true; }},
        {"the suffix in other case",
         [](JournalEntry& e) { e.setTitle(QStringLiteral("Trip (conflicted copy)")); },
         [](SidebarEntryStanding&) {}},
        {"the suffix not at the end",
         [](JournalEntry& e) { e.setTitle(QStringLiteral("Trip (Conflicted Copy) 2")); },
         [](SidebarEntryStanding&) {}},
        {"with media",
         [](JournalEntry& e) {
             e.appendAttachment(Attachment::make(QStringLiteral("a.jpeg"), AttachmentType::photo));
         },
         [](SidebarEntryStanding& s) { s.withMedia = true; }},
        {"with a tag", [&](JournalEntry& e) { e.addTag(tag); },
         [](SidebarEntryStanding& s) { s.withTags = true; }},
        {"in no journal", [](JournalEntry&) {}, [](SidebarEntryStanding& s) { s.journalRow = 0; }, false,
         false, false},
    };
    std::vector<std::shared_ptr<JournalEntry>> entries;
    for (const Case& c : cases) {
        auto entry = addEntry(c.inJournal ? journal : nullptr, QStringLiteral("Entry"),
                              QStringLiteral("words"), utc("2022-03-01T12:00:00Z"));
        // Without a mood, withoutMood would show in every case. It is set before make runs, so
        // that a case can still clear it.
        entry->setMood(Mood::good);
        c.make(*entry);
        entries.push_back(entry);
    }
    context().save();
    // Media removed again, as the user can: the entry holds none.
    auto removed =
        addEntry(journal, QStringLiteral("Entry"), QStringLiteral("words"), utc("2022-03-01T12:00:00Z"));
    removed->setMood(Mood::good);
    auto photo = addAttachment(removed, QStringLiteral("b.jpeg"));
    // Saved with the photo first, so that the removal below changes an entry already stored with
    // media.
    context().save();
    removed->removeAttachment(photo);
    context().remove(photo);
    context().save();

    for (const char* zoneName : {"UTC", "Asia/Tokyo"}) {
        SCOPED_TRACE(zoneName);
        // In place before the ledger reads, since which day an entry falls on is decided in local
        // time.
        const ScopedTimeZone zone(zoneName);
        SidebarLedger ledger;
        ModelContext reading(container);
        ledger.readJournals(reading);
        ledger.readEntries(reading, today);
        ledger.readConditions(reading);
        EXPECT_EQ(ledger.journalIDs.value(journal->persistentModelID().rowid), journal->id());

        std::vector<std::pair<qint64, SidebarEntryStanding>> wanted;
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SidebarEntryStanding expected;
            // Set before c.expected runs, because the case in no journal puts it back to 0.
            expected.journalRow = journal->persistentModelID().rowid;
            // Wrapped in QByteArray to compare the text; == on two char pointers would compare
            // addresses.
            expected.today = QByteArray(zoneName) == "UTC" ? c.todayInUtc : c.todayInTokyo;
            c.expected(expected);
            wanted.emplace_back(entries[i]->persistentModelID().rowid, expected);
        }
        SidebarEntryStanding plain;
        plain.journalRow = journal->persistentModelID().rowid;
        wanted.emplace_back(removed->persistentModelID().rowid, plain);
        // Goes last, at the index just past the cases, where the loops below name it "media
        // removed".
        entries.push_back(removed);

        for (size_t i = 0; i < wanted.size(); ++i) {
            SCOPED_TRACE(i < cases.size() ? cases[i].name : "media removed");
            const auto& [row, expected] = wanted[i];
            EXPECT_EQ(SidebarEntryStanding::of(*entries[i], today), expected) << "in memory";
            // A row the ledger does not hold gives an empty optional, which fails here too.
            EXPECT_EQ(ledger.find(row), expected) << "by the store's SQL";
        }
        // No day is passed here, yet the today flags must agree with the day given to readEntries.
        const auto batch = ledger.standingsNow(entries);
        // Ends the test on a mismatch, as the loop below indexes batch by the size of wanted.
        ASSERT_EQ(batch.size(), wanted.size());
        for (size_t i = 0; i < wanted.size(); ++i) {
            SCOPED_TRACE(i < cases.size() ? cases[i].name : "media removed");
            EXPECT_EQ(batch[i].first, wanted[i].first);
            EXPECT_EQ(batch[i].second, wanted[i].second) << "by the SQL for a batch";
        }
        // Takes removed off again for the next zone. With 16 cases, the second pass would
        // otherwise hand over 18 entries against 17 wanted standings.
        entries.pop_back();
    }
}
