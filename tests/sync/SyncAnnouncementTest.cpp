/*
 * Checks what listeners learn from a merge. The fixture stores a journal with four entries and
 * then records every journalEntryUpdated signal; most tests fill a payload, pass it to
 * applyPayload() and compare the recorded changes with the entries that should have been affected.
 * The last test runs the merge through mergeInSteps() instead and reads the journals a window
 * shows.
 */
#include "navigation/MainWindowState.h"
#include "store/AppEvents.h"
#include "support/MergeInSteps.h"
#include "support/StoreFixture.h"
#include "sync/SyncManager.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// What the merge announces once it is stored: the entries it made, changed or deleted, by id.
class SyncAnnouncement : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        journal = addJournal();
        changed = addEntry(journal, QStringLiteral("changed"));
        untouched = addEntry(journal, QStringLiteral("untouched"));
        trashed = addEntry(journal, QStringLiteral("trashed"));
        trashed->setTrashedDate(QDateTime::currentDateTimeUtc().addDays(-1));
        withMedia = addEntry(journal, QStringLiteral("media"));
        context().save();
        // Connected only after the save, so that nothing the setup does is recorded as a merge's
        // announcement.
        QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, &receiver,
                         [this](const EntryChange& change) { changes.push_back(change); });
    }

    SyncPayload payload() const {
        SyncPayload p;
        p.serverTimestamp = QDateTime::currentDateTimeUtc();
        return p;
    }
    // Starts from the entry's present state, so the id and the other fields still match. The date
    // lies 60 seconds ahead to make the record clearly newer than an entry created a moment ago.
    static SyncEntryDTO newer(JournalEntry& entry, const QString& title) {
        SyncEntryDTO record = SyncManager::makeEntryDTO(entry);
        record.title = title;
        record.modifiedDate = QDateTime::currentDateTimeUtc().addSecs(60);
        return record;
    }
    // A set makes the comparison independent of the order in which the entries are announced.
    static std::set<QString> ids(const EntryChange& change) {
        std::set<QString> out;
        for (const auto& entry : change.entries())
            out.insert(entry->id().toString());
        return out;
    }

    std::shared_ptr<Journal> journal;
    std::shared_ptr<JournalEntry> changed, untouched, trashed, withMedia;
    QObject receiver;
    // Gets one element per signal, so its size is the number of announcements.
    std::vector<EntryChange> changes;
};

} // namespace

TEST_F(SyncAnnouncement, CarriesExactlyTheEntriesTheMergeChanged) {
    SyncPayload p = payload();
    p.entries.append(newer(*changed, QStringLiteral("changed on the phone")));
    p.entries.append(SyncManager::makeEntryDTO(*untouched));      // the same version: nothing to do
    p.entries.append(newer(*trashed, QStringLiteral("refused"))); // still in the trash there too
    SyncEntryDTO made;
    made.id = QUuid::createUuid();
    made.title = QStringLiteral("new");
    made.creationDate = QDateTime::currentDateTimeUtc();
    made.journalID = journal->id();
    p.entries.append(made);
    // No entry record is sent for withMedia; the attachment naming it is enough to count it as
    // changed.
    p.attachments.append({QUuid::createUuid(), QStringLiteral("photo"), QStringLiteral("p.jpeg"),
                          QDateTime::currentDateTimeUtc(), withMedia->id()});
    SyncManager::shared().applyPayload(p, context());

    // An assertion that ends the test, because front() on an empty vector is undefined.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes.front().isEverything());
    // Equality also proves the absences: untouched and trashed were in the payload but must not be
    // announced.
    EXPECT_EQ(ids(changes.front()),
              (std::set<QString>{changed->id().toString(), made.id.toString(), withMedia->id().toString()}));
    EXPECT_EQ(trashed->title(), QStringLiteral("trashed"));
}

TEST_F(SyncAnnouncement, ADeletedJournalTakesItsEntriesAndAnnouncesEverything) {
    auto other = addJournal(QStringLiteral("Other"), 1);
    addEntry(other, QStringLiteral("goes with it"));
    context().save();
    SyncPayload p = payload();
    p.deletedJournalIDs = QList<QUuid>{other->id()};
    SyncManager::shared().applyPayload(p, context());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes.front().isEverything());
}

TEST_F(SyncAnnouncement, AMergeThatChangesNothingSaysNothing) {
    SyncPayload p = payload();
    p.entries.append(SyncManager::makeEntryDTO(*untouched));
    SyncManager::shared().applyPayload(p, context());
    // Not even an announcement with an empty set of entries is allowed.
    EXPECT_TRUE(changes.empty());
}

// The window's list of journals follows the journals a merge makes, renames and deletes as soon as
// the merge is stored, without waiting for a save of the window's own.
TEST_F(SyncAnnouncement, TheWindowsJournalsFollowTheMergeAtOnce) {
    // Saved before the window is made, so that the window starts out showing it and its removal
    // can be seen.
    auto gone = addJournal(QStringLiteral("Gone"), 1);
    context().save();
    MainWindowState window(context());
    // Asks the window afresh on each call. The names are sorted, so the expected lists must be in
    // sorted order too: "Gone" comes before the fixture's journal, and "Work" after it.
    const auto names = [&] {
        QStringList out;
        for (const auto& shown : window.journals())
            out.append(shown->name());
        out.sort();
        return out;
    };
    ASSERT_EQ(names(), (QStringList{QStringLiteral("Gone"), journal->name()}));
    SyncPayload p = payload();
    SyncJournalDTO work;
    work.id = QUuid::createUuid();
    work.name = QStringLiteral("Work");
    work.colorHex = QStringLiteral("#FF0000");
    work.creationDate = QDateTime::currentDateTimeUtc();
    p.journals.append(work);
    p.deletedJournalIDs = QList<QUuid>{gone->id()};
    // As the server merges it: on a context of its own, which the window's then takes over.
    testing::internal::CaptureStdout();
    // waitFor() runs an event loop until the merge has finished, so steps that need this thread
    // can proceed. An empty string means success.
    const QString error = QCoro::waitFor(mergeInSteps(std::make_shared<const SyncPayload>(p), &context()));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Read straight after the merge, with no save or further event processing that could have
    // refreshed the list.
    EXPECT_EQ(names(), (QStringList{journal->name(), QStringLiteral("Work")}));
}
