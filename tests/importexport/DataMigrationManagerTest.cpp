/*
 * Tests the repair that makes each attachment findable from its entry's text, first as a plain
 * function on one body, then as a run over the whole store. A run starts with `repairMediaTags`,
 * which returns early and goes on in chunks through the event loop, then saves its changes in
 * batches. The tests use the gaps between chunks to edit, delete or save as a user would, and a
 * database trigger to make saves fail. They check the texts, the status messages and the
 * "journalEntryUpdated" posts, and for the save tests also where the disk syncs happen.
 */
#include "importexport/DataMigrationManager.h"
#include "editor/EntryDetailState.h"
#include "importexport/JournalCleaner.h"
#include "markdown/PreviewSnippet.h"
#include "navigation/NavigationState.h"
#include "store/AppEvents.h"
#include "store/SqliteDatabase.h"
#include "support/DiskSyncCounter.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

const QUuid photoId = QUuid::fromString(QStringLiteral("{1A2B3C4D-0000-4000-8000-00000000000A}"));
const QUuid otherId = QUuid::fromString(QStringLiteral("{5E6F7A8B-0000-4000-8000-00000000000B}"));
// The same id as `photoId`, in lower case and without braces. The bodies use it in this form and
// in capitals, since the repair has to find both.
const QString photoIdText = QStringLiteral("1a2b3c4d-0000-4000-8000-00000000000a");

class DataMigrationManagerTest : public StoreFixture {
protected:
    // Runs the repair to its end, recording the status texts in order.
    void runRepair(DataMigrationManager& manager) {
        // The call returns while the run is still going, so the event loop has to turn until it
        // ends. A time-out here marks the test as failed but leaves only this helper, and the
        // caller carries on.
        manager.repairMediaTags(context());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isMigrating(); }, EventLoopWait::patienceMs));
    }

    // The store refuses to update the entries `when` picks (all when empty), as a full disk would.
    void refuseEntryUpdates(const QString& when = {}) {
        // `when` is an SQL condition on the row, such as NEW.title = 'E230'. ABORT makes the
        // update fail with the given text, which the tests then look for in the status message.
        // Call it after the entries are saved and with no other entry updates to come, as those
        // would be refused as well.
        context().database().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON JournalEntry ") +
                                  (when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when) +
                                  QStringLiteral(" BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    }

    // Runs a repair whose save fails to its end; gives the number of "journalEntryUpdated" posts.
    int runFailingRepair(DataMigrationManager& manager) {
        int posts = 0;
        // `posts` is local while the manager lives on in the caller, so the connection has to be
        // cut before this function returns.
        const auto counting = QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated,
                                               &manager, [&] { ++posts; });
        runRepair(manager);
        QObject::disconnect(counting);
        EXPECT_FALSE(manager.isFinished());
        EXPECT_TRUE(manager.statusMessage().contains(QStringLiteral("disk says no")))
            << manager.statusMessage().toStdString();
        EXPECT_FALSE(manager.statusMessage().startsWith(QStringLiteral("Complete!")));
        return posts;
    }
};

} // namespace

