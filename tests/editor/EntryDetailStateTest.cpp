#include "editor/EntryDetailState.h"
#include "editor/DraftKeeper.h"
#include "editor/EntryTemplate.h"
#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/DelayTimer.h"
#include "store/SqliteDatabase.h"
#include "support/StoreFixture.h"
#include "sync/SyncManager.h"
#include "sync/SyncPayload.h"
#include "window/WidgetTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace WidgetTestHelpers;

namespace {

class EntryDetailStateTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        journal = addJournal();
        context().save();
    }

    std::shared_ptr<JournalEntry> savedEntry(const QString& title, const QString& body,
                                             bool withSnippet = true) {
        auto entry = addEntry(journal, title, body);
        if (withSnippet)
            entry->setPreviewSnippet(body);
        context().save();
        return entry;
    }

    std::unique_ptr<EntryDetailState> shownState(const std::shared_ptr<JournalEntry>& entry) {
        auto state = std::make_unique<EntryDetailState>(entry, context(), &nav);
        state->appear();
        return state;
    }

    // Runs the event loop until the pending parse has published.
    static void waitForParse(EntryDetailState& state) {
        ASSERT_TRUE(waitUntil([&] { return !state.isParsePending(); }));
    }

    NavigationState nav;
    std::shared_ptr<Journal> journal;
    ManualClock clock{QDateTime(QDate(2024, 5, 3), QTime(14, 15), Qt::UTC)};
};

TEST_F(EntryDetailStateTest, OpensInEditOnlyWhenTitleAndBodyAreBlank) {
    const struct {
        QString title;
        QString body;
        DisplayMode expected;
    } cases[] = {
        {QString(), QString(), DisplayMode::edit},
        {QStringLiteral(" \n\t"), QStringLiteral("  \r\n "), DisplayMode::edit},
        {QStringLiteral("A"), QString(), DisplayMode::preview},
        {QString(), QStringLiteral("x"), DisplayMode::preview},
    };
    for (const auto& c : cases) {
        auto state = shownState(savedEntry(c.title, c.body));
        EXPECT_EQ(state->displayMode(), c.expected) << c.title.toStdString() << "|" << c.body.toStdString();
        EXPECT_FALSE(state->isDraftDirty());
    }
}

TEST_F(EntryDetailStateTest, CountsWordsBetweenSpaceTabLineFeedAndCarriageReturnOnly) {
    const struct {
        QString text;
        qint64 words;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral(" \t\r\n  "), 0},
        {QStringLiteral("one two"), 2},
        {QStringLiteral("a\r\nb"), 2},
        {QStringLiteral("one\u00A0two"), 1}, // a no-break space joins
        {QStringLiteral("a\vb"), 1},
        {QStringLiteral("  emoji \U0001F600 here "), 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryDetailState::countWords(c.text), c.words) << c.text.toStdString();
}

TEST_F(EntryDetailStateTest, NeverEditedViewNeverWrites) {
    auto entry = savedEntry(QStringLiteral("Title"), QStringLiteral("Body"), /*withSnippet=*/false);
    auto state = shownState(entry);
    PostRecorder posts;
    QSignalSpy saves(&context(), &ModelContext::didSave);
    state->flushCurrentDraft();
    state->willDisappear();
    state->setEntry(savedEntry(QStringLiteral("Other"), QString()));
    EXPECT_EQ(saves.count(), 1); // only the fixture's save of the other entry
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_FALSE(entry->previewSnippet().has_value());
    EXPECT_FALSE(entry->modifiedDate().has_value());
}

TEST_F(EntryDetailStateTest, EditUndoneByHandStaysDirtyButWritesNothingWhenSnippetExists) {
    auto entry = savedEntry(QStringLiteral("Title"), QStringLiteral("Body"));
    auto state = shownState(entry);
    state->setTextDraft(QStringLiteral("Body!"));
    state->setTextDraft(QStringLiteral("Body"));
    EXPECT_TRUE(state->isDraftDirty());
    PostRecorder posts;
    EXPECT_EQ(state->flushDraft(entry, state->titleDraft(), state->textDraft(), state->moodDraft(), true),
              EntryDetailState::FlushOutcome::unchanged);
    EXPECT_FALSE(state->isDraftDirty());
    EXPECT_FALSE(entry->modifiedDate().has_value());
    EXPECT_TRUE(posts.posts.empty());
}

