#include "editor/DraftRecovery.h"
#include "editor/DraftKeeper.h"
#include "editor/EntryDetailState.h"
#include "editor/MediaImporter.h"
#include "navigation/NavigationState.h"
#include "store/LocalMediaManager.h"
#include "store/SqliteDatabase.h"
#include "store/TrashEmptying.h"
#include "support/EventLoopWait.h"
#include "support/FileSizeLimit.h"
#include "support/StoreFixture.h"
#include "window/WidgetTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <unistd.h>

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
    // Only the file that is not drafts is left, put aside under another name, untouched.
    const QStringList left = QDir(folder()).entryList(QDir::Files);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.front().startsWith(QStringLiteral("not-drafts.json.unreadable-")))
        << left.front().toStdString();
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

// The same for a failed save tried again while a merge writes (the banner's Try Again, a job's
// turn): its recovery file stays until the text is stored.
TEST_F(DraftRecoveryTest, AFailedSaveTriedAgainDuringASyncKeepsItsFile) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("start"));
    auto merged = savedEntry(QStringLiteral("M"), QStringLiteral("from the store"));
    DraftKeeper& keeper = DraftKeeper::of(context());
    keeper.recordFailedSave(entry, bodyDrafts(entry->id(), QStringLiteral("start"), QStringLiteral("kept")),
                            QStringLiteral("the disk is full."));
    keeper.waitUntilWritten();
    const QString file = fileOf(entry->id());
    ASSERT_TRUE(QFile::exists(file));
    context().beginSteppedSave();
    {
        ModelContext::SteppedWork merge(context());
        merged->setBodyText(QStringLiteral("from the phone"));
    }
    ASSERT_FALSE(context().saveStep(std::chrono::milliseconds(0))); // the merge holds the store

    EXPECT_TRUE(keeper.writeAllDrafts());
    keeper.waitUntilWritten();
    EXPECT_TRUE(context().hasWorkWaitingForSteppedSave());
    EXPECT_TRUE(QFile::exists(file)) << "the text is neither stored nor kept in its file";

    while (!context().saveStep(std::chrono::milliseconds(0))) {
    }
    context().commitSteppedSave();
    const auto stored =
        context().query(QStringLiteral("SELECT bodyText FROM JournalEntry WHERE title = 'T'"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().value(0).toString(), QStringLiteral("kept"));
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A recovery file counts only once it is whole on disk. A write that the disk or the folder does
// not take (a full disk, a folder that only allows reading) never replaces the good file written
// before it, and the keeper knows the newest drafts are not in their file: it tells its watchers,
// and says so again once a later write goes through.
TEST_F(DraftRecoveryTest, AFailedWriteNeverReplacesAGoodFileAndIsKnown) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("start"));
    DraftKeeper& keeper = DraftKeeper::of(context());
    QSignalSpy changes(&keeper, &DraftKeeper::failedSavesChanged);
    keeper.keep(bodyDrafts(entry->id(), QStringLiteral("start"), QStringLiteral("start, written whole")));
    keeper.waitUntilWritten();
    EXPECT_TRUE(keeper.isKeptInFile(entry->id()));
    const QByteArray good = contents(fileOf(entry->id()));
    ASSERT_FALSE(good.isEmpty());

    const QString longer = QStringLiteral("start, and then much more ") + QString(4000, QLatin1Char('x'));
    {
        const FileSizeLimit fullDisk(64); // nothing longer than 64 bytes reaches the disk
        keeper.keep(bodyDrafts(entry->id(), QStringLiteral("start"), longer));
        keeper.waitUntilWritten();
    }
    EXPECT_EQ(contents(fileOf(entry->id())), good);
    EXPECT_FALSE(keeper.isKeptInFile(entry->id()));
    ASSERT_TRUE(EventLoopWait::until([&] { return changes.size() >= 1; }));

    // (Permissions bind everyone but root.)
    if (::geteuid() != 0) {
        const QFileDevice::Permissions writable = QFile::permissions(folder());
        ASSERT_TRUE(QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        keeper.keep(bodyDrafts(entry->id(), QStringLiteral("start"), longer + QStringLiteral("!")));
        keeper.waitUntilWritten();
        QFile::setPermissions(folder(), writable);
        EXPECT_EQ(contents(fileOf(entry->id())), good);
        EXPECT_FALSE(keeper.isKeptInFile(entry->id()));
    }
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(fileOf(entry->id())).fileName()});

    // Written at last: the file holds the newest drafts, and the watchers hear of it.
    const qsizetype heard = changes.size();
    keeper.keep(bodyDrafts(entry->id(), QStringLiteral("start"), longer));
    keeper.waitUntilWritten();
    EXPECT_TRUE(keeper.isKeptInFile(entry->id()));
    EXPECT_EQ(EntryDrafts::fromJson(contents(fileOf(entry->id())))->body, longer);
    EXPECT_TRUE(EventLoopWait::until([&] { return changes.size() > heard; }));
}