// `repairedBody` gives the new text, or nothing when the body can stay as it is. An attachment
// whose id is in the text loses its plain reference; one with neither id nor file name there gets
// a reference appended after a blank line; the others are left alone.
TEST(MediaLinkRepairBody, OneAttachmentAgainstTheBody) {
    using Link = DataMigrationManager::AttachmentLink;
    struct Case {
        const char* what;
        QString body;
        std::vector<Link> attachments;
        std::optional<QString> expected;
    };
    const QString ref = QStringLiteral("![](photo.jpg)");
    // File names are looked for anywhere in the text and in any case, so "myphoto.jpg.bak" counts
    // as naming photo.jpg and nothing is appended. Two attachments with one name are both judged
    // against the body as given, which is why "T" gets the reference twice. Removing a reference
    // at the end takes the blank lines before it along, while those after a reference at the start
    // stay.
    const std::vector<Case> cases{
        {"not named at all: appended", QStringLiteral("Text"), {{photoId, "photo.jpg"}}, "Text\n\n" + ref},
        {"no attachments: untouched", QStringLiteral("![](x.jpg)"), {}, std::nullopt},
        {"named in another form and case",
         QStringLiteral("![](photo:PHOTO.JPG)"),
         {{photoId, "photo.jpg"}},
         std::nullopt},
        {"inside a longer name",
         QStringLiteral("see myphoto.jpg.bak"),
         {{photoId, "photo.jpg"}},
         std::nullopt},
        {"id in capitals, reference after it",
         QStringLiteral("1A2B3C4D-0000-4000-8000-00000000000A here\n\n") + ref,
         {{photoId, "photo.jpg"}},
         QStringLiteral("1A2B3C4D-0000-4000-8000-00000000000A here")},
        {"reference first, id elsewhere",
         ref + QStringLiteral("\n\nmore ") + photoIdText,
         {{photoId, "photo.jpg"}},
         QStringLiteral("\n\nmore ") + photoIdText},
        {"id present, file only in a photo: reference",
         QStringLiteral("![](photo:photo.jpg) ") + photoIdText,
         {{photoId, "photo.jpg"}},
         std::nullopt},
        {"undashed id does not count",
         QStringLiteral("1A2B3C4D000040008000000000000000A"),
         {{photoId, "photo.jpg"}},
         QStringLiteral("1A2B3C4D000040008000000000000000A\n\n") + ref},
        {"empty file name", QStringLiteral("Text"), {{photoId, ""}}, QStringLiteral("Text\n\n![]()")},
        {"two attachments, one name: appended twice",
         QStringLiteral("T"),
         {{photoId, "photo.jpg"}, {otherId, "photo.jpg"}},
         "T\n\n" + ref + "\n\n" + ref},
        // A file named after its own id keeps its only reference, run after run.
        {"file named after its id",
         QStringLiteral("T\n\n![](") + photoIdText.toUpper() + ".jpg)",
         {{photoId, photoIdText.toUpper() + ".jpg"}},
         std::nullopt},
        {"file named after its id, not referenced",
         QStringLiteral("T"),
         {{photoId, photoIdText + ".jpg"}},
         QStringLiteral("T\n\n![](") + photoIdText + ".jpg)"},
        // Odd names go between angle brackets, so the link reads back whole; a second run finds
        // the name written so and adds nothing.
        {"name with a parenthesis and blanks",
         QStringLiteral("T"),
         {{photoId, "we)ird (1).jpeg"}},
         QStringLiteral("T\n\n![](<we)ird (1).jpeg>)")},
        {"name with angle brackets and a backslash",
         QStringLiteral("T"),
         {{photoId, "a<b>\\c.jpg"}},
         QStringLiteral("T\n\n![](<a\\<b\\>\\c.jpg>)")},
        {"odd name with its id in the text: its reference goes",
         QStringLiteral("T ") + photoIdText + QStringLiteral("\n\n![](<we)ird (1).jpeg>)"),
         {{photoId, "we)ird (1).jpeg"}},
         QStringLiteral("T ") + photoIdText},
    };
    for (const Case& c : cases) {
        const auto repaired = DataMigrationManager::repairedBody(c.body, c.attachments);
        EXPECT_EQ(repaired, c.expected) << c.what;
        if (repaired) { // a second run changes nothing
            // Feeds the result back in. Appended names are now found in the text, and where a
            // reference was removed the id is still there, which keeps it from being appended
            // again.
            EXPECT_EQ(DataMigrationManager::repairedBody(*repaired, c.attachments), std::nullopt) << c.what;
        }
    }
}

