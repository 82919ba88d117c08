// The marks of the user's writing no peer has received, and the taking over of another context's
// committed records: the store side of what the sync merge relies on.
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "store/UnsentWriting.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"

#include <QSignalSpy>

#include <chrono>

using namespace std::chrono_literals;

namespace {

class UnsentWritingMarks : public StoreFixture {
protected:
    bool storedMark(const std::shared_ptr<JournalEntry>& entry) {
        return !UnsentWriting::markedAmong(context(), {entry->persistentModelID().rowid}).isEmpty();
    }
    // A second context over the same store, on this thread (as the merge's own context is).
    std::unique_ptr<ModelContext> otherContext() {
        return std::make_unique<ModelContext>(
            std::shared_ptr<ModelContainer>(std::shared_ptr<void>(), container.get()));
    }
};

} // namespace

// A mark reaches the store with the save that stores the writing it marks, or not at all: a save
// the store refuses stores neither and keeps the mark waiting for the next save; a restart keeps a
// stored mark; a deleted entry takes its mark with it; the marks go on above those stored.
TEST_F(UnsentWritingMarks, AMarkIsStoredWithItsWritingOrNotAtAll) {
    auto journal = addJournal();
    auto entry = addEntry(journal, QStringLiteral("Harbour"), QStringLiteral("before"));
    auto other = addEntry(journal, QStringLiteral("Quay"));
    context().save();
    EXPECT_FALSE(storedMark(entry));

    context().database().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON JournalEntry "
                       "WHEN NEW.bodyText = 'refused' BEGIN SELECT RAISE(ABORT, 'no'); END"));
    entry->setBodyText(QStringLiteral("refused"));
    UnsentWriting::note(*entry);
    EXPECT_THROW(context().save(), StoreError);
    EXPECT_FALSE(storedMark(entry));
    EXPECT_TRUE(UnsentWriting::isMarked(context(), *entry)) << "still waiting, with the writing";

    entry->setBodyText(QStringLiteral("my words"));
    context().save();
    EXPECT_TRUE(storedMark(entry));
    EXPECT_FALSE(entry->pendingWritingMark());
    EXPECT_FALSE(storedMark(other));

    const qint64 latest = UnsentWriting::latestMark(*container);
    const auto row = entry->persistentModelID();
    entry.reset();
    reopenStore();
    entry = context().model<JournalEntry>(row);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(storedMark(entry));
    EXPECT_GE(UnsentWriting::latestMark(*container), latest);
    UnsentWriting::note(*entry);
    EXPECT_GT(*entry->pendingWritingMark(), latest);
    context().save();

    context().remove(entry);
    context().save();
    EXPECT_TRUE(context().query(QStringLiteral("SELECT entry FROM UnsentWriting")).empty());
}

// A peer received entries as the store held them when a mark was the latest: their marks up to it
// go, a mark given since stays, and entries the answer did not carry keep theirs. While another
// context holds the store's writes the clearing waits for it.
TEST_F(UnsentWritingMarks, DeliveryClearsOnlyWhatTheAnswerCarried) {
    auto journal = addJournal();
    auto sent = addEntry(journal, QStringLiteral("sent"));
    auto sentThenWritten = addEntry(journal, QStringLiteral("written again"));
    auto notSent = addEntry(journal, QStringLiteral("not sent"));
    for (const auto& entry : {sent, sentThenWritten, notSent})
        UnsentWriting::note(*entry);
    context().save();
    const qint64 built = UnsentWriting::latestMark(*container);
    sentThenWritten->setBodyText(QStringLiteral("more"));
    UnsentWriting::note(*sentThenWritten);
    context().save();

    auto merge = otherContext();
    ModelContainer::WriteHold hold = container->holdWrites(*merge);
    const std::vector<qint64> rows{sent->persistentModelID().rowid,
                                   sentThenWritten->persistentModelID().rowid};
    UnsentWriting::delivered(context(), rows, built);
    EXPECT_TRUE(storedMark(sent)) << "cleared under another's hold";
    hold.release();
    EXPECT_FALSE(storedMark(sent));
    EXPECT_TRUE(storedMark(sentThenWritten));
    EXPECT_TRUE(storedMark(notSent));
}

