/*
 * Runs the record classes and their context against a store: records are made and linked in
 * memory, saved, and read back through the same context, after a reopen, or from a second context
 * on a worker thread. The tests pin down that pending work shows in its own context but not in
 * others until it is saved, that a failed save keeps it pending until a rollback, and that a
 * record has one object for as long as somebody holds it. Where the stored state matters, several
 * tests reopen the store or query its tables directly, because held objects could otherwise supply
 * the answer.
 */
#include "platform/BackgroundWork.h"
#include "store/EntryChange.h"
#include "store/QuillnestSchema.h"
#include "store/StoreError.h"
#include "support/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent>

#include <functional>

using PersistentModelTest = StoreFixture;

TEST_F(PersistentModelTest, NewEntryStartsWithTheInitialiserValues) {
    const QDateTime date = QDateTime::fromString(QStringLiteral("2024-03-01T10:00:00Z"), Qt::ISODate);
    auto entry = JournalEntry::make(QStringLiteral("T"), QStringLiteral("B"), date, std::nullopt, nullptr);
    EXPECT_FALSE(entry->id().isNull());
    EXPECT_EQ(entry->title(), "T");
    EXPECT_EQ(entry->creationDate(), date);
    EXPECT_FALSE(entry->modifiedDate());
    EXPECT_FALSE(entry->isStarred());
    EXPECT_FALSE(entry->isPinned());
    EXPECT_TRUE(entry->attachments().empty());
    EXPECT_TRUE(entry->tags().empty());
    EXPECT_EQ(entry->journal(), nullptr);
    for (const auto& value : {entry->trashedDate(), std::optional<QDateTime>()})
        EXPECT_FALSE(value);
    // An optional counts as true here as soon as it holds a value, even an empty text or a zero,
    // so this checks that the fields have no value at all.
    EXPECT_FALSE(entry->previewSnippet() || entry->weatherSummary() || entry->deviceInfo() ||
                 entry->originalUUID() || entry->latitude() || entry->longitude() || entry->locationName() ||
                 entry->moodRaw());
    // The id is generated for each entry made, so two entries made from equal arguments still
    // differ.
    EXPECT_NE(entry->id(), JournalEntry::make({}, {}, date, {}, nullptr)->id());

    // Made with a journal: only insertion puts it into the journal's entries.
    auto journal = addJournal();
    auto filed = JournalEntry::make(QStringLiteral("x"), {}, date, std::nullopt, journal);
    EXPECT_TRUE(journal->entries().empty());
    context().insert(filed);
    ASSERT_EQ(journal->entries().size(), 1u);
    EXPECT_EQ(journal->entries().front(), filed);
    EXPECT_EQ(filed->journal(), journal);
}

TEST_F(PersistentModelTest, MoodAndTypeReadTheirRawValues) {
    struct MoodCase {
        std::optional<QString> raw;
        std::optional<Mood> mood;
    };
    // Matching is exact: "Bad" with a capital and the empty text give no mood, just as a missing
    // value does, yet all three stay distinct as raw values.
    const MoodCase moods[] = {
        {QStringLiteral("epic"), Mood::epic},         {QStringLiteral("good"), Mood::good},
        {QStringLiteral("mid"), Mood::mid},           {QStringLiteral("bad"), Mood::bad},
        {QStringLiteral("terrible"), Mood::terrible}, {QStringLiteral("Bad"), std::nullopt},
        {QStringLiteral(""), std::nullopt},           {std::nullopt, std::nullopt},
    };
    // The entry is never inserted; these accessors work without a context.
    auto entry = JournalEntry::make({}, {}, QDateTime::currentDateTime(), {}, nullptr);
    for (const auto& c : moods) {
        entry->setMoodRaw(c.raw);
        EXPECT_EQ(entry->mood(), c.mood) << c.raw.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(entry->moodRaw(), c.raw); // reading never rewrites the raw text
    }
    entry->setMood(Mood::bad);
    EXPECT_EQ(entry->moodRaw(), QStringLiteral("bad"));
    entry->setMood(std::nullopt);
    EXPECT_FALSE(entry->moodRaw().has_value()); // no value, not an empty string

    struct TypeCase {
        QString raw;
        AttachmentType type;
    };
    // Types differ from moods in that unknown text, wrong case and empty text all fall back to
    // photo instead of giving no value.
    const TypeCase types[] = {
        {QStringLiteral("photo"), AttachmentType::photo}, {QStringLiteral("video"), AttachmentType::video},
        {QStringLiteral("pdf"), AttachmentType::pdf},     {QStringLiteral("gif"), AttachmentType::photo},
        {QStringLiteral("Video"), AttachmentType::photo}, {QString(), AttachmentType::photo}};
    auto attachment = Attachment::make(QStringLiteral("a.pdf"), AttachmentType::pdf);
    EXPECT_EQ(attachment->typeRaw(), "pdf");
    for (const auto& c : types) {
        attachment->setTypeRaw(c.raw);
        EXPECT_EQ(attachment->type(), c.type) << c.raw.toStdString();
    }
    EXPECT_EQ(MoodRaw::allCases().size(), 5);
    // The fallback belongs to the attachment's type(); the raw conversion itself is strict and
    // gives no value for "PDF".
    EXPECT_EQ(AttachmentTypeRaw::fromRawValue(QStringLiteral("PDF")), std::nullopt);
}