TEST_F(DataMigrationManagerTest, SixtyEntriesReportAt25And50And60AndASecondRunChangesNothing) {
    auto journal = addJournal();
    std::vector<std::shared_ptr<JournalEntry>> entries;
    for (int i = 0; i < 60; ++i) {
        auto entry = addEntry(journal, QStringLiteral("E%1").arg(i), QStringLiteral("Body %1").arg(i));
        // Picks entries 0, 10, 20, 30, 40 and 50, which gives the 6 updates expected below.
        if (i % 10 == 0)
            addAttachment(entry, QStringLiteral("p%1.jpg").arg(i));
        entries.push_back(entry);
    }
    // Has an attachment that its text does not name, so the repair would change it if it looked in
    // the trash. It must also stay out of the total of 60.
    auto trashed = addEntry(journal, QStringLiteral("Trashed"), QStringLiteral("old"));
    addAttachment(trashed, QStringLiteral("t.jpg"));
    trashed->setTrashedDate(QDateTime::currentDateTime());
    // A date far in the past, so that a repair stamping the entry as modified would be seen at
    // once.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1'000'000);
    entries[0]->setModifiedDate(modified);
    context().save();

    DataMigrationManager manager;
    EXPECT_EQ(manager.statusMessage(), QStringLiteral("Ready to start repair..."));
    std::vector<QString> statuses;
    std::vector<int> progressAtStatus;
    QObject::connect(&manager, &DataMigrationManager::statusMessageChanged, [&](const QString& text) {
        statuses.push_back(text);
        // Read while the text is being announced, which shows that the progress is set before the
        // message that speaks of it.
        progressAtStatus.push_back(manager.currentProgress());
    });
    int posts = 0;
    // A post without an entry adds 1, one with an entry 100, so a sum of 1 proves a single post
    // that names no entry.
    QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, &manager,
                     [&](const std::shared_ptr<JournalEntry>& entry) { posts += entry ? 100 : 1; });

    manager.repairMediaTags(context());
    EXPECT_TRUE(manager.isMigrating());
    // The run has gone as far as its first pause when the call returns, with the 25th entry
    // announced.
    EXPECT_EQ(manager.currentProgress(), 25) << "the run yields before the 25th entry";
    manager.repairMediaTags(context()); // a second run while one runs does nothing
    EXPECT_EQ(manager.currentProgress(), 25);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isMigrating(); }, EventLoopWait::patienceMs));

    // An entry is announced at each multiple of 25 and at the last one, so 60 entries give 25, 50
    // and 60. The saving line appears because there is something to save.
    EXPECT_EQ(
        statuses,
        (std::vector<QString>{
            QStringLiteral("Fetching entries..."), QStringLiteral("Repairing entry 25 of 60..."),
            QStringLiteral("Repairing entry 50 of 60..."), QStringLiteral("Repairing entry 60 of 60..."),
            QStringLiteral("Saving changes for 6 entries..."),
            QStringLiteral("Complete! Cleaned and updated media tags for 6 entries.")}));
    EXPECT_EQ(progressAtStatus[1], 25);
    EXPECT_EQ(progressAtStatus[3], 60);
    EXPECT_TRUE(manager.isFinished());
    EXPECT_EQ(manager.totalEntries(), 60);
    EXPECT_EQ(manager.updatedCount(), 6);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(entries[0]->bodyText(), QStringLiteral("Body 0\n\n![](p0.jpg)"));
    // The snippet is stored beside the body it is made from, so a repair that changed only the
    // body would leave the entry list showing old text.
    EXPECT_EQ(entries[0]->previewSnippet(), makePreviewSnippet(entries[0]->bodyText()));
    // The repair is not an edit by the user, so the entry keeps its modified date.
    EXPECT_EQ(entries[0]->modifiedDate(), modified);
    EXPECT_EQ(entries[1]->bodyText(), QStringLiteral("Body 1"));
    EXPECT_EQ(trashed->bodyText(), QStringLiteral("old"));
    EXPECT_FALSE(entries[0]->hasChanges()) << "saved";

    statuses.clear();
    // The same manager is used again, so this also checks that its count starts over: 6 after the
    // first run, 0 after this one.
    runRepair(manager);
    EXPECT_EQ(manager.updatedCount(), 0);
    EXPECT_EQ(statuses.back(),
              QStringLiteral("Complete! All media attachments are properly linked and deduplicated."));
    EXPECT_EQ(posts, 1) << "nothing changed, nothing posted";
}

TEST_F(DataMigrationManagerTest, AnEntryEditedOrDeletedDuringTheRunIsRepairedAsItNowReads) {
    auto journal = addJournal();
    std::vector<std::shared_ptr<JournalEntry>> entries;
    // Thirty entries are just enough for the run to pause once, before the 25th, with entries 1
    // and 2 behind it.
    for (int i = 0; i < 30; ++i) {
        auto entry = addEntry(journal, QStringLiteral("E%1").arg(i), QStringLiteral("Body"));
        addAttachment(entry, QStringLiteral("p%1.jpg").arg(i));
        entries.push_back(entry);
    }
    context().save();
    DataMigrationManager manager;
    manager.repairMediaTags(context());
    ASSERT_TRUE(manager.isMigrating());
    // Between two chunks the user types into one entry and deletes another.
    entries[1]->setBodyText(QStringLiteral("Typed"));
    // The vector still points at the entry after its removal, so the run meets a deleted object
    // and not a null one. It has to pass over it, which leaves 30 - 1 = 29 updates.
    context().remove(entries[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isMigrating(); }, EventLoopWait::patienceMs));
    EXPECT_EQ(entries[1]->bodyText(), QStringLiteral("Typed\n\n![](p1.jpg)"));
    EXPECT_EQ(manager.updatedCount(), 29);
    EXPECT_TRUE(manager.isFinished());
}

