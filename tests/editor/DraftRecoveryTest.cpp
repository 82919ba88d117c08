#include "editor/DraftRecovery.h"
#include "editor/DraftKeeper.h"
#include "editor/EntryDetailState.h"
#include "navigation/NavigationState.h"
#include "store/SqliteDatabase.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"
#include "window/WidgetTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace WidgetTestHelpers;

namespace {

class DraftRecoveryTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        journal = addJournal(QStringLiteral("Diary"));
        context().save();
    }
    std::shared_ptr<JournalEntry> savedEntry(const QString& title, const QString& body) {
        auto entry = addEntry(journal, title, body);
        context().save();
        return entry;
    }
    QString folder() { return DraftKeeper::of(context()).recoveryFolder(); }
    QString fileOf(const QUuid& id) { return DraftKeeper::recoveryFilePath(folder(), id); }
    void writeFile(const EntryDrafts& drafts) {
        QDir().mkpath(folder());
        QFile file(fileOf(drafts.entryID));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(drafts.toJson(QDateTime::currentDateTimeUtc()));
    }
    static EntryDrafts bodyDrafts(const QUuid& id, const QString& base, const QString& body) {
        EntryDrafts drafts;
        drafts.entryID = id;
        drafts.fields = EntryDrafts::bodyField;
        drafts.baseBody = base;
        drafts.body = body;
        return drafts;
    }
    std::vector<std::shared_ptr<JournalEntry>> titled(const QString& title) {
        return context().fetch(
            FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), title)));
    }

    std::shared_ptr<Journal> journal;
};