TEST_F(EntryDetailStateTest, DirtyFlushWithoutSnippetWritesSnippetDateAndCount) {
    auto entry = savedEntry(QStringLiteral("Title"), QStringLiteral("# Head\nsome *words* here"), false);
    auto state = shownState(entry);
    state->markDraftDirty();
    PostRecorder posts;
    EXPECT_EQ(state->flushDraft(entry, state->titleDraft(), state->textDraft(), state->moodDraft(), true),
              EntryDetailState::FlushOutcome::saved);
    EXPECT_EQ(entry->modifiedDate(), clock.now());
    EXPECT_EQ(entry->previewSnippet(), QStringLiteral("Head some words here"));
    EXPECT_EQ(state->currentWordCount(), 5);
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(posts.posts.front(), entry);
}

TEST_F(EntryDetailStateTest, EntrySwitchWritesTheDraftsIntoTheEntryBeingLeft) {
    auto a = savedEntry(QStringLiteral("A"), QStringLiteral("alpha"));
    auto b = savedEntry(QStringLiteral("B"), QStringLiteral("beta"));
    auto state = shownState(a);
    state->setTitleDraft(QStringLiteral("A2"));
    state->setTextDraft(QStringLiteral("alpha two"));
    state->setMoodDraft(Mood::good);
    state->markDraftDirty();
    nav.setJournalRows(journal->id(), {});
    QSignalSpy undo(state.get(), &EntryDetailState::undoHistoryShouldClear);
    PostRecorder posts([&](const std::shared_ptr<JournalEntry>&) {
        // Posted after the save: a fresh read sees the new text.
        EXPECT_FALSE(context().hasChanges());
    });
    state->setEntry(b);
    EXPECT_EQ(a->title(), QStringLiteral("A2"));
    EXPECT_EQ(a->bodyText(), QStringLiteral("alpha two"));
    EXPECT_EQ(a->moodRaw(), QStringLiteral("good"));
    EXPECT_EQ(b->bodyText(), QStringLiteral("beta"));
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(posts.posts.front(), a);
    EXPECT_FALSE(nav.journalRows(journal->id()).has_value()); // the journal's rows were dropped
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(state->textDraft(), QStringLiteral("beta"));
    EXPECT_FALSE(state->isDraftDirty());

    reopenStore();
    auto stored =
        context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), a->id())));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->bodyText(), QStringLiteral("alpha two"));
}

TEST_F(EntryDetailStateTest, FailedSaveIsNotAnnouncedAndIsTriedAgain) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("old"));
    auto state = shownState(entry);
    // Two pending tags of one name make every save of the context fail.
    auto first = Tag::make(QStringLiteral("Dup"));
    auto second = Tag::make(QStringLiteral("Dup"));
    context().insert(first);
    context().insert(second);
    state->setTextDraft(QStringLiteral("new"));
    PostRecorder posts;
    EXPECT_EQ(state->flushDraft(entry, state->titleDraft(), state->textDraft(), state->moodDraft(),
                                state->isDraftDirty()),
              EntryDetailState::FlushOutcome::saveFailed);
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_TRUE(state->isDraftDirty());

    context().remove(second);
    EXPECT_EQ(state->flushDraft(entry, state->titleDraft(), state->textDraft(), state->moodDraft(),
                                state->isDraftDirty()),
              EntryDetailState::FlushOutcome::saved);
    EXPECT_EQ(posts.posts.size(), 1u);
    reopenStore();
    auto stored =
        context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), entry->id())));
    EXPECT_EQ(stored.front()->bodyText(), QStringLiteral("new"));
}

