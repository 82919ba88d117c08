/*
 * Hand-built payloads are merged into a fixture store through SyncManager::applyPayload, and the
 * tests check what was stored, what was printed and whether the in-progress flag was released. A
 * test stores its local records, fills a payload from record() and mediaRecord(), and passes it to
 * apply(), which turns a thrown error into an Outcome. Results are then looked up by id or title.
 * Where a test reopens the store first, its later checks read what was really saved rather than
 * what the context still held in memory.
 */
#include "SyncTestTime.h"
#include "store/AppEvents.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "support/StoreFixture.h"
#include "sync/SyncManager.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Keeps "no date" apart from moment zero: an empty value gives no date, while 0 gives at(0), which
// is a real one.
std::optional<QDateTime> atOpt(std::optional<qint64> seconds) {
    return seconds ? std::optional(at(*seconds)) : std::nullopt;
}

// The form in which the merge prints ids in its collision line. QUuid writes lower case with
// braces by default, so both have to be changed for the text comparison to match.
QString upper(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The body is derived from the title, so an empty title still gives the body " body". Without a
// modified moment the record carries none, and the merge then judges it by its creation date. It
// names no journal and no tags unless the test adds them.
SyncEntryDTO record(const QUuid& id, const QString& title, qint64 created,
                    std::optional<qint64> modified = {}) {
    SyncEntryDTO dto;
    dto.id = id;
    dto.title = title;
    dto.bodyText = title + QStringLiteral(" body");
    dto.creationDate = at(created);
    dto.modifiedDate = atOpt(modified);
    return dto;
}

// The fields are filled by position, so their order has to follow the DTO's. Each record is a
// "video" created at 50; without entryID it belongs to no entry.
SyncAttachmentDTO mediaRecord(const QUuid& id, const QString& filename, std::optional<QUuid> entryID = {}) {
    return {id, QStringLiteral("video"), filename, at(50), entryID};
}

struct Outcome {
    // Empty both when the merge went through and when the store failed, so a test that expects
    // success in full has to look at storeError too.
    std::optional<SyncError::Code> refused;
    bool storeError = false;
    QString printed;
};

class SyncMerge : public StoreFixture {
protected:
    // Carries no last sync moment, so the newer record simply wins and no conflicted copy can
    // arise until a test sets lastSyncTimestamp. The deletion lists are left unset as well.
    static SyncPayload payload() {
        SyncPayload p;
        p.serverTimestamp = at(0);
        return p;
    }

    // Output capture starts before the try block and ends after the handlers, so the printed text
    // is kept also when the merge throws. Captures cannot be nested, which is why a merge started
    // from inside another one calls applyPayload directly. Exceptions other than these two kinds
    // are passed on to the test.
    Outcome apply(const SyncPayload& p) {
        Outcome outcome;
        testing::internal::CaptureStdout();
        try {
            SyncManager::shared().applyPayload(p, context());
        } catch (const SyncError& error) {
            outcome.refused = error.code();
        } catch (const StoreError&) {
            outcome.storeError = true;
        }
        outcome.printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        return outcome;
    }

    std::vector<std::shared_ptr<JournalEntry>> entries() {
        return context().fetch(FetchDescriptor<JournalEntry>());
    }
    // Null when no entry has the id, so a test can also use it to show that a record is absent.
    std::shared_ptr<JournalEntry> entry(const QUuid& id) {
        auto found =
            context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
        return found.empty() ? nullptr : found.front();
    }
    // Finds entries whose id the test cannot know beforehand, such as a conflicted copy, which
    // gets a new one. Of several with the same title it returns the first.
    std::shared_ptr<JournalEntry> entryTitled(const QString& title) {
        auto found =
            context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), title)));
        return found.empty() ? nullptr : found.front();
    }
    std::shared_ptr<Attachment> media(const QUuid& id) {
        auto found = context().fetch(FetchDescriptor<Attachment>(Predicate::equal(QStringLiteral("id"), id)));
        return found.empty() ? nullptr : found.front();
    }
    // Keeps the order in which the entry holds its tags, so comparisons with a list check the
    // order too.
    QStringList tagNames(const std::shared_ptr<JournalEntry>& e) {
        QStringList names;
        for (const auto& tag : e->tags())
            names << tag->name();
        return names;
    }
    // Sorted, because the fetch asks for no order. The sort is case-sensitive: capitals come
    // before small letters.
    QStringList allTagNames() {
        QStringList names;
        for (const auto& tag : context().fetch(FetchDescriptor<Tag>()))
            names << tag->name();
        names.sort();
        return names;
    }
};

} // namespace