TEST_F(PersistentModelTest, SavedRecordsReadBackWithEveryValue) {
    auto journal =
        Journal::make(QStringLiteral("Travel"), QStringLiteral("#FF8800"), QStringLiteral("globe"), 3);
    context().insert(journal);
    // The odd 123 milliseconds would be lost by a store that kept whole seconds, and the
    // comparison after the reopen would then fail.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    auto entry = addEntry(journal, QStringLiteral("Title"), QStringLiteral("Body ✓"), created);
    entry->setModifiedDate(created.addSecs(60));
    entry->setTrashedDate(created.addSecs(120));
    entry->setPreviewSnippet(QStringLiteral(""));
    entry->setIsStarred(true);
    entry->setWeatherSummary(QStringLiteral("Sunny"));
    entry->setDeviceInfo(QStringLiteral("Mac"));
    entry->setOriginalUUID(QStringLiteral("not-a-uuid"));
    entry->setLatitude(51.5);
    entry->setLongitude(-0.12);
    entry->setLocationName(QStringLiteral("London"));
    entry->setMood(Mood::good);
    addAttachment(entry, QStringLiteral("a.jpeg"));
    entry->addTag(Tag::findOrCreate(context(), QStringLiteral("work")));
    context().save();
    // Both identities are copied before the pointers are let go. With no record held across the
    // reopen, the values compared below have to come from the store.
    const QUuid id = entry->id();
    const auto journalId = journal->persistentModelID();
    entry.reset();
    journal.reset();
    reopenStore();

    auto entries = context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
    ASSERT_EQ(entries.size(), 1u);
    auto e = entries.front();
    EXPECT_EQ(e->title(), "Title");
    EXPECT_EQ(e->bodyText(), QStringLiteral("Body ✓"));
    EXPECT_EQ(e->creationDate(), created);
    EXPECT_EQ(e->modifiedDate(), created.addSecs(60));
    EXPECT_EQ(e->trashedDate(), created.addSecs(120));
    EXPECT_EQ(e->previewSnippet(), QStringLiteral("")); // empty text stays a value
    EXPECT_TRUE(e->isStarred());
    EXPECT_FALSE(e->isPinned());
    EXPECT_EQ(e->weatherSummary(), QStringLiteral("Sunny"));
    EXPECT_EQ(e->deviceInfo(), QStringLiteral("Mac"));
    EXPECT_EQ(e->originalUUID(), QStringLiteral("not-a-uuid"));
    EXPECT_EQ(e->latitude(), 51.5);
    EXPECT_EQ(e->longitude(), -0.12);
    EXPECT_EQ(e->locationName(), QStringLiteral("London"));
    EXPECT_EQ(e->mood(), Mood::good);
    ASSERT_EQ(e->attachments().size(), 1u);
    EXPECT_EQ(e->attachments().front()->filename(), "a.jpeg");
    ASSERT_EQ(e->tags().size(), 1u);
    EXPECT_EQ(e->tags().front()->name(), "work");
    auto j = e->journal();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->persistentModelID(), journalId);
    EXPECT_EQ(j->name(), "Travel");
    EXPECT_EQ(j->colorHex(), "#FF8800");
    EXPECT_EQ(j->iconName(), QStringLiteral("globe"));
    EXPECT_EQ(j->sortOrder(), 3);
    // Ids are matched in either letter case.
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>(
                  Predicate::equal(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toLower()))),
              1);
}