TEST_F(DataMigrationManagerTest, AFailedSaveIsReportedAndTakesTheRunBack) {
    auto journal = addJournal();
    auto entry = addEntry(journal, QStringLiteral("E"), QStringLiteral("Body"));
    addAttachment(entry, QStringLiteral("p.jpg"));
    context().save();
    auto pending = addJournal(QStringLiteral("Pending")); // not the run's to take back
    refuseEntryUpdates();
    DataMigrationManager manager;
    // No batch was stored, so nothing may be announced.
    EXPECT_EQ(runFailingRepair(manager), 0);
    EXPECT_EQ(entry->bodyText(), QStringLiteral("Body"));
    // Taking the run back has to restore the text and also clear the unsaved mark; otherwise the
    // next save by anyone would try to write the entry again.
    EXPECT_FALSE(entry->hasChanges());
    // Stored before the run's own saves began, in a save of its own.
    EXPECT_FALSE(pending->hasChanges());
    // The first journal and "Pending": what the user had not saved yet survives the failed run.
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Journal>()), 2);
}

TEST_F(DataMigrationManagerTest, ASaveFailingInTheSecondBatchKeepsTheFirstAndTakesItsOwnBack) {
    // The numbers below follow from this size: entries 0 to 199 are the first batch and 200 to 249
    // the second.
    static_assert(DataMigrationManager::saveBatchSize == 200);
    auto journal = addJournal();
    std::vector<std::shared_ptr<JournalEntry>> entries;
    for (int i = 0; i < 250; ++i) {
        auto entry = addEntry(journal, QStringLiteral("E%1").arg(i), QStringLiteral("Body"));
        addAttachment(entry, QStringLiteral("p%1.jpg").arg(i));
        entries.push_back(entry);
    }
    context().save();
    // Refuses one entry in the middle of the second batch. That one failure has to take back all
    // 50 entries of its batch.
    refuseEntryUpdates(QStringLiteral("NEW.title = 'E230'"));
    DataMigrationManager manager;
    EXPECT_EQ(runFailingRepair(manager), 1) << "the first batch is stored";
    // Counts what was stored, not what was repaired in memory, so it stays at 200 although 250
    // texts were worked out.
    EXPECT_EQ(manager.updatedCount(), 200);
    EXPECT_EQ(entries[0]->bodyText(), QStringLiteral("Body\n\n![](p0.jpg)"));
    EXPECT_EQ(entries[199]->bodyText(), QStringLiteral("Body\n\n![](p199.jpg)"));
    EXPECT_FALSE(entries[199]->hasChanges());
    // The first entry of the batch, the refused one and the last, so entries on both sides of the
    // refusal are seen to be taken back.
    for (int i : {200, 230, 249}) {
        EXPECT_EQ(entries[std::size_t(i)]->bodyText(), QStringLiteral("Body")) << i;
        EXPECT_FALSE(entries[std::size_t(i)]->hasChanges()) << i;
    }
}

TEST_F(DataMigrationManagerTest, NoLiveEntriesEndsAtOnceWithoutSaving) {
    DataMigrationManager manager;
    std::vector<QString> statuses;
    QObject::connect(&manager, &DataMigrationManager::statusMessageChanged,
                     [&](const QString& text) { statuses.push_back(text); });
    runRepair(manager);
    // There is no "Saving changes" line between the two: with nothing repaired the save is left
    // out.
    EXPECT_EQ(statuses,
              (std::vector<QString>{QStringLiteral("Fetching entries..."),
                                    QStringLiteral("Complete! All media attachments are properly linked "
                                                   "and deduplicated.")}));
    EXPECT_EQ(manager.totalEntries(), 0);
    EXPECT_TRUE(manager.isFinished());
}

// The run's batches are synced to the disk on workers, the commits' syncs too, and the log starts
// over at no batch: no save of the run waits for the disk on the main thread, however busy the
// disk is. The user's own saves still sync in their commits, during the run as after it.
TEST_F(DataMigrationManagerTest, TheRunsSavesNeverWaitForTheDiskOnTheMainThread) {
    // Made before the store is reopened, so the connection used by this test is opened with the
    // counter already in place.
    DiskSyncCounter syncs;
    reopenStore();
    auto journal = addJournal();
    std::vector<std::shared_ptr<JournalEntry>> entries;
    // 450 entries make three batches, of 200, 200 and 50, so the run has several commits in which
    // a sync could land on the main thread.
    for (int i = 0; i < 450; ++i) {
        auto entry = addEntry(journal, QStringLiteral("E%1").arg(i), QStringLiteral("Body"));
        addAttachment(entry, QStringLiteral("p%1.jpg").arg(i));
        entries.push_back(entry);
    }
    context().save();
    // The save just made is an ordinary one, which syncs on the main thread and would spoil the
    // count of zero.
    syncs.reset();
    DataMigrationManager manager;
    runRepair(manager);
    EXPECT_EQ(manager.updatedCount(), 450);
    EXPECT_EQ(syncs.onMainThread(), 0);

    // A user's save while a batch is being written waits for it and is synced like any save.
    for (auto& entry : entries)
        entry->setBodyText(QStringLiteral("Body"));
    // The references are gone from the texts again, so the next run has all 450 entries to repair
    // and to write.
    context().save();
    syncs.reset();
    manager.repairMediaTags(context());
    // Waits until a batch is being written, so that the save below really falls into the middle of
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return context().isSavingInSteps(); }, EventLoopWait::patienceMs));
    // Entry 449 belongs to the last batch, so its new title and its repaired text are written by
    // different saves. Neither may undo the other.
    entries[449]->setTitle(QStringLiteral("Typed"));
    context().save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isMigrating(); }, EventLoopWait::patienceMs));
    // The run alone gave zero above, so what is counted here comes from the user's save.
    EXPECT_GT(syncs.onMainThread(), 0);
    EXPECT_FALSE(entries[449]->hasChanges());

    // Reads the entry back from the file instead of from memory: it must have the typed title and
    // the repaired text together.
    reopenStore();
    const auto stored = context().fetch(
        FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), QStringLiteral("Typed"))));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->bodyText(), QStringLiteral("Body\n\n![](p449.jpg)"));
}