// Pins both limits from either side: 9 trashed entries pass and 10 are refused, 24 deleted
// attachments pass and 25 are refused. A force flag of false counts like none at all, and true
// lifts both limits.
TEST_F(SyncMerge, GuardsRefuseMassDeletionUnlessForced) {
    auto journal = addJournal();
    addEntry(journal, QStringLiteral("kept"));
    context().save();
    struct Case {
        int trashed;
        int deletedMedia;
        std::optional<bool> force;
        const char* printed; // empty: accepted
    };
    // The last row exceeds both limits yet expects only the line about entries: they are checked
    // first, and the refusal ends the merge there.
    const Case cases[] = {
        {9, 0, std::nullopt, ""},
        {10, 0, std::nullopt, "Sync Blocked: Mass deletion of 10 entries detected.\n"},
        {10, 0, false, "Sync Blocked: Mass deletion of 10 entries detected.\n"},
        {10, 0, true, ""},
        {0, 24, std::nullopt, ""},
        {0, 25, std::nullopt, "Sync Blocked: Mass deletion of 25 attachments detected.\n"},
        {0, 25, true, ""},
        {12, 30, std::nullopt, "Sync Blocked: Mass deletion of 12 entries detected.\n"}, // one line only
    };
    for (const Case& c : cases) {
        SyncPayload p = payload();
        p.forceDelete = c.force;
        for (int i = 0; i < c.trashed; ++i) {
            // Entries unknown here count as much as stored ones.
            SyncEntryDTO dto = record(QUuid::createUuid(), QStringLiteral("gone"), 100);
            dto.trashedDate = at(200);
            p.entries.append(dto);
        }
        if (c.deletedMedia > 0) {
            // The list is optional, so it has to be given a value before anything can be appended
            // through it.
            p.deletedAttachmentIDs = QList<QUuid>{};
            for (int i = 0; i < c.deletedMedia; ++i)
                p.deletedAttachmentIDs->append(QUuid::createUuid());
        }
        // An ordinary entry beside the deletions: it shows that an accepted payload is really
        // applied and that a refused one leaves out its harmless records as well.
        p.entries.append(record(QUuid::createUuid(), QStringLiteral("marker"), 100));
        // Counted anew in each case, because entries accepted by earlier cases stay in the store.
        const size_t before = entries().size();

        const Outcome outcome = apply(p);
        const bool refused = *c.printed != '\0';
        EXPECT_EQ(outcome.printed, QLatin1String(c.printed)) << c.trashed << "/" << c.deletedMedia;
        EXPECT_EQ(outcome.refused == SyncError::massDeletionDetected, refused);
        // Trashed records unknown here are stored too: with 9 of them an accepted payload adds 9 +
        // 1 = 10 entries, while a refused one adds none.
        EXPECT_EQ(entries().size(), refused ? before : before + size_t(c.trashed) + 1);
        // A flag left set by a refusal would make each later case fail with syncInProgress instead
        // of its own result.
        EXPECT_FALSE(SyncManager::shared().isSyncInProgress());
    }

    // Journal deletions are not limited.
    SyncPayload many = payload();
    many.deletedJournalIDs = QList<QUuid>{};
    for (int i = 0; i < 100; ++i)
        many.deletedJournalIDs->append(QUuid::createUuid());
    EXPECT_FALSE(apply(many).refused);
}