TEST_F(PersistentModelTest, DeletingAJournalCascadesToEntriesAndMediaButKeepsTagsAndFiles) {
    auto journal = addJournal();
    auto shared = Tag::findOrCreate(context(), QStringLiteral("shared"));
    // Opening a file for writing does not create missing folders, so the media folder has to be
    // there before the loop.
    QDir().mkpath(AppPaths::mediaDirectory());
    // Three entries with two attachments each give six records and six files, m0_0.jpeg to
    // m2_1.jpeg, and all entries share one tag.
    for (int i = 0; i < 3; ++i) {
        auto entry = addEntry(journal, QStringLiteral("e%1").arg(i));
        entry->addTag(shared);
        for (int k = 0; k < 2; ++k) {
            const QString name = QStringLiteral("m%1_%2.jpeg").arg(i).arg(k);
            addAttachment(entry, name);
            QFile file(QDir(AppPaths::mediaDirectory()).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    context().save();
    reopenStore(); // delete from records read back from the store, not the ones made here

    auto journals = context().fetch<Journal>();
    ASSERT_EQ(journals.size(), 1u);
    // This entry is loaded before the deletion so that the cascade can be checked on an object
    // already in use, not only through later fetches.
    auto entry0 = journals.front()->entries().front();
    context().remove(journals.front());
    EXPECT_TRUE(journals.front()->isDeleted());
    EXPECT_TRUE(entry0->isDeleted());
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 0); // pending deletions are seen before the save
    context().save();

    EXPECT_EQ(context().fetchCount<Journal>(), 0);
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 0);
    EXPECT_EQ(context().fetchCount<Attachment>(), 0);
    auto tags = context().fetch<Tag>();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_TRUE(tags.front()->entries().empty());
    // The cascade covers records only: all six files are still on disk after the save.
    EXPECT_EQ(QDir(AppPaths::mediaDirectory()).entryList(QDir::Files).size(), 6);
    // The link table is queried directly, since a link row left behind for a deleted entry would
    // not show up in a fetch of entries or tags.
    EXPECT_EQ(
        context().query(QStringLiteral("SELECT count(*) FROM JournalEntry_tags")).front().front().toInt(), 0);
}

TEST_F(PersistentModelTest, DeletingAnEntryOrATagFollowsTheRules) {
    auto journal = addJournal();
    auto keep = addEntry(journal, QStringLiteral("keep"));
    auto gone = addEntry(journal, QStringLiteral("gone"));
    auto tag = Tag::findOrCreate(context(), QStringLiteral("t"));
    keep->addTag(tag);
    gone->addTag(tag);
    addAttachment(gone, QStringLiteral("x.jpeg"));
    context().save();

    context().remove(gone);
    // The journal's list drops the entry at once, before the save.
    EXPECT_EQ(journal->entries().size(), 1u);
    context().save();
    EXPECT_EQ(context().fetchCount<Attachment>(), 0);
    // The tag object held since before the deletion has followed it: of its two entries only the
    // kept one remains.
    ASSERT_EQ(tag->entries().size(), 1u);
    EXPECT_EQ(tag->entries().front(), keep);

    // Deleting a tag unlinks it from its entries and goes no further, so the entry that carried it
    // is still counted after the save.
    context().remove(tag);
    EXPECT_TRUE(keep->tags().empty());
    context().save();
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 1);
    // The test still holds the deleted entry's object, but looking it up by identity gives null
    // once the deletion is saved.
    EXPECT_EQ(context().model<JournalEntry>(gone->persistentModelID()), nullptr);
}

TEST_F(PersistentModelTest, TagNamesAreUniqueAndExact) {
    auto work = Tag::findOrCreate(context(), QStringLiteral("Work"));
    EXPECT_EQ(Tag::findOrCreate(context(), QStringLiteral("Work")), work); // pending tag found
    auto lower = Tag::findOrCreate(context(), QStringLiteral("work"));
    // Names are compared with their case, so "Work" and "work" are two tags; these are the two
    // counted at the end.
    EXPECT_NE(lower, work);
    context().save();
    EXPECT_EQ(Tag::findOrCreate(context(), QStringLiteral("Work")), work); // stored tag found

    // Two journals may share a name; two tags may not.
    addJournal(QStringLiteral("Same"));
    addJournal(QStringLiteral("Same"));
    context().save();
    EXPECT_EQ(context().fetchCount<Journal>(), 2);
    // Making and inserting a tag by hand skips the lookup in findOrCreate, so the duplicate stays
    // unnoticed until the save runs into the unique name.
    context().insert(Tag::make(QStringLiteral("Work")));
    try {
        context().save();
        FAIL() << "a duplicate tag name was saved";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::Constraint);
    }
    // The failed save left the duplicate pending, so it has to be rolled back before the tags are
    // counted.
    context().rollback();
    EXPECT_EQ(context().fetchCount<Tag>(), 2);
}

TEST_F(PersistentModelTest, OneObjectPerRecord) {
    auto journal = addJournal();
    auto entry = addEntry(journal, QStringLiteral("a"));
    context().save();
    const auto id = entry->persistentModelID();
    auto first = context().fetch<JournalEntry>();
    auto second = context().fetch<JournalEntry>();
    ASSERT_EQ(first.size(), 1u);
    // These are pointer comparisons: both fetches have to return the very same object, not two
    // copies with equal values.
    EXPECT_EQ(first.front(), second.front());
    EXPECT_EQ(first.front(), entry);
    EXPECT_EQ(context().model<JournalEntry>(id), entry);
    // Looking up an entry's identity as a journal gives null instead of an object of the wrong
    // type.
    EXPECT_EQ(context().model<Journal>(id), nullptr); // wrong class
    // Once nobody holds it, the next read makes a fresh object with the stored values.
    first.clear();
    second.clear();
    entry.reset();
    journal.reset();
    auto again = context().model<JournalEntry>(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title(), "a");
}

