/*
 * Checks that a rollback to a mark undoes only what was done after the mark was taken: edits,
 * links, inserts and deletions go back, while work already pending stays pending. The tests look
 * at the live objects first and then save, in one case reopening the store, so the undo is
 * compared both in memory and in what gets written. The last two tests cover tag renames, which
 * are refused before the record is touched, and tag counts, which include links that are not saved
 * yet.
 */
#include "store/StoreError.h"
#include "support/StoreFixture.h"

#include <QSignalSpy>

// Taking back one piece of work after a failed save, and the tag rules that keep a save from
// failing in the first place.
using PendingMarkTest = StoreFixture;

namespace {

// The fetch sees unsaved entries too, and sorting by title lets the expected lists be written
// alphabetically, whatever order the entries were added in.
QStringList titles(ModelContext& context) {
    QStringList result;
    for (const auto& entry : context.fetch(FetchDescriptor<JournalEntry>({}, {{QStringLiteral("title")}})))
        result << entry->title();
    return result;
}

} // namespace

TEST_F(PendingMarkTest, TakesBackOnlyTheWorkAfterTheMark) {
    auto journal = addJournal();
    auto stored = addEntry(journal, QStringLiteral("stored"), QStringLiteral("body"));
    auto photo = addAttachment(stored, QStringLiteral("a.jpeg"));
    auto untouched = addEntry(journal, QStringLiteral("untouched"));
    context().save();

    // Pending before the mark: an edit, a new entry and a new tag.
    untouched->setTitle(QStringLiteral("edited before"));
    auto earlier = addEntry(journal, QStringLiteral("earlier"));
    auto earlierTag = Tag::findOrCreate(context(), QStringLiteral("kept"));
    earlier->setTags({earlierTag});

    // The mark comes after the first edits on purpose: the state of this moment, pending work
    // included, is what the rollback has to bring back.
    const auto mark = context().markPendingChanges();
    stored->setBodyText(QStringLiteral("changed"));      // first edit since the mark
    untouched->setTitle(QStringLiteral("edited after")); // second edit of a pending record
    earlier->setTitle(QStringLiteral("earlier, renamed"));
    earlier->setTags({});
    auto later = addEntry(journal, QStringLiteral("later"));
    context().remove(photo); // a stored record deleted
    context().rollback(mark);

    EXPECT_EQ(stored->bodyText(), "body");
    // Nothing was pending on this entry at the mark, so it ends up clean, whereas the entry edited
    // earlier keeps that edit and still counts as changed.
    EXPECT_FALSE(stored->hasChanges());
    ASSERT_EQ(stored->attachments().size(), 1u);
    EXPECT_EQ(stored->attachments().front(), photo);
    EXPECT_FALSE(photo->isDeleted());
    EXPECT_EQ(untouched->title(), "edited before");
    EXPECT_TRUE(untouched->hasChanges());
    EXPECT_EQ(earlier->title(), "earlier");
    ASSERT_EQ(earlier->tags().size(), 1u);
    EXPECT_EQ(earlier->tags().front(), earlierTag);
    // An entry inserted after the mark leaves the context altogether; only the pointer held here
    // keeps the object alive.
    EXPECT_EQ(later->modelContext(), nullptr);
    EXPECT_EQ(titles(context()), (QStringList{"earlier", "edited before", "stored"}));
    EXPECT_EQ(journal->entries().size(), 3u);

    // What was pending before the mark is saved as it stood.
    context().save();
    reopenStore();
    EXPECT_EQ(titles(context()), (QStringList{"earlier", "edited before", "stored"}));
    EXPECT_EQ(context().fetchCount<Attachment>(), 1);
    const auto kept = context().fetch<Tag>();
    ASSERT_EQ(kept.size(), 1u);
    // The link from the entry "earlier" was cleared after the mark, so finding it in the store
    // shows that the restored link was saved.
    EXPECT_EQ(kept.front()->entries().size(), 1u);
}

TEST_F(PendingMarkTest, DeletionsSinceTheMarkComeBack) {
    auto journal = addJournal();
    auto stored = addEntry(journal, QStringLiteral("stored"));
    addAttachment(stored, QStringLiteral("a.jpeg"));
    auto tag = Tag::findOrCreate(context(), QStringLiteral("t"));
    stored->setTags({tag});
    context().save();
    // This entry has no stored row yet. Removing the journal takes it out of the context instead
    // of marking a row for deletion, so the rollback has to insert it again.
    auto pendingEntry = addEntry(journal, QStringLiteral("pending"));

    const auto mark = context().markPendingChanges();
    context().remove(journal); // cascades to both entries and the media record
    context().remove(tag);
    EXPECT_TRUE(stored->tags().empty());
    context().rollback(mark);

    EXPECT_FALSE(journal->isDeleted());
    EXPECT_FALSE(stored->isDeleted());
    EXPECT_EQ(pendingEntry->modelContext(), &context());
    EXPECT_EQ(journal->entries().size(), 2u);
    EXPECT_EQ(stored->attachments().size(), 1u);
    ASSERT_EQ(stored->tags().size(), 1u);
    EXPECT_EQ(stored->tags().front(), tag);
    context().save();
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 2);
    EXPECT_EQ(context().fetchCount<Attachment>(), 1);
}