// The merge sends its notification while it still holds the flag. A slot connected in the same
// thread runs at once, inside applyPayload, which gives the test a way to start a second merge
// during the first.
TEST_F(SyncMerge, AnotherMergeInProgressIsRefusedAndLeavesTheFlag) {
    std::optional<SyncError::Code> nested;
    bool flagDuringNested = false;
    int notifications = 0;
    bool sawTheNewEntry = false;
    bool savedBeforeNotice = false;
    const auto connection = QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated,
                                             [&](const std::shared_ptr<JournalEntry>& e) {
                                                 ++notifications;
                                                 // The merge names the entry it made.
                                                 sawTheNewEntry = e && e->title() == QStringLiteral("new");
                                                 // The context has no changes left at this point, so
                                                 // a listener is told of the entry only after it was
                                                 // saved.
                                                 savedBeforeNotice = !context().hasChanges();
                                                 try {
                                                     SyncManager::shared().applyPayload(payload(), context());
                                                 } catch (const SyncError& error) {
                                                     nested = error.code();
                                                 }
                                                 // Read after the inner merge was refused: the
                                                 // refusal must not clear a flag that belongs to the
                                                 // outer merge.
                                                 flagDuringNested = SyncManager::shared().isSyncInProgress();
                                             });
    SyncPayload p = payload();
    p.entries.append(record(QUuid::createUuid(), QStringLiteral("new"), 100));
    const Outcome outcome = apply(p);
    // The slot refers to local variables of this test, while the AppEvents instance lives on after
    // it, so the connection has to end here.
    QObject::disconnect(connection);

    EXPECT_FALSE(outcome.refused);
    EXPECT_EQ(nested, SyncError::syncInProgress);
    EXPECT_TRUE(flagDuringNested);
    // The inner call prints while apply() is still capturing for the outer merge, so its line ends
    // up in the outer outcome.
    EXPECT_TRUE(outcome.printed.contains(
        QLatin1String("Sync rejected: Another sync operation is already in progress.\n")));
    // Just the outer merge notifies. If the refused one did too, the slot would call itself again.
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(sawTheNewEntry);
    EXPECT_TRUE(savedBeforeNotice);
    EXPECT_FALSE(SyncManager::shared().isSyncInProgress());
}

// The rule behind the rows: when both sides changed after the last sync the incoming record
// becomes a copy, even at equal moments. Otherwise the incoming record wins only if it is strictly
// newer.
TEST_F(SyncMerge, EntryMatrixOfMomentsAndLastSync) {
    auto journal = addJournal();
    struct Case {
        const char* name;
        std::optional<qint64> lastSync;
        qint64 localModified;
        std::optional<qint64> incomingModified; // none: judged by its creation date (100)
        const char* winner;                     // "local", "incoming" or "copy"
    };
    // With a last sync at 150, moments 200 and 300 are both later, so a copy is made; with 250
    // only 300 is later, so the newer side wins. "After" is strict: in the last row an incoming
    // 200 does not count as changed since 200, and the local entry at 300 stays.
    const Case cases[] = {
        {"incoming newer", std::nullopt, 200, 300, "incoming"},
        {"equal moments", std::nullopt, 200, 200, "local"},
        {"local newer", std::nullopt, 300, 200, "local"},
        {"no modified date, older creation", std::nullopt, 200, std::nullopt, "local"},
        {"both changed since last sync", 150, 200, 300, "copy"},
        {"both changed, equal moments", 150, 200, 200, "copy"},
        {"only incoming changed since", 250, 200, 300, "incoming"},
        {"only local changed since", 250, 300, 200, "local"},
        {"incoming changed exactly at last sync", 200, 300, 200, "local"},
    };
    for (const Case& c : cases) {
        // Entries of earlier cases remain in the store, so each case needs an id of its own to be
        // matched with its own local entry.
        const QUuid id = QUuid::createUuid();
        auto local = addEntry(journal, QStringLiteral("local"), QString(), at(100));
        local->setId(id);
        local->setModifiedDate(at(c.localModified));
        context().save();

        SyncPayload p = payload();
        p.lastSyncTimestamp = atOpt(c.lastSync);
        p.entries.append(record(id, QStringLiteral("incoming"), 100, c.incomingModified));
        const Outcome outcome = apply(p);
        ASSERT_FALSE(outcome.refused || outcome.storeError) << c.name;

        const QString winner = QLatin1String(c.winner);
        // The merge works in the same context, so the object the test holds shows an overwrite
        // without being fetched again.
        EXPECT_EQ(local->title(),
                  winner == QLatin1String("incoming") ? QStringLiteral("incoming") : QStringLiteral("local"))
            << c.name;
        auto copy = entryTitled(QStringLiteral("incoming (Conflicted Copy)"));
        EXPECT_EQ(copy != nullptr, winner == QLatin1String("copy")) << c.name;
        EXPECT_EQ(outcome.printed.contains(QLatin1String("Collision detected for entry ") + upper(id) +
                                           QLatin1String(". Generating Conflicted Copy.")),
                  winner == QLatin1String("copy"))
            << c.name;
        // Each copy gets the same title, so one left behind would be found by the next case and
        // taken for its own.
        if (copy) {
            EXPECT_NE(copy->id(), id);
            context().remove(copy);
            context().save();
        }
    }
}