// Many records read by identity at once (more than one block of rows): each as model(id) gives
// it, in the order asked, the objects already held and the context's pending work included.
TEST_F(PersistentModelTest, ManyRecordsReadByIdentityAsOneByOne) {
    auto journal = addJournal();
    // The identities are noted as the entries are added and used again after the save and the
    // reopen, so they must not change in between.
    std::vector<PersistentIdentifier> ids;
    for (int i = 0; i < 150; ++i)
        ids.push_back(addEntry(journal, QStringLiteral("E%1").arg(i))->persistentModelID());
    context().save();
    journal.reset();
    reopenStore();
    auto held = context().model<JournalEntry>(ids[70]);
    held->setTitle(QStringLiteral("Edited"));
    auto doomed = context().model<JournalEntry>(ids[120]);
    context().remove(doomed);
    // This save also writes the new title of the held entry. What is still pending during the bulk
    // read is the deletion of ids[3] alone.
    context().save(); // gone from the store too
    doomed.reset();
    context().remove(context().model<JournalEntry>(ids[3])); // deleted, not yet saved
    // Asked backwards, with a journal's identity, a made-up row and a repeat among them.
    std::vector<PersistentIdentifier> asked(ids.rbegin(), ids.rend());
    const auto journalId = context().fetch<Journal>().front()->persistentModelID();
    // Reversed, ids[n] stands at 149 - n. The journal put in at 10 moves everything behind it up
    // by one, so ids[5] is at 145 and ids[3] at 147.
    asked.insert(asked.begin() + 10, journalId);
    asked.push_back(PersistentIdentifier{EntityKind::JournalEntry, 100000});
    asked.push_back(ids[5]);

    // The result has one place per identity asked, 153 in all, with null where nothing was found.
    // Leaving the misses out would break the match between the two lists.
    const auto read = context().models<JournalEntry>(asked);
    ASSERT_EQ(read.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const auto one = context().model<JournalEntry>(asked[i]);
        EXPECT_EQ(read[i], one) << i; // the same object, or null for both
    }
    EXPECT_EQ(read[10], nullptr); // the journal
    EXPECT_EQ(read[80], held);    // ids[70]: 149 - 70, one further for the journal
    EXPECT_EQ(held->title(), QStringLiteral("Edited"));
    EXPECT_EQ(read.back(), read[145]); // ids[5]
    EXPECT_EQ(read.back()->title(), QStringLiteral("E5"));
    const auto found =
        std::count_if(read.begin(), read.end(), [](const auto& entry) { return entry != nullptr; });
    EXPECT_EQ(found, 150 - 2 + 1); // less the two deleted, the repeat once more
    EXPECT_EQ(read[147], nullptr); // ids[3], its deletion pending
}

TEST_F(PersistentModelTest, FailedSaveLeavesStoreUnchangedAndChangesPending) {
    auto journal = addJournal();
    auto entry = addEntry(journal, QStringLiteral("before"));
    Tag::findOrCreate(context(), QStringLiteral("dup"));
    context().save();

    entry->setTitle(QStringLiteral("after"));
    addEntry(journal, QStringLiteral("new"));
    context().insert(Tag::make(QStringLiteral("dup"))); // breaks the save
    // The title edit and the new entry are valid in themselves, but a save is all or nothing, so
    // the duplicate tag keeps them out of the store too.
    EXPECT_THROW(context().save(), StoreError);
    EXPECT_TRUE(context().hasChanges());

    // Another context reads only what was stored.
    auto stored = QtConcurrent::run([c = container] {
                      // The context is made inside the lambda and so on the worker thread that
                      // uses it. The outer call waits for the result before going on.
                      ModelContext background(c);
                      auto rows = background.fetch<JournalEntry>();
                      QStringList titles;
                      for (const auto& row : rows)
                          titles << row->title();
                      return titles;
                  }).result();
    EXPECT_EQ(stored, QStringList{QStringLiteral("before")});

    // The rollback ends all three pending changes: the title goes back to "before", and the new
    // entry leaves both the journal and the fetch.
    context().rollback();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(entry->title(), "before");
    EXPECT_EQ(journal->entries().size(), 1u);
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 1);
}