// While another context holds the store's writes, a save waits, pending, and is written when the
// hold goes; the context says so meanwhile.
TEST_F(UnsentWritingMarks, SavesWaitForAnotherContextsHold) {
    auto journal = addJournal();
    context().save();
    auto merge = otherContext();
    QSignalSpy saved(&context(), &ModelContext::didSave);
    ModelContainer::WriteHold hold = container->holdWrites(*merge);
    auto entry = addEntry(journal, QStringLiteral("typed meanwhile"));
    context().save();
    EXPECT_TRUE(context().hasChanges());
    EXPECT_TRUE(context().hasWorkWaitingForSteppedSave());
    EXPECT_EQ(saved.count(), 0);
    EXPECT_THROW(container->holdWrites(context()), std::logic_error);
    hold.release();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(context().hasWorkWaitingForSteppedSave());
    EXPECT_EQ(saved.count(), 1);
}

// Records another context committed come over: a record held here takes the stored values but in
// the fields its own pending change set, and reads its lists again; a record not held comes over
// with its links pointing at the records that stand for theirs here; a record deleted there goes
// here too, its pending change with it; a pending new tag of a name that came stored is that tag.
TEST_F(UnsentWritingMarks, AnotherContextsCommittedRecordsAreTakenOver) {
    auto journal = addJournal(QStringLiteral("Home"));
    auto held = addEntry(journal, QStringLiteral("held"), QStringLiteral("stored body"));
    auto pending = addEntry(journal, QStringLiteral("pending"), QStringLiteral("stored body"));
    auto doomed = addEntry(journal, QStringLiteral("doomed"));
    context().save();
    ASSERT_EQ(held->attachments().size(), 0u);

    auto merge = otherContext();
    const auto theirs = [&](const std::shared_ptr<JournalEntry>& entry) {
        return merge->model<JournalEntry>(entry->persistentModelID());
    };
    auto theirJournal = merge->model<Journal>(journal->persistentModelID());
    // Kept alive through the adoption, which names the other context's records by address.
    const auto theirHeld = theirs(held);
    theirHeld->setTitle(QStringLiteral("held, from there"));
    auto photo = Attachment::make(QStringLiteral("p.jpg"), AttachmentType::photo);
    merge->insert(photo);
    photo->setEntry(theirHeld);
    theirs(pending)->setTitle(QStringLiteral("pending, from there"));
    theirs(pending)->setBodyText(QStringLiteral("body from there"));
    merge->remove(theirs(doomed));
    auto fresh = JournalEntry::make(QStringLiteral("fresh"), QString(), QDateTime::currentDateTime(),
                                    std::nullopt, theirJournal);
    merge->insert(fresh);
    auto sharedTag = Tag::make(QStringLiteral("shared"));
    merge->insert(sharedTag);
    fresh->setTags({sharedTag});
    ModelChanges committed;
    QObject::connect(merge.get(), &ModelContext::didSave,
                     [&](const ModelChanges& changes) { committed = changes; });

    // Meanwhile, here: an unsaved edit of one field, an edit of the doomed entry, a new tag.
    pending->setBodyText(QStringLiteral("typed here"));
    doomed->setBodyText(QStringLiteral("lost with its entry"));
    auto myTag = Tag::make(QStringLiteral("shared"));
    context().insert(myTag);
    held->setTags({myTag});
    {
        ModelContainer::WriteHold hold = container->holdWrites(*merge);
        merge->save();
        context().save(); // waits for the hold
        const ModelContext::Adoption adoption = context().adoptStored(*merge, committed, {});
        EXPECT_FALSE(adoption.standIns.contains(fresh.get()));
        const auto came = fresh;
        EXPECT_EQ(came->modelContext(), &context());
        EXPECT_EQ(came->journal(), journal) << "linked to the journal held here";
        EXPECT_EQ(adoption.standIns.value(theirHeld.get()), held);
        EXPECT_EQ(held->title(), QStringLiteral("held, from there"));
        ASSERT_EQ(held->attachments().size(), 1u) << "read again";
        EXPECT_EQ(held->attachments().front()->filename(), QStringLiteral("p.jpg"));
        EXPECT_EQ(pending->title(), QStringLiteral("pending, from there"));
        EXPECT_EQ(pending->bodyText(), QStringLiteral("typed here"));
        EXPECT_TRUE(doomed->isDeleted());
        EXPECT_EQ(held->tags().front(), fresh->tags().front()) << "one tag of the name";
    }
    EXPECT_FALSE(context().hasChanges());
    reopenStore();
    const auto titles = [&](const QString& body) {
        QStringList found;
        for (const auto& entry : context().fetch(
                 FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("bodyText"), body))))
            found << entry->title();
        return found;
    };
    EXPECT_EQ(titles(QStringLiteral("typed here")), QStringList{QStringLiteral("pending, from there")});
    EXPECT_EQ(context().fetchCount<Tag>(), 1);
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 3); // held, pending, fresh
}