// The local entry changed at 300 and the incoming one at 400, both after the last sync at 150,
// which makes this a conflict.
TEST_F(SyncMerge, ConflictedCopyKeepsLocalEntryAndDuplicatesItsMediaRecords) {
    auto journal = addJournal();
    auto local = addEntry(journal, QStringLiteral("Mine"), QStringLiteral("my text"), at(100));
    local->setModifiedDate(at(300));
    local->setTags({Tag::findOrCreate(context(), QStringLiteral("home"))});
    auto photo = addAttachment(local, QStringLiteral("p.jpg"));
    photo->setCreationDate(at(110));
    auto clip = addAttachment(local, QStringLiteral("c.mov"), AttachmentType::video);
    clip->setCreationDate(at(120));
    context().save();

    SyncPayload p = payload();
    p.lastSyncTimestamp = at(150);
    SyncEntryDTO incoming = record(local->id(), QString(), 100, 400); // empty title, no journalID
    incoming.tagNames = {QStringLiteral("away")};
    p.entries.append(incoming);
    // Sent along with the conflicting entry and naming its id, to show which of the two entries a
    // media record joins once there is a copy.
    const QUuid lateMedia = QUuid::createUuid();
    p.attachments.append(mediaRecord(lateMedia, QStringLiteral("late.jpg"), local->id()));
    ASSERT_FALSE(apply(p).refused);

    auto copy = entryTitled(QStringLiteral("Untitled Entry (Conflicted Copy)"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->bodyText(), QStringLiteral(" body"));
    EXPECT_EQ(copy->modifiedDate(), at(400));
    EXPECT_EQ(copy->journal(), nullptr);
    EXPECT_EQ(tagNames(copy), QStringList{QStringLiteral("away")});
    // Two, not three: the copy receives duplicates of the media records the local entry had,
    // without the one that arrives in this payload.
    ASSERT_EQ(copy->attachments().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& original = i == 0 ? photo : clip;
        const auto& duplicate = copy->attachments()[i];
        // Each duplicate is a record of its own that shares the filename with the original, so two
        // records now name one media file.
        EXPECT_NE(duplicate->id(), original->id());
        EXPECT_EQ(duplicate->filename(), original->filename());
        EXPECT_EQ(duplicate->typeRaw(), original->typeRaw());
        EXPECT_EQ(duplicate->creationDate(), original->creationDate());
    }

    const QUuid localId = local->id();
    reopenStore();
    auto stored = entry(localId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title(), QStringLiteral("Mine"));
    EXPECT_EQ(stored->bodyText(), QStringLiteral("my text"));
    EXPECT_EQ(stored->journal()->id(), journal->id());
    EXPECT_EQ(tagNames(stored), QStringList{QStringLiteral("home")});
    // The payload's media record naming the entry joins the stored entry, not its copy.
    ASSERT_EQ(stored->attachments().size(), 3u);
    EXPECT_EQ(media(lateMedia)->entry()->id(), stored->id());
}

// Tells apart what an overwrite replaces, even with nothing, from what it leaves alone, and covers
// three cases for the journal: none named, a known one and an unknown one.
TEST_F(SyncMerge, OverwriteReplacesFieldsTagsAndJournalAsSent) {
    auto home = addJournal(QStringLiteral("Home"));
    auto work = addJournal(QStringLiteral("Work"));
    // Gives each entry values that the incoming records do not carry, so that a cleared field can
    // be told from one that never had a value.
    auto withJournal = [&](const QString& title) {
        auto e = addEntry(home, title, QString(), at(100));
        e->setTrashedDate(at(150));
        e->setLatitude(1.0);
        e->setOriginalUUID(QStringLiteral("source"));
        e->setTags({Tag::findOrCreate(context(), QStringLiteral("old"))});
        return e;
    };
    auto keepsJournal = withJournal(QStringLiteral("a"));
    auto movesJournal = withJournal(QStringLiteral("b"));
    auto losesJournal = withJournal(QStringLiteral("c"));
    context().save();

    SyncPayload p = payload();
    // Its creation moment 999 is later than the stored entry's 100, and the stored entry has no
    // modified date either, so the incoming record wins.
    SyncEntryDTO a =
        record(keepsJournal->id(), QStringLiteral("A"), 999); // no modifiedDate: its creation date counts
    a.isStarred = true;
    a.tagNames = {};
    SyncEntryDTO b = record(movesJournal->id(), QStringLiteral("B"), 100, 500);
    b.journalID = work->id();
    b.tagNames = {QStringLiteral("Old"), QStringLiteral("new"), QStringLiteral("NEW")};
    SyncEntryDTO c = record(losesJournal->id(), QStringLiteral("C"), 100, 500);
    // An id no journal has: the entry ends up without a journal, unlike a record that names none,
    // which leaves the entry where it is.
    c.journalID = QUuid::createUuid();
    p.entries = {a, b, c};
    ASSERT_FALSE(apply(p).refused);
    reopenStore();

    auto storedA = entry(keepsJournal->id());
    EXPECT_EQ(storedA->title(), QStringLiteral("A"));
    // The missing modified date is taken over as sent; the creation date that stood in for it is
    // not written in its place.
    EXPECT_EQ(storedA->modifiedDate(), std::nullopt);
    EXPECT_EQ(storedA->trashedDate(), std::nullopt); // out of the trash
    EXPECT_EQ(storedA->latitude(), std::nullopt);
    EXPECT_TRUE(storedA->isStarred());
    // The 999 sent served only for the comparison: an overwrite keeps the stored creation date.
    EXPECT_EQ(storedA->creationDate(), at(100));
    EXPECT_EQ(storedA->originalUUID(), QStringLiteral("source"));
    EXPECT_EQ(storedA->journal()->id(), home->id());
    EXPECT_TRUE(tagNames(storedA).isEmpty());

    auto storedB = entry(movesJournal->id());
    EXPECT_EQ(storedB->journal()->id(), work->id());
    // "Old" is the stored "old"; "new" and "NEW" are one new tag, linked once.
    EXPECT_EQ(tagNames(storedB), (QStringList{QStringLiteral("old"), QStringLiteral("new")}));
    EXPECT_EQ(allTagNames(), (QStringList{QStringLiteral("new"), QStringLiteral("old")}));

    EXPECT_EQ(entry(losesJournal->id())->journal(), nullptr);
}

TEST_F(SyncMerge, NewRecordsJournalsTagsAndMedia) {
    auto existing = addJournal(QStringLiteral("Old name"), 1);
    existing->setIconName(QStringLiteral("star"));
    const QDateTime existingCreated = existing->creationDate();
    Tag::findOrCreate(context(), QStringLiteral("Work"));
    auto owner = addEntry(existing, QStringLiteral("owner"));
    auto storedMedia = addAttachment(owner, QStringLiteral("kept.jpg"));
    context().save();

    SyncPayload p = payload();
    // No icon is sent for either journal. The stored one loses its "star", while the new one gets
    // the default icon.
    p.journals.append(
        {existing->id(), QStringLiteral("New name"), QStringLiteral("#FF0000"), std::nullopt, 9, at(1)});
    const QUuid newJournal = QUuid::createUuid();
    p.journals.append(
        {newJournal, QStringLiteral("Fresh"), QStringLiteral("#00FF00"), std::nullopt, 2, at(7)});
    // Names are matched without regard to case, and the first spelling stays: "work" finds the
    // stored "Work", and "travel" finds the "Travel" made just before it.
    p.tags = {{QStringLiteral("work")}, {QStringLiteral("Travel")}, {QStringLiteral("travel")}};

    const QUuid id = QUuid::createUuid();
    SyncEntryDTO first = record(id, QStringLiteral("first"), 100, 200);
    first.journalID = newJournal;
    first.tagNames = {QStringLiteral("WORK"), QStringLiteral("work")};
    first.weatherSummary = QStringLiteral("sunny");
    first.moodRaw = QStringLiteral("epic");
    // Records with one id are merged in payload order: the first makes the entry at 200, this one
    // overwrites it at 300, and the stale one at 250 is older than that and changes nothing.
    SyncEntryDTO second = record(id, QStringLiteral("second"), 100, 300); // merged against the first
    SyncEntryDTO stale = record(id, QStringLiteral("stale"), 100, 250);
    p.entries = {first, second, stale};

    const QUuid newMedia = QUuid::createUuid();
    p.attachments = {
        mediaRecord(storedMedia->id(), QStringLiteral("changed.jpg")), // stored: never changed
        mediaRecord(newMedia, QStringLiteral("clip.mov"), id),         // an entry of this payload
        mediaRecord(newMedia, QStringLiteral("again.mov")),            // the same new id: skipped
        mediaRecord(QUuid::createUuid(), QStringLiteral("orphan.jpg"), QUuid::createUuid()),
    };
    // A type name the program does not know is stored as it came rather than refused or replaced.
    p.attachments[1].typeRaw = QStringLiteral("hologram");
    ASSERT_FALSE(apply(p).refused);
    reopenStore();

    auto journals =
        context().fetch(FetchDescriptor<Journal>(Predicate::equal(QStringLiteral("id"), existing->id())));
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(journals[0]->name(), QStringLiteral("New name"));
    EXPECT_EQ(journals[0]->colorHex(), QStringLiteral("#FF0000"));
    EXPECT_EQ(journals[0]->iconName(), std::nullopt);
    EXPECT_EQ(journals[0]->sortOrder(), 9);
    EXPECT_EQ(journals[0]->creationDate(), existingCreated);
    auto fresh =
        context().fetch(FetchDescriptor<Journal>(Predicate::equal(QStringLiteral("id"), newJournal)));
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->iconName(), QStringLiteral("book.closed.fill"));
    EXPECT_EQ(fresh[0]->creationDate(), at(7));

    EXPECT_EQ(allTagNames(), (QStringList{QStringLiteral("Travel"), QStringLiteral("Work")}));

    auto made = entry(id);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->title(), QStringLiteral("second"));
    EXPECT_EQ(made->journal()->id(), newJournal); // kept: the second record has no journalID
    // The first record had set "sunny"; the second carries no weather, and an overwrite clears
    // what is not sent.
    EXPECT_EQ(made->weatherSummary(), std::nullopt);
    EXPECT_EQ(made->originalUUID(), std::nullopt);
    EXPECT_EQ(entries().size(), 2u);

    EXPECT_EQ(media(storedMedia->id())->filename(), QStringLiteral("kept.jpg"));
    auto clip = media(newMedia);
    EXPECT_EQ(clip->filename(), QStringLiteral("clip.mov"));
    EXPECT_EQ(clip->typeRaw(), QStringLiteral("hologram"));
    EXPECT_EQ(clip->entry()->id(), id);
    // The stored record, the clip and the orphan. The changed and repeated records add nothing.
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Attachment>()), 3);
    auto orphan = context().fetch(FetchDescriptor<Attachment>(
        Predicate::equal(QStringLiteral("filename"), QStringLiteral("orphan.jpg"))));
    ASSERT_EQ(orphan.size(), 1u);
    // A media record naming an unknown entry is still stored, only without an owner.
    EXPECT_EQ(orphan[0]->entry(), nullptr);
}