TEST_F(PersistentModelTest, ASaveWithADateThatIsNoMomentIsRefused) {
    auto journal = addJournal();
    auto entry =
        addEntry(journal, QStringLiteral("dated"), QString(), QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    context().save();
    // Kept in milliseconds since the epoch, the form in which the column is read at the end.
    const qint64 stored = entry->creationDate().toMSecsSinceEpoch();

    // Each date field, required or optional, of an entry, a journal and a media record.
    const std::vector<std::pair<const char*, std::function<void()>>> breakers{
        {"creationDate", [&] { entry->setCreationDate(QDateTime()); }},
        {"modifiedDate", [&] { entry->setModifiedDate(QDateTime()); }},
        {"trashedDate", [&] { entry->setTrashedDate(QDateTime()); }},
        {"creationDate", [&] { journal->setCreationDate(QDateTime()); }},
        {"creationDate",
         [&] { addAttachment(entry, QStringLiteral("a.jpg"))->setCreationDate(QDateTime()); }},
    };
    // Each round spoils one date, expects the error to name that field, and rolls back. Without
    // the rollback the bad date would still be pending and would fail the next round's save as
    // well.
    for (const auto& [field, breakIt] : breakers) {
        breakIt();
        try {
            context().save();
            // This records the failure without leaving the test, so the remaining fields are still
            // tried.
            ADD_FAILURE() << field << " saved";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), StoreError::Kind::Constraint);
            EXPECT_TRUE(error.description().contains(QLatin1String(field)))
                << error.description().toStdString();
        }
        EXPECT_TRUE(context().hasChanges());
        context().rollback();
    }
    // The columns are read raw to show that no refused save got through: the creation date is the
    // old one, and the two optional dates are null.
    const auto rows =
        context().query(QStringLiteral("SELECT creationDate, modifiedDate, trashedDate FROM JournalEntry"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().value(0).toLongLong(), stored);
    EXPECT_TRUE(rows.front().value(1).isNull());
    EXPECT_TRUE(rows.front().value(2).isNull());
}

TEST_F(PersistentModelTest, RollbackRestoresEditsAndDeletions) {
    auto journal = addJournal(QStringLiteral("A"));
    auto other = addJournal(QStringLiteral("B"));
    auto entry = addEntry(journal, QStringLiteral("x"));
    context().save();

    int titleSignals = 0;
    QObject::connect(entry.get(), &JournalEntry::titleChanged, [&] { ++titleSignals; });
    entry->setTitle(QStringLiteral("x")); // equal value: still announced
    EXPECT_EQ(titleSignals, 1);
    entry->setTitle(QStringLiteral("changed"));
    entry->setJournal(other);
    EXPECT_TRUE(journal->entries().empty());
    EXPECT_EQ(other->entries().size(), 1u);
    // The entry has already moved to the other journal, so this deletion has no entry to cascade
    // to. The rollback has to undo the edit, the move and the deletion together for the entry to
    // be back in its first journal.
    context().remove(journal);
    context().rollback();

    EXPECT_EQ(entry->title(), "x");
    EXPECT_FALSE(journal->isDeleted());
    EXPECT_EQ(entry->journal(), journal);
    EXPECT_EQ(journal->entries().size(), 1u);
    EXPECT_TRUE(other->entries().empty());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(PersistentModelTest, RelationshipsStayInStepOnBothSides) {
    auto a = addJournal(QStringLiteral("A"));
    auto b = addJournal(QStringLiteral("B"));
    auto entry = addEntry(a, QStringLiteral("e"));
    auto other = addEntry(a, QStringLiteral("f"));
    auto photo = addAttachment(entry, QStringLiteral("p.jpeg"));
    EXPECT_EQ(photo->entry(), entry);
    context().save();

    // Appending to one journal takes the entry out of the other: A goes from two entries to one,
    // and the entry's own journal changes with it.
    b->appendEntry(entry);
    EXPECT_EQ(entry->journal(), b);
    EXPECT_EQ(a->entries().size(), 1u);
    ASSERT_EQ(b->entries().size(), 1u);

    // Attachments follow the same rule, so the photo leaves its first entry when it is appended to
    // the second.
    other->appendAttachment(photo);
    EXPECT_TRUE(entry->attachments().empty());
    EXPECT_EQ(other->attachments().size(), 1u);
    context().save();
    reopenStore();

    // Sorting by name fixes the places: A comes first with the entry "f", which now owns the
    // photo, and B second with the entry "e".
    auto journals = context().fetch(FetchDescriptor<Journal>(Predicate(), {{QStringLiteral("name")}}));
    ASSERT_EQ(journals.size(), 2u);
    EXPECT_EQ(journals[0]->entries().size(), 1u);
    EXPECT_EQ(journals[1]->entries().size(), 1u);
    EXPECT_EQ(journals[0]->entries().front()->attachments().size(), 1u);
}

TEST_F(PersistentModelTest, FetchSeesPendingChangesWithOrderAndLimit) {
    auto journal = addJournal();
    // Dates a whole day apart give the entries a definite order, with s4 the newest of the stored
    // ones.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < 5; ++i)
        addEntry(journal, QStringLiteral("s%1").arg(i), {}, base.addDays(i));
    context().save();

    auto pending = addEntry(journal, QStringLiteral("pending"), {}, base.addDays(10));
    auto stored = context().fetch<JournalEntry>(
        FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), QStringLiteral("s4"))));
    ASSERT_EQ(stored.size(), 1u);
    // This edit is left unsaved, so the context sees s4 as trashed while its stored row still has
    // no trashed date.
    stored.front()->setTrashedDate(base);

    FetchDescriptor<JournalEntry> live(
        Predicate::equal(QStringLiteral("journal"), QVariant::fromValue(journal->persistentModelID())) &&
            Predicate::isNull(QStringLiteral("trashedDate")),
        {{QStringLiteral("creationDate"), false}});
    // Newest first, the unsaved entry of day 10 leads. The trashed s4 falls out, so s3 and s2 fill
    // the remaining two places.
    live.fetchLimit = 3;
    QStringList titles;
    for (const auto& e : context().fetch(live))
        titles << e->title();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("pending"), QStringLiteral("s3"), QStringLiteral("s2")}));
    live.fetchLimit.reset();
    // These five are s0 to s3 and the unsaved entry. The stored view below also counts five, but
    // those are s0 to s4.
    EXPECT_EQ(context().fetchCount(live), 5);
    live.includePendingChanges = false;
    EXPECT_EQ(context().fetchCount(live), 5); // the stored view: five live, none pending

    context().save();
    live.includePendingChanges = true;
    EXPECT_EQ(context().fetchCount(live), 5);
    EXPECT_EQ(context().fetch(live).front(), pending);
}