TEST_F(EntryDetailStateTest, TrashWritesTheLastWordsFirst) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("before"));
    nav.setSelectedEntryID(entry->id());
    auto state = shownState(entry);
    state->setTextDraft(QStringLiteral("after"));
    PostRecorder posts;
    state->confirmMoveToTrash();
    EXPECT_EQ(entry->bodyText(), QStringLiteral("after"));
    ASSERT_TRUE(entry->trashedDate().has_value());
    EXPECT_EQ(entry->trashedDate(), entry->modifiedDate());
    EXPECT_FALSE(nav.selectedEntryID().has_value());
    EXPECT_TRUE(state->isDeleting());
    EXPECT_FALSE(posts.posts.empty());
    EXPECT_EQ(posts.posts.back(), entry);
    // Later write-backs (the editor disappearing) write nothing.
    state->setTextDraft(QStringLiteral("ignored"));
    EXPECT_EQ(state->flushDraft(entry, state->titleDraft(), state->textDraft(), state->moodDraft(), true),
              EntryDetailState::FlushOutcome::skipped);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(EntryDetailStateTest, TemplateSwitchesToEditAndMarksDirty) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("abc"));
    auto state = shownState(entry);
    ASSERT_EQ(state->displayMode(), DisplayMode::preview);
    const EntryTemplate& dream = EntryTemplate::builtInTemplates().at(4);
    state->applyTemplate(dream);
    EXPECT_EQ(state->textDraft(), QStringLiteral("abc\n\n") + dream.markdownContent);
    EXPECT_EQ(state->displayMode(), DisplayMode::edit);
    EXPECT_TRUE(state->isDraftDirty());
    EXPECT_EQ(entry->bodyText(), QStringLiteral("abc")); // written only by the next flush
}

TEST_F(EntryDetailStateTest, TagsAreFoundWhateverTheirCaseAndRemovedByName) {
    auto work = Tag::findOrCreate(context(), QStringLiteral("Work"));
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("b"));
    auto other = savedEntry(QStringLiteral("O"), QStringLiteral("b"));
    other->addTag(work);
    context().save();
    auto state = shownState(entry);

    state->setNewTagName(QStringLiteral("   "));
    state->submitNewTag();
    EXPECT_TRUE(entry->tags().empty());
    EXPECT_EQ(state->newTagName(), QStringLiteral("   ")); // white space only: nothing happens

    PostRecorder posts;
    state->setNewTagName(QStringLiteral(" work "));
    state->submitNewTag();
    ASSERT_EQ(entry->tags().size(), 1u);
    EXPECT_EQ(entry->tags().front(), work);
    EXPECT_EQ(state->newTagName(), QString());
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Tag>()), 1);
    EXPECT_EQ(posts.posts.size(), 1u);

    // Already there: no second link, but stamped, saved and announced all the same.
    state->addTag(QStringLiteral("WORK"));
    EXPECT_EQ(entry->tags().size(), 1u);
    EXPECT_EQ(posts.posts.size(), 2u);

    state->addTag(QStringLiteral("#home"));
    ASSERT_EQ(entry->tags().size(), 2u);
    EXPECT_EQ(entry->tags().back()->name(), QStringLiteral("#home"));

    state->removeTag(work);
    ASSERT_EQ(entry->tags().size(), 1u);
    EXPECT_EQ(other->tags().size(), 1u); // the tag stays on the other entry
    EXPECT_FALSE(context().hasChanges());
}

// A store that takes no writes (a full disk, a read-only folder): a tag added or removed and the
// move to the trash are each said to have failed and taken back, so the editor shows the entry
// as stored and nothing waits to be stored behind the user's back.
TEST_F(EntryDetailStateTest, TagsAndTheTrashTheStoreRefusesAreSaidAndTakenBack) {
    auto walk = Tag::findOrCreate(context(), QStringLiteral("walk"));
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("b"));
    entry->addTag(walk);
    context().save();
    nav.setSelectedEntryID(entry->id());
    auto state = shownState(entry);
    QSignalSpy failed(state.get(), &EntryDetailState::saveFailed);
    PostRecorder posts;
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));

    state->addTag(QStringLiteral("run"));
    state->removeTag(walk);
    state->confirmMoveToTrash();
    ASSERT_EQ(failed.size(), 3);
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("The tag could not be added"));
    EXPECT_EQ(failed[1][0].toString(), QStringLiteral("The tag could not be removed"));
    EXPECT_EQ(failed[2][0].toString(), QStringLiteral("The entry could not be moved to the trash"));
    EXPECT_FALSE(failed[2][1].toString().isEmpty());
    ASSERT_EQ(entry->tags().size(), 1u);
    EXPECT_EQ(entry->tags().front()->name(), QStringLiteral("walk"));
    EXPECT_FALSE(entry->trashedDate());
    EXPECT_EQ(nav.selectedEntryID(), entry->id()); // still open, as it is still stored
    EXPECT_FALSE(state->isDeleting());
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_FALSE(context().hasChanges());

    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
    state->addTag(QStringLiteral("run"));
    EXPECT_EQ(entry->tags().size(), 2u);
    EXPECT_EQ(failed.size(), 3);
}