// Each deletion list also holds an id the store does not know, which must not disturb the rest.
TEST_F(SyncMerge, DeletionsComeFirstAndRecordNoTombstones) {
    auto doomed = addJournal(QStringLiteral("Doomed"));
    auto inDoomed = addEntry(doomed, QStringLiteral("in doomed"), QString(), at(100));
    auto survivor = addJournal(QStringLiteral("Survivor"));
    auto holder = addEntry(survivor, QStringLiteral("holder"));
    auto gone = addAttachment(holder, QStringLiteral("gone.jpg"));
    context().save();
    // Opening a file for writing does not create its directory, so that has to exist first.
    QDir().mkpath(AppPaths::mediaDirectory());
    QFile file(QDir(AppPaths::mediaDirectory()).filePath(QStringLiteral("gone.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bytes");
    file.close();

    SyncPayload p = payload();
    p.deletedJournalIDs = QList<QUuid>{doomed->id(), QUuid::createUuid()};
    p.deletedAttachmentIDs = QList<QUuid>{gone->id(), QUuid::createUuid()};
    // The app still sends the journal and an edit of its entry: the journal is gone before either.
    SyncEntryDTO edited = record(inDoomed->id(), QStringLiteral("edited"), 100, 500);
    edited.journalID = doomed->id();
    p.entries.append(edited);
    ASSERT_FALSE(apply(p).refused);
    reopenStore();

    EXPECT_EQ(context().fetchCount(FetchDescriptor<Journal>()), 1);
    auto remade = entry(edited.id);
    ASSERT_TRUE(remade);
    EXPECT_EQ(remade->title(), QStringLiteral("edited"));
    EXPECT_EQ(remade->journal(), nullptr);
    EXPECT_EQ(media(gone->id()), nullptr);
    // The merge removes the media record only; the file it names stays on disk.
    EXPECT_TRUE(QFileInfo::exists(file.fileName()));
    // Deletions that arrive in a payload are not added to the lists of deletions kept on this
    // side.
    EXPECT_TRUE(SyncManager::deletedJournalIDs().isEmpty());
    EXPECT_TRUE(SyncManager::deletedAttachmentIDs().isEmpty());
}

// The trigger refuses inserts but not updates, so the overwrite of the stored entry could succeed
// by itself. It has to be undone together with the refused insert, both in the store and in the
// objects the context holds.
TEST_F(SyncMerge, FailedSaveLeavesStoreAndContextAsBefore) {
    auto journal = addJournal(QStringLiteral("Journal"));
    auto local = addEntry(journal, QStringLiteral("local"), QString(), at(100));
    context().save();
    // An unsaved change of the context's own is stored before the merge begins.
    journal->setName(QStringLiteral("Renamed"));
    // The store refuses new entries, so the merge's single save fails.
    context().database().exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON JournalEntry BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    int notifications = 0;
    const auto connection =
        QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, [&] { ++notifications; });

    SyncPayload p = payload();
    // At 900 this would win over the stored entry created at 100, so the old title seen afterwards
    // comes from the rollback and not from a lost comparison.
    p.entries.append(record(local->id(), QStringLiteral("overwritten"), 100, 900));
    p.entries.append(record(QUuid::createUuid(), QStringLiteral("new"), 100));
    p.tags.append({QStringLiteral("brand new")});
    const Outcome outcome = apply(p);
    QObject::disconnect(connection);

    EXPECT_TRUE(outcome.storeError);
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(SyncManager::shared().isSyncInProgress());
    EXPECT_FALSE(context().hasChanges());
    // The same object the test held before the merge: its fields are set back too, not just the
    // rows in the store.
    EXPECT_EQ(local->title(), QStringLiteral("local"));
    EXPECT_EQ(local->modifiedDate(), std::nullopt);
    EXPECT_TRUE(allTagNames().isEmpty());
    context().save(); // nothing of the merge is left to be stored later

    // The trigger is part of the database file and would otherwise still be there after the store
    // is reopened.
    context().database().exec(QStringLiteral("DROP TRIGGER refuse;"));
    reopenStore();
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries().front()->title(), QStringLiteral("local"));
    // The rename was saved before the merge began its own changes, so the failure does not take it
    // back.
    EXPECT_EQ(context().fetch(FetchDescriptor<Journal>()).front()->name(), QStringLiteral("Renamed"));
}