// A record the other context only read is as old as that read: when this context saved a newer
// version meanwhile (an entry, a journal, a tag), taking over the other's commit leaves it as this
// context has it, in memory and in the store once it is saved again.
TEST_F(UnsentWritingMarks, ARecordTheOtherContextOnlyReadKeepsTheNewerValuesHere) {
    auto journal = addJournal(QStringLiteral("Home"));
    auto entry = addEntry(journal, QStringLiteral("Harbour"), QStringLiteral("before"));
    auto tag = Tag::make(QStringLiteral("sea"));
    context().insert(tag);
    entry->setTags({tag});
    context().save();

    // The other context reads all three, and writes something else.
    auto merge = otherContext();
    auto readEntry = merge->model<JournalEntry>(entry->persistentModelID());
    auto readJournal = merge->model<Journal>(journal->persistentModelID());
    auto readTag = merge->model<Tag>(tag->persistentModelID());
    ASSERT_TRUE(readEntry && readJournal && readTag);
    auto fresh = JournalEntry::make(QStringLiteral("fresh"), QString(), QDateTime::currentDateTime(),
                                    std::nullopt, readJournal);
    merge->insert(fresh);
    ModelChanges committed;
    QObject::connect(merge.get(), &ModelContext::didSave,
                     [&](const ModelChanges& changes) { committed = changes; });

    // Here, meanwhile, newer values are saved.
    entry->setBodyText(QStringLiteral("typed after the read"));
    journal->setName(QStringLiteral("Home, renamed"));
    tag->setName(QStringLiteral("ocean"));
    context().save();

    merge->save();
    context().adoptStored(*merge, committed, {});
    EXPECT_EQ(entry->bodyText(), QStringLiteral("typed after the read"));
    EXPECT_EQ(journal->name(), QStringLiteral("Home, renamed"));
    EXPECT_EQ(tag->name(), QStringLiteral("ocean"));
    EXPECT_EQ(fresh->journal(), journal) << "what it wrote links to the records held here";

    // A later save of each writes the newer values, not the other context's read.
    entry->setIsStarred(true);
    journal->setColorHex(QStringLiteral("#FF0000"));
    context().save();
    reopenStore();
    const auto stored = context().fetch(
        FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), QStringLiteral("Harbour"))));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->bodyText(), QStringLiteral("typed after the read"));
    EXPECT_EQ(stored.front()->journal()->name(), QStringLiteral("Home, renamed"));
    ASSERT_EQ(stored.front()->tags().size(), 1u);
    EXPECT_EQ(stored.front()->tags().front()->name(), QStringLiteral("ocean"));
}