TEST_F(PendingMarkTest, ASaveMovesTheMarkAndNestedMarksStack) {
    auto journal = addJournal();
    auto entry = addEntry(journal, QStringLiteral("a"));
    context().save();

    const auto outer = context().markPendingChanges();
    entry->setTitle(QStringLiteral("b"));
    context().save(); // stored: no longer the mark's to take back
    // The save moved the outer mark up to "b". Rolling back to the inner mark turns "d" into "c",
    // and rolling back to the outer one then turns "c" into "b", not "a".
    entry->setTitle(QStringLiteral("c"));
    {
        const auto inner = context().markPendingChanges();
        entry->setTitle(QStringLiteral("d"));
        context().rollback(inner);
        EXPECT_EQ(entry->title(), "c");
    }
    context().rollback(outer);
    EXPECT_EQ(entry->title(), "b");
    EXPECT_FALSE(context().hasChanges());

    // Nothing done since: nothing announced.
    QSignalSpy rolledBack(&context(), &ModelContext::didRollback);
    context().rollback(outer);
    EXPECT_EQ(rolledBack.count(), 0);
}

TEST_F(PendingMarkTest, RenamingATagOntoAnotherTagsNameIsRefusedBeforeAnythingIsPending) {
    auto work = Tag::findOrCreate(context(), QStringLiteral("Work"));
    auto home = Tag::findOrCreate(context(), QStringLiteral("home"));
    context().save();
    auto pending = Tag::findOrCreate(context(), QStringLiteral("pending"));

    // One name belongs to a stored tag and the other to a tag not yet saved, so both places where
    // a name can be taken are tried.
    for (const QString& taken : {QStringLiteral("Work"), QStringLiteral("pending")}) {
        try {
            home->setName(taken);
            FAIL() << "renamed onto " << taken.toStdString();
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), StoreError::Kind::Constraint);
            EXPECT_TRUE(error.description().contains(taken));
        }
        EXPECT_EQ(home->name(), "home");
        EXPECT_FALSE(home->hasChanges());
    }
    // Removing a tag that was never saved cancels its insertion. With that gone, a context without
    // changes proves that the refused renames left nothing behind.
    context().remove(pending);
    EXPECT_FALSE(context().hasChanges());

    // A name that differs only in case, the tag's own name, and the name of a tag deleted in
    // the same work are free.
    home->setName(QStringLiteral("Home"));
    work->setName(QStringLiteral("Work"));
    // The old owner has to be removed first, or taking over its name would throw as in the loop
    // above. The save then has to handle a deletion and an insertion that share one unique name.
    context().remove(work);
    Tag::findOrCreate(context(), QStringLiteral("x"))->setName(QStringLiteral("Work"));
    EXPECT_NO_THROW(context().save());
    QStringList names;
    for (const auto& tag : context().fetch<Tag>())
        names << tag->name();
    names.sort();
    EXPECT_EQ(names, (QStringList{"Home", "Work"}));
}

TEST_F(PendingMarkTest, TagCountsFollowPendingLinks) {
    auto journal = addJournal();
    auto a = addEntry(journal, QStringLiteral("a"));
    auto b = addEntry(journal, QStringLiteral("b"));
    auto work = Tag::findOrCreate(context(), QStringLiteral("work"));
    auto home = Tag::findOrCreate(context(), QStringLiteral("home"));
    a->setTags({work, home});
    b->setTags({work});
    a->setTrashedDate(QDateTime::currentDateTime()); // trashed entries still carry their tags
    context().save();
    const auto row = [](const std::shared_ptr<Tag>& tag) { return tag->persistentModelID().rowid; };
    auto counts = context().tagEntryCounts();
    EXPECT_EQ(counts.value(row(work)), 2);
    EXPECT_EQ(counts.value(row(home)), 1);

    QSignalSpy tagList(&context(), &ModelContext::tagListChanged);
    auto fresh = Tag::findOrCreate(context(), QStringLiteral("fresh"));
    EXPECT_EQ(tagList.count(), 1);
    // Before this, "work" counts 2 and "home" 1. Moving b and deleting a leaves "work" with none,
    // "home" with b, and "fresh" with b and c.
    b->setTags({fresh, home});                                // edited
    context().remove(a);                                      // deleted
    addEntry(journal, QStringLiteral("c"))->setTags({fresh}); // inserted
    counts = context().tagEntryCounts();
    // A tag without entries has no key at all, which a lookup with value() could not tell from a
    // stored zero.
    EXPECT_FALSE(counts.contains(row(work)));
    EXPECT_EQ(counts.value(row(home)), 1);
    EXPECT_EQ(counts.value(row(fresh)), 2);
}