// The entry changes under the editor (a sync, an import, a repair write it on the same context):
// the write-back writes only what the user changed, never an older text over a newer one, and
// keeps the other version as a conflicted copy when both sides changed one field.
TEST_F(EntryDetailStateTest, WriteBackKeepsChangesMadeUnderTheEditor) {
    enum Change { none, tag, title, body, mood, bodyPutBack };
    const struct {
        const char* name;
        Change user;
        Change underneath;
        QString title, body, mood;   // stored after the write-back
        QString copyTitle, copyBody; // the conflicted copy, if one is expected
    } cases[] = {
        {"no edit, body changes", none, body, "T", "theirs", "", "", ""},
        {"tag only, body changes", tag, body, "T", "theirs", "", "", ""},
        {"body edited, body changes", body, body, "T", "mine", "", "T (Conflicted Copy)", "theirs"},
        {"body edited, title changes", body, title, "Their title", "mine", "", "", ""},
        {"mood chosen, body changes", mood, body, "T", "theirs", "good", "", ""},
        {"title edited, title changes", title, title, "My title", "start", "",
         "Their title (Conflicted Copy)", "start"},
        {"body put back as it was, body changes", bodyPutBack, body, "T", "theirs", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("start"));
        auto state = shownState(entry);
        if (c.user == title)
            state->setTitleDraft(QStringLiteral("My title"));
        if (c.user == body)
            state->setTextDraft(QStringLiteral("mine"));
        if (c.user == bodyPutBack) {
            state->setTextDraft(QStringLiteral("mine"));
            state->setTextDraft(QStringLiteral("start"));
        }
        if (c.user == mood)
            state->setMoodDraft(Mood::good);
        if (c.user == tag)
            state->addTag(QStringLiteral("Tagged"));

        if (c.underneath == title)
            entry->setTitle(QStringLiteral("Their title"));
        if (c.underneath == body)
            entry->setBodyText(QStringLiteral("theirs"));
        context().save();
        QApplication::processEvents();
        // A field the user left alone shows the new value at once.
        if (c.user != body && c.underneath == body) {
            EXPECT_EQ(state->textDraft(), QStringLiteral("theirs"));
        }
        if (c.user != title && c.underneath == title) {
            EXPECT_EQ(state->titleDraft(), QStringLiteral("Their title"));
        }

        const int before = context().fetchCount(FetchDescriptor<JournalEntry>());
        state->flushCurrentDraft();
        EXPECT_FALSE(context().hasChanges());
        EXPECT_EQ(entry->title(), c.title);
        EXPECT_EQ(entry->bodyText(), c.body);
        EXPECT_EQ(entry->moodRaw().value_or(QString()), c.mood);
        const auto copies = context().fetch(
            FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), c.copyTitle)));
        if (!c.copyTitle.isEmpty()) {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies.front()->bodyText(), c.copyBody);
            EXPECT_EQ(copies.front()->journal(), journal);
            context().remove(copies.front());
            context().save();
        } else {
            EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), before);
        }
    }
}

// The open entry goes away under the editor (its journal deleted by a sync) while the user has
// typed: the text is kept as a new entry in a journal that lives.
TEST_F(EntryDetailStateTest, DraftsOfAnEntryDeletedUnderTheEditorAreKept) {
    auto doomed = addJournal(QStringLiteral("Doomed"), 2);
    context().save();
    auto entry = addEntry(doomed, QStringLiteral("Letter"), QStringLiteral("Dear"));
    context().save();
    auto state = shownState(entry);
    state->setTextDraft(QStringLiteral("Dear friend"));
    context().remove(doomed);
    context().save();
    ASSERT_TRUE(entry->isDeleted());
    QApplication::processEvents();

    EXPECT_EQ(state->flushDraft(entry, state->titleDraft(), state->textDraft(), state->moodDraft(),
                                state->isDraftDirty()),
              EntryDetailState::FlushOutcome::saved);
    reopenStore();
    const auto kept = context().fetch(FetchDescriptor<JournalEntry>(
        Predicate::equal(QStringLiteral("title"), QStringLiteral("Letter (Conflicted Copy)"))));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front()->bodyText(), QStringLiteral("Dear friend"));
    EXPECT_EQ(kept.front()->journal()->name(), QStringLiteral("Personal")); // the first by sort order
}