TEST_F(PersistentModelTest, PredicatesCoverTextRelationshipsAndSets) {
    auto journal = addJournal();
    // The title starts with letters outside ASCII, so the search for "üNÏ" succeeds only if case
    // folding goes beyond a to z.
    auto a = addEntry(journal, QStringLiteral("Ünïcode Title"), QStringLiteral("body"));
    auto b = addEntry(journal, QStringLiteral("plain"), QString());
    addAttachment(a, QStringLiteral("v.mov"), AttachmentType::video);
    b->addTag(Tag::findOrCreate(context(), QStringLiteral("x")));
    context().save();

    struct Case {
        const char* name;
        Predicate predicate;
        QStringList titles;
    };
    // Titles are listed in the order the sorted fetch gives them, so "plain" comes before the
    // title starting with Ü. The empty QVariant in "none mood" asks for entries without a value
    // and matches both; a plain SQL comparison with NULL would match neither.
    const Case cases[] = {
        {"contains folds case",
         Predicate::contains(QStringLiteral("title"), QStringLiteral("üNÏ")),
         {a->title()}},
        {"begins with", Predicate::beginsWith(QStringLiteral("title"), QStringLiteral("pla")), {b->title()}},
        {"no media", Predicate::isEmpty(QStringLiteral("attachments")), {b->title()}},
        {"no tags", Predicate::isEmpty(QStringLiteral("tags")), {a->title()}},
        {"has video",
         Predicate::any(QStringLiteral("attachments"),
                        Predicate::equal(QStringLiteral("typeRaw"), QStringLiteral("video"))),
         {a->title()}},
        {"tag named x",
         Predicate::any(QStringLiteral("tags"),
                        Predicate::equal(QStringLiteral("name"), QStringLiteral("x"))),
         {b->title()}},
        {"in",
         Predicate::in(QStringLiteral("title"), {QStringLiteral("plain"), QStringLiteral("zzz")}),
         {b->title()}},
        {"not", !Predicate::equal(QStringLiteral("bodyText"), QString()), {a->title()}},
        {"none mood", Predicate::equal(QStringLiteral("moodRaw"), QVariant()), {b->title(), a->title()}},
        {"injection stays a value",
         Predicate::equal(QStringLiteral("title"), QStringLiteral("x' OR 1=1 --")),
         {}},
    };
    for (const auto& c : cases) {
        QStringList fromStore;
        for (const auto& e :
             context().fetch(FetchDescriptor<JournalEntry>(c.predicate, {{QStringLiteral("title")}})))
            fromStore << e->title();
        EXPECT_EQ(fromStore, c.titles) << c.name;
        // The in-memory evaluation agrees with the store.
        QStringList inMemory;
        for (const auto& e : {a, b}) {
            if (c.predicate.evaluate(*e))
                inMemory << e->title();
        }
        // Evaluating one record after another follows the order a, b and not the title order, so
        // both lists are sorted alike before they are compared. The expected one is copied first
        // because the cases are const.
        inMemory.sort();
        QStringList sorted = c.titles;
        sorted.sort();
        EXPECT_EQ(inMemory, sorted) << c.name;
    }
    // A field the record does not have is a mistake in the call and throws std::invalid_argument,
    // not the StoreError of a failing store.
    EXPECT_THROW(context().fetch(FetchDescriptor<JournalEntry>(Predicate::isNull(QStringLiteral("nope")))),
                 std::invalid_argument);
}

