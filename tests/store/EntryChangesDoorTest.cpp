/*
 * Drives the calls that add or delete entries and journals through one table of cases, with SQLite
 * either taking the write or refusing it. For each case the store is brought back to two journals
 * with one entry apiece, then the act runs while a listener is attached to AppEvents. The outcome
 * is checked against the context's pending changes, the announcements heard and the rows that a
 * second context reads. Refusal is switched on after the setup is saved and off again before the
 * rows are counted, so it touches nothing but the act itself.
 */
#include "store/AppEvents.h"
#include "store/EntryChange.h"
#include "store/EntryChanges.h"
#include "store/SqliteDatabase.h"
#include "support/StoreFixture.h"

#include <QCoreApplication>

#include <functional>

namespace {

class EntryChangesDoor : public StoreFixture {
protected:
    // What the door announced: the entries listed, or none for a change of possibly every entry.
    struct Heard {
        int announcements = 0;
        int everything = 0;
        std::vector<std::shared_ptr<JournalEntry>> listed;
    };
    // The connected lambda writes into the local `heard` by reference, so the connection has to be
    // cut before the function returns. Left in place, a later announcement would write into an
    // object that is gone.
    Heard listen(const std::function<void()>& act) {
        Heard heard;
        const auto connection = QObject::connect(
            &AppEvents::instance(), &AppEvents::journalEntryUpdated, [&heard](const EntryChange& change) {
                ++heard.announcements;
                if (change.isEverything())
                    ++heard.everything;
                heard.listed.insert(heard.listed.end(), change.entries().begin(), change.entries().end());
            });
        act();
        // Anything the act queued is delivered while the listener is still connected, so a late or
        // second announcement is counted as well.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QObject::disconnect(connection);
        return heard;
    }
    // What another connection reads: what is on the disk.
    qint64 storedJournals() {
        ModelContext reader(container);
        return reader.fetchCount(FetchDescriptor<Journal>());
    }
    qint64 storedEntries() {
        ModelContext reader(container);
        return reader.fetchCount(FetchDescriptor<JournalEntry>());
    }
};

} // namespace