TEST_F(DataMigrationManagerTest, TypingWhileASheetsRepairRunsLeavesNoConflictedCopy) {
    // The two repairs the sheets start over every entry's text, each as the user runs it.
    DataMigrationManager manager;
    const struct {
        const char* what;
        QString body;   // what each entry holds
        QString typed;  // what the user types into the open entry while the repair reads
        QString stored; // that entry's text once the repair and the editor are done
        std::function<void(ModelContext&, bool&)> start;
    } cases[] = {
        {"media links", QStringLiteral("Body"), QStringLiteral("Typed"),
         QStringLiteral("Typed\n\n![](p3.jpg)"),
         [&manager](ModelContext& context, bool& done) {
             // The connection lasts as long as the manager and refers to this case's `done`, so
             // the manager must not run again once the case is over. The second case leaves it
             // alone.
             QObject::connect(&manager, &DataMigrationManager::isMigratingChanged, &manager,
                              [&done](bool running) {
                                  // The signal also comes with true at the start of the run; only
                                  // the change to false means the end.
                                  if (!running)
                                      done = true;
                              });
             manager.repairMediaTags(context);
         }},
        {"Day One links", QStringLiteral("![](photo:AB12)"), QStringLiteral("Typed ![](photo:AB12)"),
         QStringLiteral("Typed ![](p3.jpg)"),
         [](ModelContext& context, bool& done) {
             // The context and the flag are passed as parameters, not captured. The lambda is a
             // temporary that is gone once the coroutine first waits, and captures would go with
             // it, while the parameters are kept in the coroutine's frame.
             [](ModelContext& c, bool& d) -> QCoro::Task<> {
                 co_await JournalCleaner::fixDayOneLinks(c, {}, {});
                 d = true;
             }(context, done);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto journal = addJournal();
        std::vector<std::shared_ptr<JournalEntry>> entries;
        for (int i = 0; i < 30; ++i) {
            auto entry = addEntry(journal, QStringLiteral("E%1").arg(i), c.body);
            addAttachment(entry, QStringLiteral("p%1.jpg").arg(i));
            entries.push_back(entry);
        }
        context().save();
        NavigationState nav;
        auto editor = std::make_unique<EntryDetailState>(entries[3], context(), &nav);
        // The editor has the entry open before the repair starts, so the repair changes a text
        // that an editor already holds. That is the situation in which a conflicted copy could
        // arise.
        editor->appear();

        bool done = false;
        c.start(context(), done);
        // The repair has to be still under way here, or the typing below would come after it and
        // the test would show nothing.
        ASSERT_FALSE(done);
        editor->setTextDraft(c.typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, EventLoopWait::patienceMs));
        // The editor closes after the repair has ended, so the draft and the repaired link both
        // have to end up in the one entry.
        editor->willDisappear();
        editor.reset();

        // A copy would be an extra entry with this ending, such as "E3 (Conflicted Copy)".
        EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>(
                      Predicate::endsWith(QStringLiteral("title"), QStringLiteral(" (Conflicted Copy)")))),
                  0);
        // The typed words and the link are both there: "Typed" gains ![](p3.jpg) at its end, and
        // in the other case photo:AB12 becomes p3.jpg where it stands.
        EXPECT_EQ(entries[3]->bodyText(), c.stored);
        EXPECT_FALSE(context().hasChanges());
        // Clears away this case's journal, as the next one adds its own with entries of the same
        // titles.
        context().remove(journal);
        context().save();
    }
}