TEST_F(PersistentModelTest, BackgroundContextsSeeOnlySavedWork) {
    auto journal = addJournal();
    addEntry(journal, QStringLiteral("a"));
    // Each call makes a new context on a worker thread and waits for its count, so nothing read in
    // an earlier call can affect the answer.
    auto countInBackground = [this] {
        return QtConcurrent::run([c = container] {
                   ModelContext background(c);
                   return background.fetchCount<JournalEntry>();
               })
            .result();
    };
    EXPECT_EQ(countInBackground(), 0);
    context().save();
    EXPECT_EQ(countInBackground(), 1);
}

TEST_F(PersistentModelTest, PrefetchLoadsRelationshipsInBulk) {
    auto journal = addJournal();
    for (int i = 0; i < 3; ++i) {
        auto e = addEntry(journal, QString::number(i));
        addAttachment(e, QStringLiteral("%1.jpeg").arg(i));
        // The first round creates the tag "t" and the later ones find it while it is still
        // pending, so all three entries share it.
        e->addTag(Tag::findOrCreate(context(), QStringLiteral("t")));
    }
    context().save();
    const auto result =
        QtConcurrent::run([c = container] {
            ModelContext background(c);
            FetchDescriptor<JournalEntry> d;
            d.relationshipKeyPathsForPrefetching = {QStringLiteral("attachments"), QStringLiteral("tags"),
                                                    QStringLiteral("journal")};
            auto entries = background.fetch(d);
            // Each of the three entries adds one attachment, one tag and one journal, which makes
            // nine. Only this number leaves the worker, as the records belong to a context that
            // ends with the lambda.
            int loaded = 0;
            for (const auto& e : entries) {
                loaded += static_cast<int>(e->attachments().size() + e->tags().size());
                loaded += e->journal() ? 1 : 0;
            }
            return loaded;
        }).result();
    EXPECT_EQ(result, 9);
}

TEST_F(PersistentModelTest, IdentifiersAreNeverReused) {
    auto journal = addJournal();
    auto entry = addEntry(journal, QStringLiteral("a"));
    context().save();
    const auto id = entry->persistentModelID();
    context().remove(entry);
    context().save();
    // The highest number used has to outlast the reopen. The deleted entry was the only one, so
    // counting on from the rows still present would hand out its number again.
    reopenStore();
    auto fresh = JournalEntry::make(QStringLiteral("b"), {}, QDateTime::currentDateTime(), {}, nullptr);
    context().insert(fresh);
    // The new entry has its identity as soon as it is inserted; no save is needed before reading
    // it.
    EXPECT_GT(fresh->persistentModelID().rowid, id.rowid);
}

TEST_F(PersistentModelTest, DroppedRecordsLeaveTheIdentityMap) {
    auto journal = addJournal();
    for (int i = 0; i < 300; ++i)
        addEntry(journal, QStringLiteral("e%1").arg(i));
    context().save();
    journal.reset();
    reopenStore(); // a context whose map holds nothing yet
    ASSERT_EQ(context().identityMapSize(), 0);

    auto entries = context().fetch<JournalEntry>();
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_GE(context().identityMapSize(), 300);
    // One still held: it stays the one object of its record.
    auto kept = entries[7];
    // Letting go of the vector frees 299 objects, and their places in the map go with them without
    // any call to clean up. The one kept separately is what remains.
    entries.clear();
    EXPECT_EQ(context().identityMapSize(), 1);
    // The second fetch makes new objects for the other records but has to reuse the held one in
    // its old place.
    EXPECT_EQ(context().fetch<JournalEntry>()[7], kept);
}