TEST_F(EntryDetailStateTest, ParseRunsOnlyInPreviewAndOncePerBurst) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("first"));
    auto state = shownState(entry);
    QSignalSpy parsed(state.get(), &EntryDetailState::parsedBlocksChanged);
    waitForParse(*state);
    ASSERT_EQ(parsed.count(), 1);
    ASSERT_EQ(state->parsedBlocks().size(), 1);

    for (int i = 0; i < 5; ++i)
        state->setTextDraft(QStringLiteral("# burst %1").arg(i));
    waitForParse(*state);
    EXPECT_EQ(parsed.count(), 2);
    ASSERT_EQ(state->parsedBlocks().size(), 1);
    const auto* header = std::get_if<ContentBlock::Header>(&state->parsedBlocks().front().kind);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text.text().toString(), QStringLiteral("burst 4"));

    state->setDisplayMode(DisplayMode::edit);
    state->setTextDraft(QStringLiteral("typed in edit"));
    EXPECT_FALSE(state->isParsePending());
    // Back in Preview, the draft is parsed, not the stored body.
    state->setDisplayMode(DisplayMode::preview);
    waitForParse(*state);
    EXPECT_EQ(parsed.count(), 3);
    const auto* paragraph = std::get_if<ContentBlock::Paragraph>(&state->parsedBlocks().front().kind);
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->text.text().toString(), QStringLiteral("typed in edit"));
}

// Typed in Edit, then Preview, and the drafts written (the window losing the focus) before the
// preview's parse has run: the preview shows the typed text, not the text before it.
TEST_F(EntryDetailStateTest, AWriteBackLeavesThePreviewItsParse) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("first"));
    auto state = shownState(entry);
    waitForParse(*state);
    state->setDisplayMode(DisplayMode::edit);
    state->setTextDraft(QStringLiteral("typed in edit"));
    state->setDisplayMode(DisplayMode::preview);
    ASSERT_EQ(state->flushCurrentDraft(), EntryDetailState::FlushOutcome::saved);
    waitForParse(*state);
    EXPECT_EQ(entry->bodyText(), QStringLiteral("typed in edit"));
    ASSERT_EQ(state->parsedBlocks().size(), 1);
    const auto* paragraph = std::get_if<ContentBlock::Paragraph>(&state->parsedBlocks().front().kind);
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->text.text().toString(), QStringLiteral("typed in edit"));
}

TEST_F(EntryDetailStateTest, StaleResultsNeverLandInTheEntryNowOpen) {
    // A long body whose parse and count are still running when the next entry opens.
    QString longBody;
    for (int i = 0; i < 40000; ++i)
        longBody += QStringLiteral("word %1 and more words\n").arg(i);
    auto a = savedEntry(QStringLiteral("A"), longBody);
    auto b = savedEntry(QStringLiteral("B"), QStringLiteral("two words"));
    ManualTimers timers;
    auto state = shownState(a);
    timers.advance(EntryDetailState::parseDebounceMs); // A's parse starts
    state->setEntry(b);
    timers.advance(EntryDetailState::parseDebounceMs);
    waitForParse(*state);
    settle();
    EXPECT_EQ(state->currentWordCount(), 2);
    ASSERT_EQ(state->parsedBlocks().size(), 1);
    const auto* paragraph = std::get_if<ContentBlock::Paragraph>(&state->parsedBlocks().front().kind);
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->text.text().toString(), QStringLiteral("two words"));
}