TEST_F(DraftRecoveryTest, DraftsRoundTripThroughTheirFile) {
    EntryDrafts drafts;
    drafts.entryID = QUuid::createUuid();
    drafts.journalID = QUuid::createUuid();
    drafts.fields = EntryDrafts::titleField | EntryDrafts::moodField;
    drafts.title = QStringLiteral("New \"title\"\r\n");
    drafts.baseTitle = QStringLiteral("Old");
    drafts.mood = Mood::bad;
    drafts.baseMood = std::nullopt;
    const auto back = EntryDrafts::fromJson(drafts.toJson(QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entryID, drafts.entryID);
    EXPECT_EQ(back->journalID, drafts.journalID);
    EXPECT_EQ(back->fields, drafts.fields);
    EXPECT_EQ(back->title, drafts.title);
    EXPECT_EQ(back->baseTitle, drafts.baseTitle);
    EXPECT_EQ(back->mood, drafts.mood);
    EXPECT_EQ(back->baseMood, std::nullopt);
    for (const char* broken : {"", "{", "[]", "{\"format\":1}", "{\"format\":2,\"entryID\":\"x\"}"})
        EXPECT_FALSE(EntryDrafts::fromJson(broken)) << broken;
}

// At start, each file's drafts go where they belong, and a file goes only once they are saved.
TEST_F(DraftRecoveryTest, StartPutsDraftsBackOrBesideTheEntry) {
    auto untouched = savedEntry(QStringLiteral("Untouched"), QStringLiteral("start"));
    auto changed = savedEntry(QStringLiteral("Changed"), QStringLiteral("theirs"));
    auto saved = savedEntry(QStringLiteral("Saved"), QStringLiteral("mine"));
    const QUuid gone = QUuid::createUuid();
    writeFile(bodyDrafts(untouched->id(), QStringLiteral("start"), QStringLiteral("start and more")));
    writeFile(bodyDrafts(changed->id(), QStringLiteral("before"), QStringLiteral("before and mine")));
    writeFile(bodyDrafts(saved->id(), QStringLiteral("start"), QStringLiteral("mine")));
    EntryDrafts goneDrafts = bodyDrafts(gone, QString(), QStringLiteral("lost entry text"));
    goneDrafts.fields |= EntryDrafts::titleField;
    goneDrafts.title = QStringLiteral("Gone");
    goneDrafts.journalID = journal->id();
    writeFile(goneDrafts);
    {
        QFile unreadable(QDir(folder()).filePath(QStringLiteral("not-drafts.json")));
        ASSERT_TRUE(unreadable.open(QIODevice::WriteOnly));
        unreadable.write("{ broken");
    }
    reopenStore();

    testing::internal::CaptureStdout();
    const DraftRecovery::Report report = DraftRecovery::recover(context());
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    DraftKeeper::of(context()).waitUntilWritten();

    reopenStore();
    EXPECT_EQ(titled(QStringLiteral("Untouched")).front()->bodyText(), QStringLiteral("start and more"));
    EXPECT_EQ(titled(QStringLiteral("Changed")).front()->bodyText(), QStringLiteral("theirs"));
    const auto changedCopy = titled(QStringLiteral("Changed (Conflicted Copy)"));
    ASSERT_EQ(changedCopy.size(), 1u);
    EXPECT_EQ(changedCopy.front()->bodyText(), QStringLiteral("before and mine"));
    EXPECT_EQ(changedCopy.front()->journal()->id(), journal->id());
    EXPECT_EQ(titled(QStringLiteral("Saved")).front()->bodyText(), QStringLiteral("mine"));
    const auto goneCopy = titled(QStringLiteral("Gone (Conflicted Copy)"));
    ASSERT_EQ(goneCopy.size(), 1u);
    EXPECT_EQ(goneCopy.front()->bodyText(), QStringLiteral("lost entry text"));
    EXPECT_EQ(goneCopy.front()->journal()->id(), journal->id());

    EXPECT_EQ(report.recovered.size(), 3);
    EXPECT_TRUE(report.kept.isEmpty());
    EXPECT_TRUE(
        report.notice().contains(QStringLiteral("“Untouched”: the unsaved text is back in the entry.")))
        << report.notice().toStdString();
    EXPECT_TRUE(report.notice().contains(QStringLiteral("“Changed (Conflicted Copy)”")));
    EXPECT_EQ(printed.count(QStringLiteral("Recovered the unsaved text of entry")), 4)
        << printed.toStdString();
    // Only the file that is not drafts is left, untouched.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("not-drafts.json")});
}

TEST_F(DraftRecoveryTest, DraftsThatCannotBeSavedAtStartStayForTheNextStart) {
    auto entry = savedEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
    writeFile(bodyDrafts(entry->id(), QStringLiteral("Dear"), QStringLiteral("Dear friend")));
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
    testing::internal::CaptureStdout();
    const DraftRecovery::Report report = DraftRecovery::recover(context());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(report.recovered.isEmpty());
    ASSERT_EQ(report.kept.size(), 1);
    EXPECT_TRUE(report.notice().contains(QStringLiteral("“Letter”")));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(entry->bodyText(), QStringLiteral("Dear"));
    EXPECT_TRUE(QFile::exists(fileOf(entry->id())));
    // An editor opening the entry goes on from the drafts, still unsaved.
    ASSERT_TRUE(DraftKeeper::of(context()).failedSave(entry->id()));
    {
        NavigationState nav;
        EntryDetailState state(entry, context(), &nav);
        state.appear();
        EXPECT_EQ(state.textDraft(), QStringLiteral("Dear friend"));
        EXPECT_EQ(state.titleDraft(), QStringLiteral("Letter"));
        EXPECT_EQ(state.dirtyFields(), int(EntryDrafts::bodyField)); // not the title it left alone
        EXPECT_TRUE(state.isDraftDirty());
        // The preview shows the drafts, not the stored body.
        ASSERT_TRUE(EventLoopWait::until([&] { return !state.isParsePending(); }));
        ASSERT_EQ(state.parsedBlocks().size(), 1);
        const auto* paragraph = std::get_if<ContentBlock::Paragraph>(&state.parsedBlocks().front().kind);
        ASSERT_NE(paragraph, nullptr);
        EXPECT_EQ(paragraph->text.text().toString(), QStringLiteral("Dear friend"));
    }

    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(DraftRecovery::recover(context()).recovered.size(), 1);
    testing::internal::GetCapturedStdout();
    DraftKeeper::of(context()).waitUntilWritten();
    EXPECT_FALSE(QFile::exists(fileOf(entry->id())));
    EXPECT_FALSE(DraftKeeper::of(context()).hasUnsavedDrafts());
    EXPECT_EQ(entry->bodyText(), QStringLiteral("Dear friend"));
}

// The editor keeps its drafts in the entry's recovery file from the typing pause until a
// write-back saves them; drafts put back as they were remove it.
TEST_F(DraftRecoveryTest, EditorKeepsItsDraftsInTheFileUntilTheyAreSaved) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("start"));
    NavigationState nav;
    EntryDetailState state(entry, context(), &nav);
    state.appear();
    DraftKeeper& keeper = DraftKeeper::of(context());
    const QString file = fileOf(entry->id());

    state.setTextDraft(QStringLiteral("start typed"));
    keeper.waitUntilWritten();
    ASSERT_TRUE(QFile::exists(file));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto drafts = EntryDrafts::fromJson(written.readAll());
    ASSERT_TRUE(drafts);
    EXPECT_EQ(drafts->entryID, entry->id());
    EXPECT_EQ(drafts->body, QStringLiteral("start typed"));
    EXPECT_EQ(drafts->baseBody, QStringLiteral("start"));
    EXPECT_FALSE(drafts->has(EntryDrafts::titleField));

    state.setTextDraft(QStringLiteral("start"));
    keeper.waitUntilWritten();
    EXPECT_FALSE(QFile::exists(file));

    state.setTextDraft(QStringLiteral("start again"));
    state.flushCurrentDraft();
    keeper.waitUntilWritten();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(entry->bodyText(), QStringLiteral("start again"));
}

// A write-back saved while a sync merge writes waits for the merge: its recovery file stays
// until the text is stored, so a crash in between loses nothing.
TEST_F(DraftRecoveryTest, AWriteBackThatWaitsForASyncKeepsItsFile) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("start"));
    auto merged = savedEntry(QStringLiteral("M"), QStringLiteral("from the store"));
    NavigationState nav;
    EntryDetailState state(entry, context(), &nav);
    state.appear();
    DraftKeeper& keeper = DraftKeeper::of(context());
    const QString file = fileOf(entry->id());
    context().beginSteppedSave();
    {
        ModelContext::SteppedWork merge(context());
        merged->setBodyText(QStringLiteral("from the phone"));
    }
    ASSERT_FALSE(context().saveStep(std::chrono::milliseconds(0))); // the merge holds the store

    state.setTextDraft(QStringLiteral("typed during the sync"));
    state.flushCurrentDraft();
    keeper.waitUntilWritten();
    EXPECT_TRUE(context().hasWorkWaitingForSteppedSave());
    EXPECT_TRUE(QFile::exists(file));

    while (!context().saveStep(std::chrono::milliseconds(0))) {
    }
    context().commitSteppedSave();
    EXPECT_FALSE(context().hasChanges());
    const auto stored =
        context().query(QStringLiteral("SELECT bodyText FROM JournalEntry WHERE title = 'T'"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().value(0).toString(), QStringLiteral("typed during the sync"));
}

} // namespace