TEST_F(PersistentModelTest, RemovingManyPendingRecordsKeepsTheRestInOrder) {
    auto journal = addJournal();
    context().save();
    // New entries, some removed again before any save: what is left is written, in order.
    std::vector<std::shared_ptr<JournalEntry>> entries;
    for (int i = 0; i < 200; ++i)
        entries.push_back(addEntry(journal, QStringLiteral("e%1").arg(i)));
    // Only multiples of three stay, 0 to 198, which are the 67 entries expected after the save.
    for (int i = 0; i < 200; ++i) {
        if (i % 3 != 0)
            context().remove(entries[static_cast<size_t>(i)]);
    }
    // Stored entries edited, then some of them deleted: the edits of the others are written.
    context().save();
    auto stored = context().fetch(FetchDescriptor<JournalEntry>(Predicate(), {{QStringLiteral("title")}}));
    ASSERT_EQ(stored.size(), 67u);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i]->setBodyText(QStringLiteral("edited"));
    // The even places from 0 to 66 are 34 entries, so 33 are left. The deleted ones have an edit
    // and a deletion pending at once, and the save has to drop the first without losing the edits
    // of their neighbours.
    for (size_t i = 0; i < stored.size(); i += 2)
        context().remove(stored[i]);
    context().save();
    reopenStore();
    const auto left = context().fetch<JournalEntry>();
    ASSERT_EQ(left.size(), 33u);
    for (const auto& entry : left)
        EXPECT_EQ(entry->bodyText(), QStringLiteral("edited"));
}

TEST_F(PersistentModelTest, AMarkTakesBackManyRecordsAndBringsBackThoseDroppedSince) {
    auto journal = addJournal();
    context().save();
    std::vector<std::shared_ptr<JournalEntry>> before;
    // Padding to three digits makes alphabetical order the same as the order of creation; without
    // it "b10" would sort before "b2".
    for (int i = 0; i < 100; ++i)
        before.push_back(addEntry(journal, QStringLiteral("b%1").arg(i, 3, 10, QLatin1Char('0'))));
    auto mark = context().markPendingChanges();
    for (int i = 0; i < 100; ++i)
        addEntry(journal, QStringLiteral("a%1").arg(i));
    for (size_t i = 0; i < before.size(); i += 2)
        context().remove(before[i]); // inserted before the mark, dropped after it
    // The rollback has to do two things at once: take out the hundred entries added since the mark
    // and put back the fifty dropped since.
    context().rollback(mark);
    context().save();

    reopenStore();
    QStringList titles;
    // No sort order is given, so getting b000 to b099 in sequence shows that the restored entries
    // are back in their old places among those never dropped.
    for (const auto& entry : context().fetch<JournalEntry>())
        titles << entry->title();
    ASSERT_EQ(titles.size(), 100);
    EXPECT_EQ(titles.front(), QStringLiteral("b000"));
    EXPECT_EQ(titles.back(), QStringLiteral("b099"));
    EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
}

// A context made for a background load reads until its request is overtaken, then its next read
// fails at once; deleted records keep their values, so a listener can tell an entry deleted from
// the trash.
TEST_F(PersistentModelTest, ALoadsContextStopsReadingOnceItsRequestIsOvertaken) {
    auto journal = addJournal();
    for (int i = 0; i < 200; ++i)
        addEntry(journal, QStringLiteral("E%1").arg(i));
    context().save();
    CancellationToken token;
    {
        // The scope has to be in place before the context is made, because that is when the
        // context becomes tied to the token.
        const BackgroundWork::CancellationScope scope(token);
        ModelContext load(container);
        EXPECT_EQ(load.fetchCount(FetchDescriptor<JournalEntry>()), 200);
        token.cancel();
        // An overtaken read ends in a StoreError, so code that loads in the background meets it in
        // the same way as a failure of the store.
        EXPECT_THROW(load.fetch(FetchDescriptor<JournalEntry>()), StoreError);
    }
    ModelContext other(container); // made outside any load: never stopped
    token.cancel();
    EXPECT_EQ(other.fetch(FetchDescriptor<JournalEntry>()).size(), 200u);

    auto trashed = context().fetch(FetchDescriptor<JournalEntry>()).front();
    trashed->setTrashedDate(QDateTime::currentDateTimeUtc());
    // The trashed date is saved before the entry is removed, so the deleted object still carries
    // it and can be recognised as coming from the trash.
    context().save();
    context().remove(trashed);
    context().save();
    EXPECT_TRUE(trashed->isDeleted());
    EXPECT_TRUE(trashed->trashedDate().has_value());
    EXPECT_TRUE(EntryChange::of({trashed}).onlyEmptiesTheTrash());
    // One live entry beside the deleted one is enough to make the answer no.
    EXPECT_FALSE(EntryChange::of({trashed, context().fetch(FetchDescriptor<JournalEntry>()).front()})
                     .onlyEmptiesTheTrash());
    // A change that names no entry does not count as emptying the trash, while one made from a
    // null entry stands for everything.
    EXPECT_FALSE(EntryChange().onlyEmptiesTheTrash());
    EXPECT_TRUE(EntryChange(nullptr).isEverything());
    EXPECT_EQ(EntryChange(trashed).entry(), trashed);
}