// A write-back whose save fails leaves the user's text in the entry, unsaved. The next write-back
// writes the newer text over it with no conflicted copy: it is the user's own text, not a change by
// another hand, however often the save failed (switching away and back, the window losing the
// focus), and also when the user then takes it back out.
TEST_F(EntryDetailStateTest, FailedSavesMakeNoCopiesOfTheUsersOwnText) {
    const struct {
        const char* name;
        QStringList typed; // each typed, then written back while saving fails
        QString last;      // typed once saving works again
    } cases[] = {
        {"typed on",
         {QStringLiteral("Dear D1"), QStringLiteral("Dear D1 D2"), QStringLiteral("Dear D1 D2 D3")},
         QStringLiteral("Dear D1 D2 D3 D4")},
        {"taken back out", {QStringLiteral("Dear D1")}, QStringLiteral("Dear")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = savedEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
        auto other = savedEntry(QStringLiteral("Other"), QStringLiteral("x"));
        auto state = shownState(entry);
        context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
        for (int i = 0; i < c.typed.size(); ++i) {
            state->setTextDraft(c.typed[i]);
            if (i % 2 == 0) {
                // Switched away and back.
                state->setEntry(other);
                state->setEntry(entry);
                EXPECT_EQ(state->textDraft(), c.typed[i]);
            } else {
                EXPECT_EQ(state->flushCurrentDraft(), EntryDetailState::FlushOutcome::saveFailed);
            }
        }
        state->setTextDraft(c.last);
        state->flushCurrentDraft();
        context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
        EXPECT_TRUE(DraftKeeper::of(context()).writeAllDrafts());
        const QUuid id = entry->id();
        state.reset();
        entry.reset();
        other.reset();
        reopenStore();
        const auto stored =
            context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.front()->bodyText(), c.last);
        EXPECT_TRUE(context()
                        .fetch(FetchDescriptor<JournalEntry>(
                            Predicate::contains(QStringLiteral("title"), QStringLiteral("Conflicted"))))
                        .empty());
        for (const auto& entry : context().fetch(FetchDescriptor<JournalEntry>()))
            context().remove(entry);
        context().save();
    }
}

} // namespace

// Text typed while a sync merge runs is saved at the merge's commit, before it decides: the entry
// stays as the user typed it, the editor never shows the phone's version, and the phone's own edit
// (older, but made without the typing) is kept beside it, once.
TEST_F(EntryDetailStateTest, TypingDuringASyncMergeIsWeighedAtItsCommit) {
    const QDateTime now = Clock::now();
    auto entry = savedEntry(QStringLiteral("Letter"), QStringLiteral("start"));
    entry->setModifiedDate(now.addSecs(-7200));
    context().save();
    auto payload = std::make_shared<SyncPayload>();
    payload->serverTimestamp = now;
    for (int i = 0; i < 600; ++i) {
        SyncEntryDTO other;
        other.id = QUuid::createUuid();
        other.title = QStringLiteral("phone %1").arg(i);
        other.creationDate = now.addSecs(-i);
        other.journalID = journal->id();
        payload->entries.append(other);
    }
    SyncEntryDTO edited; // the phone's edit, an hour old, comes last
    edited.id = entry->id();
    edited.title = QStringLiteral("Letter");
    edited.bodyText = QStringLiteral("start, edited on the phone");
    edited.creationDate = entry->creationDate();
    edited.modifiedDate = now.addSecs(-3600);
    edited.journalID = journal->id();
    payload->entries.append(edited);
    auto state = shownState(entry);

    QCoro::Task<> merging =
        SyncManager::shared().applyPayloadInSteps(payload, &context(), std::chrono::milliseconds(0));
    ASSERT_TRUE(SyncManager::shared().isSyncInProgress());
    state->setTextDraft(QStringLiteral("start, typed during the sync"));
    bool phoneShown = false;
    QObject::connect(state.get(), &EntryDetailState::textDraftChanged, state.get(), [&] {
        phoneShown = phoneShown || state->textDraft().contains(QStringLiteral("phone"));
    });
    QCoro::waitFor(merging);
    EXPECT_FALSE(phoneShown);
    state->flushCurrentDraft();

    EXPECT_EQ(entry->bodyText(), QStringLiteral("start, typed during the sync"));
    const auto copies = context().fetch(FetchDescriptor<JournalEntry>(
        Predicate::contains(QStringLiteral("title"), QStringLiteral("Conflicted"))));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front()->bodyText(), QStringLiteral("start, edited on the phone"));
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 602);
    EXPECT_FALSE(context().hasChanges());
}