// A recovery file cut short, of garbage or empty is put aside, never deleted, and said once: the
// next start neither reads it again nor says it again.
TEST_F(DraftRecoveryTest, UnreadableFilesArePutAsideAndSaidWhere) {
    auto entry = savedEntry(QStringLiteral("T"), QStringLiteral("start"));
    QDir().mkpath(folder());
    const QByteArray whole = bodyDrafts(entry->id(), QStringLiteral("start"), QStringLiteral("start typed"))
                                 .toJson(QDateTime::currentDateTimeUtc());
    const std::pair<const char*, QByteArray> broken[] = {
        {"A.json", whole.left(whole.size() / 2)},
        {"B.json", QByteArray("\x01\x02garbage")},
        {"C.json", QByteArray()},
    };
    for (const auto& [name, bytes] : broken) {
        QFile file(QDir(folder()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    testing::internal::CaptureStdout();
    const DraftRecovery::Report report = DraftRecovery::recover(context());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(report.recovered.isEmpty());
    ASSERT_EQ(report.unreadable.size(), 3);
    EXPECT_EQ(report.headline(), QStringLiteral("Some unsaved writing could not be read."));
    for (const auto& [name, bytes] : broken) {
        SCOPED_TRACE(name);
        const QStringList aside = QDir(folder()).entryList(
            {QString::fromLatin1(name) + QStringLiteral(".unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(contents(QDir(folder()).filePath(aside.front())), bytes);
        EXPECT_TRUE(
            report.notice().contains(QDir::toNativeSeparators(QDir(folder()).filePath(aside.front()))))
            << report.notice().toStdString();
    }
    EXPECT_TRUE(report.notice().contains(QStringLiteral("could not be read")));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(DraftRecovery::recover(context()).isEmpty());
    testing::internal::GetCapturedStdout();
}

// A start that ends (killed) after it saved what a file brought back but before it removed the
// file: the next start gives the text once, whichever way it went back.
TEST_F(DraftRecoveryTest, PuttingAFileBackTwiceGivesItsTextOnce) {
    auto changed = savedEntry(QStringLiteral("Changed"), QStringLiteral("theirs"));
    auto untouched = savedEntry(QStringLiteral("Untouched"), QStringLiteral("start"));
    EntryDrafts goneDrafts =
        bodyDrafts(QUuid::createUuid(), QStringLiteral("old text"), QStringLiteral("new text"));
    goneDrafts.baseTitle = QStringLiteral("Gone Letter"); // the drafts held only the body
    goneDrafts.journalID = journal->id();
    const EntryDrafts all[] = {
        bodyDrafts(changed->id(), QStringLiteral("before"), QStringLiteral("before and mine")),
        bodyDrafts(untouched->id(), QStringLiteral("start"), QStringLiteral("start and more")),
        goneDrafts,
    };
    QHash<QString, QByteArray> files;
    for (const EntryDrafts& drafts : all) {
        writeFile(drafts);
        files.insert(fileOf(drafts.entryID), contents(fileOf(drafts.entryID)));
    }
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        // Every file back as the start before found it.
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QFile file(it.key());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        reopenStore();
        testing::internal::CaptureStdout();
        DraftRecovery::recover(context());
        testing::internal::GetCapturedStdout();
        DraftKeeper::of(context()).waitUntilWritten();
        reopenStore();
        ASSERT_EQ(titled(QStringLiteral("Changed (Conflicted Copy)")).size(), 1u);
        EXPECT_EQ(titled(QStringLiteral("Changed (Conflicted Copy)")).front()->bodyText(),
                  QStringLiteral("before and mine"));
        EXPECT_EQ(titled(QStringLiteral("Untouched")).front()->bodyText(), QStringLiteral("start and more"));
        EXPECT_TRUE(titled(QStringLiteral("Untouched (Conflicted Copy)")).empty());
        ASSERT_EQ(titled(QStringLiteral("Gone Letter (Conflicted Copy)")).size(), 1u);
        EXPECT_EQ(titled(QStringLiteral("Gone Letter (Conflicted Copy)")).front()->bodyText(),
                  QStringLiteral("new text"));
        EXPECT_TRUE(titled(QStringLiteral("Untitled Entry (Conflicted Copy)")).empty());
    }
}

// Text recovered for an entry in the trash goes to a live copy in its journal (the trash is
// emptied of old entries at each start), and the notice says where, and whether this start's purge
// deletes the entry: one trashed over a week ago, or one an emptying cut short set out to remove,
// is gone by the time the notice is read.
TEST_F(DraftRecoveryTest, TextOfATrashedEntryGoesWhereTheUserFindsIt) {
    const struct {
        const char* title;
        int daysInTrash;
        bool inCutShortEmptying;
        const char* said;
    } cases[] = {
        {"Old Letter", 8, false,
         "“Old Letter” was in the Trash and is now deleted for good; the unsaved text is "
         "kept as “Old Letter (Conflicted Copy)” in “Diary”."},
        {"Recent Letter", 2, false,
         "“Recent Letter” is in the Trash; the unsaved text is kept as “Recent Letter "
         "(Conflicted Copy)” in “Diary”."},
        {"Emptied Letter", 2, true,
         "“Emptied Letter” was in the Trash and is now deleted for good; the unsaved "
         "text is kept as “Emptied Letter (Conflicted Copy)” in “Diary”."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = QString::fromUtf8(c.title);
        auto trashed = savedEntry(title, QStringLiteral("Dear"));
        trashed->setTrashedDate(QDateTime::currentDateTimeUtc().addDays(-c.daysInTrash));
        context().save();
        if (c.inCutShortEmptying) {
            ASSERT_TRUE(TrashEmptying::noteEmptying(container->storePath(), {trashed}));
        }
        writeFile(bodyDrafts(trashed->id(), QStringLiteral("Dear"), QStringLiteral("Dear friend")));
        reopenStore();
        testing::internal::CaptureStdout();
        const DraftRecovery::Report report = DraftRecovery::recover(context());
        testing::internal::GetCapturedStdout();
        reopenStore();
        const auto copies = titled(title + QStringLiteral(" (Conflicted Copy)"));
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies.front()->bodyText(), QStringLiteral("Dear friend"));
        EXPECT_FALSE(copies.front()->trashedDate().has_value());
        EXPECT_EQ(copies.front()->journal()->id(), journal->id());
        EXPECT_EQ(titled(title).front()->bodyText(), QStringLiteral("Dear"));
        EXPECT_TRUE(report.notice().contains(QString::fromUtf8(c.said))) << report.notice().toStdString();
    }
}

// Photos and videos added just before a crash: their files are in the media folder and their
// references in the recovered text, but their records never reached the store. They come back
// with the text; a reference to a file that is missing, or that another record names, gets none.
TEST_F(DraftRecoveryTest, MediaAddedBeforeACrashComeBackWithTheText) {
    auto entry = savedEntry(QStringLiteral("Trip"), QStringLiteral("Day one"));
    auto other = savedEntry(QStringLiteral("Other"), QString());
    addAttachment(other, QStringLiteral("SHARED.jpeg"));
    context().save();
    LocalMediaManager& media = LocalMediaManager::shared();
    media.ensureDirectory();
    for (const char* name : {"PHOTO.jpeg", "MOVIE.mp4", "SHARED.jpeg"}) {
        QFile file(*media.mediaFilePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    const QString body = QStringLiteral("Day one\n") +
                         MediaImporter::reference(QStringLiteral("PHOTO.jpeg"), false) +
                         MediaImporter::reference(QStringLiteral("MOVIE.mp4"), true) +
                         MediaImporter::reference(QStringLiteral("SHARED.jpeg"), false) +
                         MediaImporter::reference(QStringLiteral("MISSING.jpeg"), false);
    writeFile(bodyDrafts(entry->id(), QStringLiteral("Day one"), body));
    reopenStore();
    testing::internal::CaptureStdout();
    DraftRecovery::recover(context());
    testing::internal::GetCapturedStdout();
    reopenStore();
    const auto trip = titled(QStringLiteral("Trip")).front();
    EXPECT_EQ(trip->bodyText(), body);
    QStringList attached;
    for (const auto& attachment : trip->attachments())
        attached << attachment->filename() + QLatin1Char(':') + attachment->typeRaw();
    EXPECT_EQ(attached, (QStringList{QStringLiteral("PHOTO.jpeg:photo"), QStringLiteral("MOVIE.mp4:video")}));
}

} // namespace