// Every write of an entry or a journal that the window makes through the door, with the store
// taking it and refusing it: what is on the disk, what is left pending, and what is announced
// (after the save, once; nothing for a change that was not stored).
TEST_F(EntryChangesDoor, EveryWriteIsStoredAndAnnouncedOnceOrTakenBackInSilence) {
    enum class Announced { entry, everything, nothing };
    struct Case {
        const char* what;
        bool storeRefuses;
        // Made ready on a store with the journal "Kept" and its live entry, and "Gone" with one
        // entry in the trash; returns the change.
        std::function<EntryChanges::Outcome(ModelContext&)> act;
        EntryChanges::Outcome::Status status;
        // Both counts start at 2. A stored new entry gives 2 and 3; deleting "Gone" takes its
        // trashed entry along and gives 1 and 1; a refused write leaves 2 and 2.
        qint64 journalsAfter, entriesAfter;
        Announced announced;
        // True where a refused change must stay in the context for a later save; otherwise the
        // context must hold no changes after the act.
        bool leftPending = false;
    };
    using Status = EntryChanges::Outcome::Status;
    // `front()` needs at least one journal in the store, which the setup guarantees. Which of the
    // two it returns does not matter, since the case checks totals.
    const auto newEntry = [](ModelContext& c) {
        auto journal = c.fetch(FetchDescriptor<Journal>()).front();
        return EntryChanges::insert(c, JournalEntry::make(QStringLiteral("new"), QString(),
                                                          QDateTime::currentDateTimeUtc(), std::nullopt,
                                                          journal));
    };
    // Gives null when no title matches, so the titles used by the acts must stay the same as those
    // the setup writes.
    const auto entryTitled = [](ModelContext& c, const QString& title) {
        for (const auto& entry : c.fetch(FetchDescriptor<JournalEntry>()))
            if (entry->title() == title)
                return entry;
        return std::shared_ptr<JournalEntry>();
    };
    const auto journalNamed = [](ModelContext& c, const QString& name) {
        for (const auto& journal : c.fetch(FetchDescriptor<Journal>()))
            if (journal->name() == name)
                return journal;
        return std::shared_ptr<Journal>();
    };
    const auto deleteTrashed = [&](ModelContext& c) {
        return EntryChanges::remove(c, entryTitled(c, QStringLiteral("trashed")));
    };
    const auto deleteLive = [&](ModelContext& c) {
        return EntryChanges::remove(c, entryTitled(c, QStringLiteral("live")));
    };
    const auto newJournal = [](ModelContext& c) {
        return EntryChanges::insertJournal(c, Journal::make(QStringLiteral("New"), QStringLiteral("#007AFF"),
                                                            QStringLiteral("book.closed.fill"), 0));
    };
    // The trailing `true` sets this act apart from `newJournal`: with it, a refused insert stays
    // pending instead of being taken back.
    const auto firstJournal = [](ModelContext& c) {
        return EntryChanges::insertJournal(c,
                                           Journal::make(QStringLiteral("Personal"),
                                                         QStringLiteral("#007AFF"),
                                                         QStringLiteral("book.closed.fill"), 0),
                                           true);
    };
    const auto deleteJournal = [&](ModelContext& c) {
        return EntryChanges::removeJournal(c, journalNamed(c, QStringLiteral("Gone")));
    };
    const Case cases[] = {
        {"a new entry", false, newEntry, Status::stored, 2, 3, Announced::entry},
        {"a new entry", true, newEntry, Status::saveFailed, 2, 2, Announced::nothing},
        {"an entry of the trash deleted for good", false, deleteTrashed, Status::stored, 2, 1,
         Announced::entry},
        {"an entry of the trash deleted for good", true, deleteTrashed, Status::saveFailed, 2, 2,
         Announced::nothing},
        {"a live entry deleted for good", false, deleteLive, Status::refused, 2, 2, Announced::nothing},
        {"a new journal", false, newJournal, Status::stored, 3, 2, Announced::nothing},
        {"a new journal", true, newJournal, Status::saveFailed, 2, 2, Announced::nothing},
        {"the first start's journal", true, firstJournal, Status::saveFailed, 2, 2, Announced::nothing, true},
        {"a journal deleted with its entry", false, deleteJournal, Status::stored, 1, 1,
         Announced::everything},
        {"a journal deleted with its entry", true, deleteJournal, Status::saveFailed, 2, 2,
         Announced::nothing},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(std::string(one.what) + (one.storeRefuses ? ", the store refusing" : ""));
        reopenStore();
        // The expected counts are absolute, so journals still in the store from the case before,
        // or from the fixture, must be gone before the two known ones are added.
        for (const auto& journal : context().fetch(FetchDescriptor<Journal>()))
            context().remove(journal);
        context().save();
        addEntry(addJournal(QStringLiteral("Kept")), QStringLiteral("live"));
        addEntry(addJournal(QStringLiteral("Gone")), QStringLiteral("trashed"))
            ->setTrashedDate(QDateTime::currentDateTimeUtc());
        context().save();
        if (one.storeRefuses)
            context().database().exec(QStringLiteral("PRAGMA query_only = 1"));

        EntryChanges::Outcome outcome;
        const Heard heard = listen([&] { outcome = one.act(context()); });

        EXPECT_EQ(outcome.status, one.status);
        // A refusal by the rules, such as deleting a live entry, carries no error; an error comes
        // with a failed save and with nothing else.
        EXPECT_EQ(outcome.error.has_value(), one.status == Status::saveFailed);
        EXPECT_EQ(context().hasChanges(), one.leftPending);
        // Lifted here because the pending journal is saved over this same connection at the end of
        // the case.
        context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
        EXPECT_EQ(storedJournals(), one.journalsAfter);
        EXPECT_EQ(storedEntries(), one.entriesAfter);
        switch (one.announced) {
        case Announced::entry:
            EXPECT_EQ(heard.announcements, 1);
            EXPECT_EQ(heard.listed.size(), 1u);
            break;
        case Announced::everything:
            EXPECT_EQ(heard.announcements, 1);
            EXPECT_EQ(heard.everything, 1);
            break;
        case Announced::nothing:
            EXPECT_EQ(heard.announcements, 0);
            break;
        }
        if (one.leftPending) {
            // The count goes from 2 to 3 here, which shows that the refused journal was kept whole
            // and not merely flagged as a change.
            context().save(); // the next save stores it
            EXPECT_EQ(storedJournals(), one.journalsAfter + 1);
        }
    }
}
