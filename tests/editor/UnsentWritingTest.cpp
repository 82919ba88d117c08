// Writing of the user's that the phone has not received: it is a fact of the store (a restart and a
// crash recovery keep it), it counts as received only once an answer carrying it has reached the
// phone whole, and no version the phone sends replaces it unseen. A merge that updates the entry
// open in the editor decides at its commit, against what the user wrote; whatever ends the program
// while the merge works leaves the entry as the user had it.
#include "store/UnsentWriting.h"
#include "editor/DraftKeeper.h"
#include "editor/DraftRecovery.h"
#include "editor/EntryDetailState.h"
#include "navigation/NavigationState.h"
#include "store/AppEvents.h"
#include "support/EventLoopWait.h"
#include "support/FileSizeLimit.h"
#include "support/MergeInSteps.h"
#include "support/StoreFixture.h"
#include "sync/LocalSyncServer.h"
#include "sync/SyncManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace {

// What the entry held before the user wrote in it, long enough to be missed.
const QString original = QStringLiteral("The harbour at dawn. ").repeated(20);

// How many live entries (out of the trash) of the store at `context` hold `text` in their body.
int liveEntriesHolding(ModelContext& context, const QString& text) {
    return context
        .query(QStringLiteral("SELECT count(*) FROM JournalEntry WHERE trashedDate IS NULL AND "
                              "instr(bodyText, ?) > 0"),
               {text})
        .front()
        .value(0)
        .toInt();
}

SyncHttpRequest syncRequest() {
    SyncHttpRequest request;
    request.path = QStringLiteral("/sync");
    return request;
}

class UnsentWritingTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        journal = addJournal();
        context().save();
    }
    void TearDown() override {
        state.reset();
        StoreFixture::TearDown();
    }

    // A stored entry the phone has had for hours.
    std::shared_ptr<JournalEntry> phoneKnownEntry(const QDateTime& now) {
        auto entry = addEntry(journal, QStringLiteral("Harbour"), original, now.addDays(-1));
        entry->setModifiedDate(now.addSecs(-3 * 3600));
        context().save();
        return entry;
    }

    std::shared_ptr<JournalEntry> stored(const QUuid& id) {
        const auto found =
            context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
        return found.empty() ? nullptr : found.front();
    }

    void reopenStoreAt(const QString& path) {
        container.reset();
        container = ModelContainer::open(path);
    }

    void openEditor(const std::shared_ptr<JournalEntry>& entry) {
        state = std::make_unique<EntryDetailState>(entry, context(), &nav);
        state->appear();
    }

    // New entries of the phone's, enough that a merge takes many turns.
    void appendNewEntries(SyncPayload& payload, const QDateTime& now, const QString& title, int count = 400) {
        for (int i = 0; i < count; ++i) {
            SyncEntryDTO other;
            other.id = QUuid::createUuid();
            other.title = QStringLiteral("%1 %2").arg(title).arg(i);
            other.creationDate = now.addSecs(-i);
            other.journalID = journal->id();
            payload.entries.append(other);
        }
    }

    // Merges `payload` a record at a time and runs `work` once, well after the merge has read the
    // payload's first records and before it holds the store. Returns what the merge threw (empty
    // when it went through); `ran` says whether the moment came.
    QString mergeWithWorkWhileItWorks(std::shared_ptr<const SyncPayload> payload,
                                      const std::function<void()>& work, bool& ran) {
        int turns = 0;
        ran = false;
        QTimer during;
        during.setInterval(0);
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (ran || !SyncManager::shared().isSyncInProgress() || container->areWritesHeldFrom(context()) ||
                ++turns < 50)
                return;
            ran = true;
            work();
        });
        during.start();
        testing::internal::CaptureStdout();
        const QString failure =
            QCoro::waitFor(mergeInSteps(std::move(payload), &context(), std::chrono::milliseconds(0)));
        testing::internal::GetCapturedStdout();
        return failure;
    }

    NavigationState nav;
    std::shared_ptr<Journal> journal;
    std::unique_ptr<EntryDetailState> state;
};

} // namespace

// Where the user's words come from × how the phone last heard of them × a first or a later sync ×
// the phone's version newer or older than the words. The phone's own version is made from what it
// last received, plus words of its own. Afterwards the user's words are in a live entry exactly
// once, and so are the phone's.
TEST_F(UnsentWritingTest, NoVersionFromThePhoneReplacesWritingItHasNotReceived) {
    enum class Source { typedThisRun, typedBeforeARestart, putBackByCrashRecovery };
    enum class Heard { never, getCompleted, getCut };
    enum class Sync { first, laterSyncedBeforeTheWriting, laterSyncedAfterTheWriting };
    const char* sourceNames[] = {"typed this run", "typed before a restart", "put back by crash recovery"};
    const char* heardNames[] = {"never", "a GET that completed", "a GET cut short"};
    const char* syncNames[] = {"first sync", "later sync, synced before the writing",
                               "later sync, synced after the writing"};
    int round = 0;
    for (const Source source :
         {Source::typedThisRun, Source::typedBeforeARestart, Source::putBackByCrashRecovery})
        for (const Heard heard : {Heard::never, Heard::getCompleted, Heard::getCut})
            for (const Sync sync :
                 {Sync::first, Sync::laterSyncedBeforeTheWriting, Sync::laterSyncedAfterTheWriting})
                for (const bool phoneNewer : {true, false}) {
                    // A phone that received the words (the whole answer, after they were stored)
                    // synced after them and edits on top of them: its version is newer, and says so.
                    const bool received = heard == Heard::getCompleted && source != Source::typedThisRun;
                    if (received && (sync == Sync::laterSyncedBeforeTheWriting || !phoneNewer))
                        continue;
                    SCOPED_TRACE(QStringLiteral("%1; heard %2; %3; phone %4")
                                     .arg(QLatin1String(sourceNames[int(source)]),
                                          QLatin1String(heardNames[int(heard)]),
                                          QLatin1String(syncNames[int(sync)]),
                                          phoneNewer ? QStringLiteral("newer") : QStringLiteral("older"))
                                     .toStdString());
                    ++round;
                    const QString users = QStringLiteral(" USER%1WORDS").arg(round);
                    const QString phones = QStringLiteral(" PHONE%1WORDS").arg(round);
                    const QDateTime now = QDateTime::currentDateTimeUtc();
                    auto entry = phoneKnownEntry(now);
                    const QUuid id = entry->id();

                    // The words.
                    openEditor(entry);
                    state->setTextDraft(original + users);
                    switch (source) {
                    case Source::typedThisRun:
                        break; // unsaved: the merge saves them as it takes its turn
                    case Source::typedBeforeARestart:
                        state->flushCurrentDraft();
                        state.reset();
                        entry.reset();
                        reopenStore();
                        journal = context().fetch<Journal>().front();
                        break;
                    case Source::putBackByCrashRecovery: {
                        // The typing pause wrote the recovery file; then the program died unsaved.
                        DraftKeeper::of(context()).waitUntilWritten();
                        state.reset();
                        entry.reset();
                        container.reset();
                        openStore();
                        testing::internal::CaptureStdout();
                        const DraftRecovery::Report report = DraftRecovery::recover(context());
                        testing::internal::GetCapturedStdout();
                        ASSERT_EQ(report.recovered.size(), 1);
                        journal = context().fetch<Journal>().front();
                        break;
                    }
                    }
                    if (source != Source::typedThisRun) {
                        ASSERT_TRUE(stored(id));
                        ASSERT_EQ(stored(id)->bodyText(), original + users);
                    }

                    // The phone hears of them, or not.
                    if (heard != Heard::never) {
                        SyncHttpResponse answer = LocalSyncServer::handleGetSync(syncRequest(), &context());
                        ASSERT_EQ(answer.status, 200);
                        // A cut answer never reaches the phone: the server never calls this.
                        if (heard == Heard::getCompleted && answer.delivered) {
                            answer.delivered();
                            EventLoopWait::until([&] {
                                const auto held = stored(id);
                                return !held || !UnsentWriting::isMarked(context(), *held);
                            });
                        }
                    }

                    // The phone's version of the entry: made from what it received, with words of its own.
                    const auto now2 = QDateTime::currentDateTimeUtc();
                    auto payload = std::make_shared<SyncPayload>();
                    payload->serverTimestamp = now2;
                    if (sync == Sync::laterSyncedBeforeTheWriting)
                        payload->lastSyncTimestamp = now.addSecs(-3600);
                    else if (sync == Sync::laterSyncedAfterTheWriting)
                        payload->lastSyncTimestamp = now2;
                    SyncEntryDTO record;
                    record.id = id;
                    record.title = QStringLiteral("Harbour");
                    record.bodyText = (received ? original + users : original) + phones;
                    record.creationDate = now.addDays(-1);
                    record.modifiedDate = phoneNewer ? now2.addSecs(3600) : now.addSecs(-1800);
                    record.journalID = journal->id();
                    payload->entries.append(record);
                    testing::internal::CaptureStdout();
                    const QString failure = QCoro::waitFor(mergeInSteps(payload, &context()));
                    testing::internal::GetCapturedStdout();
                    ASSERT_EQ(failure, QString());
                    state.reset();

                    EXPECT_EQ(liveEntriesHolding(context(), users), 1);
                    EXPECT_EQ(liveEntriesHolding(context(), phones), 1);
                    // The entry itself holds the user's words as the user has them.
                    const auto after = stored(id);
                    ASSERT_TRUE(after);
                    EXPECT_TRUE(after->bodyText().contains(users));
                }
    EXPECT_GT(round, 40);
}

namespace {

// Copies the store's files (and the recovery folder beside them) as a kill at this moment leaves
// them: what was written reaches the file, whatever the program meant to commit later or not.
void copyAsAKillLeavesIt(const QString& storePath, const QString& into) {
    QDir().mkpath(into);
    const QString name = QFileInfo(storePath).fileName();
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        if (QFile::exists(storePath + suffix)) {
            ASSERT_TRUE(QFile::copy(storePath + suffix, QDir(into).filePath(name + suffix)));
        }
    }
    const QDir recovery(QFileInfo(storePath).dir().filePath(QStringLiteral("Recovery")));
    QDir().mkpath(QDir(into).filePath(QStringLiteral("Recovery")));
    for (const QString& file : recovery.entryList(QDir::Files))
        ASSERT_TRUE(
            QFile::copy(recovery.filePath(file), QDir(into).filePath(QStringLiteral("Recovery/") + file)));
}

} // namespace

// Quitting (the window closed, Ctrl+Q, or SIGTERM, which all write the drafts and then end the
// event loop) or a kill, while a merge that updates the entry open in the editor works out its
// changes or writes them, with the entry as the merge's first record or its last, and with typing
// during the merge or without: the entry is as the user had it (with the typing, put back from the
// recovery file after a kill), and nothing of the merge is stored.
TEST_F(UnsentWritingTest, EndingTheProgramDuringAMergeLeavesTheOpenEntryAsTheUserHadIt) {
    enum class End { quit, kill };
    enum class Moment { whileItWorks, whileItWrites };
    int round = 0;
    for (const End end : {End::quit, End::kill})
        for (const Moment moment : {Moment::whileItWorks, Moment::whileItWrites})
            for (const bool entryFirst : {true, false})
                for (const bool typing : {true, false}) {
                    SCOPED_TRACE(QStringLiteral("%1 %2, the entry %3 in the payload, %4")
                                     .arg(end == End::quit ? QStringLiteral("quit") : QStringLiteral("kill"),
                                          moment == Moment::whileItWorks ? QStringLiteral("while it works")
                                                                         : QStringLiteral("while it writes"),
                                          entryFirst ? QStringLiteral("first") : QStringLiteral("last"),
                                          typing ? QStringLiteral("typing") : QStringLiteral("not typing"))
                                     .toStdString());
                    ++round;
                    // A store of its own for each round: a kill leaves it behind.
                    state.reset();
                    container.reset();
                    const QString roundFolder = folder.filePath(QStringLiteral("round%1").arg(round));
                    const QString storePath = roundFolder + QStringLiteral("/default.sqlite");
                    container = ModelContainer::open(storePath);
                    journal = addJournal();
                    context().save();
                    const QDateTime now = QDateTime::currentDateTimeUtc();
                    auto entry = phoneKnownEntry(now);
                    const QUuid id = entry->id();
                    const int storedEntries = context().fetchCount<JournalEntry>();
                    openEditor(entry);

                    auto payload = std::make_shared<SyncPayload>();
                    payload->serverTimestamp = now;
                    SyncEntryDTO phones;
                    phones.id = id;
                    phones.title = QStringLiteral("Harbour");
                    phones.bodyText = QStringLiteral("PHONEWORDS");
                    phones.creationDate = now.addDays(-1);
                    phones.modifiedDate = now.addSecs(3600);
                    phones.journalID = journal->id();
                    if (entryFirst)
                        payload->entries.append(phones);
                    appendNewEntries(*payload, now, QStringLiteral("PHONEWORDS"));
                    if (!entryFirst)
                        payload->entries.append(phones);

                    const QString typed = original + QStringLiteral(" TYPEDWORDS");
                    bool ended = false;
                    QString killedCopy;
                    QTimer during;
                    during.setInterval(0);
                    QObject::connect(&during, &QTimer::timeout, [&] {
                        if (ended || !SyncManager::shared().isSyncInProgress())
                            return;
                        const bool writing = container->areWritesHeldFrom(context());
                        if ((moment == Moment::whileItWrites) != writing)
                            return;
                        if (typing) {
                            state->setTextDraft(typed);
                            DraftKeeper::of(context()).waitUntilWritten();
                        }
                        ended = true;
                        // Nothing of the merge has reached the editor before its commit.
                        EXPECT_FALSE(state->textDraft().contains(QStringLiteral("PHONEWORDS")));
                        EXPECT_FALSE(stored(id)->bodyText().contains(QStringLiteral("PHONEWORDS")));
                        if (end == End::kill) {
                            killedCopy = roundFolder + QStringLiteral("-killed");
                            copyAsAKillLeavesIt(storePath, killedCopy);
                            return;
                        }
                        // What the window and the session's end do: the drafts are written, then
                        // the event loop ends.
                        DraftKeeper::of(context()).writeAllDrafts();
                        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                                  Qt::DirectConnection);
                    });
                    during.start();
                    testing::internal::CaptureStdout();
                    const QString failure = QCoro::waitFor(mergeInSteps(payload, &context()));
                    testing::internal::GetCapturedStdout();
                    during.stop();
                    ASSERT_TRUE(ended) << "the merge ended before the moment came";
                    if (end == End::quit) {
                        EXPECT_FALSE(state->textDraft().contains(QStringLiteral("PHONEWORDS")));
                    }
                    state.reset();

                    if (end == End::quit) {
                        EXPECT_TRUE(failure.contains(QStringLiteral("quit"))) << failure.toStdString();
                        EXPECT_FALSE(context().hasChanges());
                        reopenStoreAt(storePath);
                    } else {
                        container.reset();
                        reopenStoreAt(killedCopy + QStringLiteral("/default.sqlite"));
                        testing::internal::CaptureStdout();
                        DraftRecovery::recover(context());
                        testing::internal::GetCapturedStdout();
                    }
                    const auto after = stored(id);
                    ASSERT_TRUE(after);
                    EXPECT_EQ(after->bodyText(), typing ? typed : original);
                    EXPECT_EQ(liveEntriesHolding(context(), QStringLiteral("PHONEWORDS")), 0);
                    EXPECT_EQ(
                        context()
                            .query(QStringLiteral("SELECT count(*) FROM JournalEntry WHERE title LIKE ?"),
                                   {QStringLiteral("PHONEWORDS%")})
                            .front()
                            .value(0)
                            .toInt(),
                        0);
                    EXPECT_EQ(context().fetchCount<JournalEntry>(), storedEntries);
                }
}

// Typing saved while a merge works (a pause in the typing writes it back before the merge holds
// the store) in the entry open in the editor, which the merge read and did not put the phone's
// version into: the phone's version is older, or goes beside writing the phone has not received,
// or beside a change both sides made since the last sync. After the commit the editor and the
// entry still hold what the user typed, and so does the store once the user writes on.
TEST_F(UnsentWritingTest, TypingSavedWhileAMergeWorksStaysInTheEntryItDidNotReplace) {
    enum class Verdict { phoneOlder, besideUnsentWriting, besideSinceTheLastSync };
    const char* names[] = {"the phone's version is older", "beside writing the phone has not received",
                           "both changed since the last sync"};
    for (const Verdict verdict :
         {Verdict::phoneOlder, Verdict::besideUnsentWriting, Verdict::besideSinceTheLastSync}) {
        SCOPED_TRACE(names[int(verdict)]);
        const QString words = QStringLiteral("TYPED%1WORDS").arg(int(verdict));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto entry = phoneKnownEntry(now);
        const QUuid id = entry->id();
        openEditor(entry);
        if (verdict != Verdict::phoneOlder) {
            // Writing of the user's before the sync, saved.
            state->setTextDraft(original + QStringLiteral(" EARLIER"));
            ASSERT_EQ(state->flushCurrentDraft(), EntryDetailState::FlushOutcome::saved);
        }

        auto payload = std::make_shared<SyncPayload>();
        payload->serverTimestamp = now;
        if (verdict == Verdict::besideSinceTheLastSync)
            payload->lastSyncTimestamp = now.addSecs(-3600);
        SyncEntryDTO phones;
        phones.id = id;
        phones.title = QStringLiteral("Harbour");
        phones.bodyText = verdict == Verdict::phoneOlder ? original : QStringLiteral("PHONEWORDS");
        phones.creationDate = now.addDays(-1);
        phones.modifiedDate = verdict == Verdict::phoneOlder ? now.addSecs(-4 * 3600) : now.addSecs(-60);
        phones.journalID = journal->id();
        payload->entries.append(phones); // the merge reads it first
        appendNewEntries(*payload, now, QStringLiteral("Other"));

        const QString typed = original + QLatin1Char(' ') + words;
        bool typedAndSaved = false;
        const QString failure = mergeWithWorkWhileItWorks(
            payload,
            [&] {
                state->setTextDraft(typed);
                EXPECT_EQ(state->flushCurrentDraft(), EntryDetailState::FlushOutcome::saved);
                EXPECT_EQ(stored(id)->bodyText(), typed);
            },
            typedAndSaved);
        ASSERT_EQ(failure, QString());
        ASSERT_TRUE(typedAndSaved) << "the merge ended before the moment came";
        QCoreApplication::processEvents(); // the editor takes up what changed under it

        EXPECT_EQ(entry->bodyText(), typed);
        EXPECT_EQ(state->textDraft(), typed);
        // The user writes on, in what the editor shows.
        state->setTextDraft(state->textDraft() + QStringLiteral(" MORE"));
        ASSERT_EQ(state->flushCurrentDraft(), EntryDetailState::FlushOutcome::saved);
        EXPECT_EQ(liveEntriesHolding(context(), words), 1);
        EXPECT_TRUE(stored(id)->bodyText().contains(words));
        state.reset();
    }
}

// Typing written back while a merge holds the store waits for the merge; when its save then fails
// (the disk is full once the merge lets go), the user is told as for any failed save, and
// quitting does not pass over it: the words are not reported saved while only memory holds them.
TEST_F(UnsentWritingTest, TypingThatWaitedForAMergeAndCouldNotBeSavedIsAFailedSave) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto entry = phoneKnownEntry(now);
    openEditor(entry);
    DraftKeeper& keeper = DraftKeeper::of(context());

    auto merge = std::make_unique<ModelContext>(
        std::shared_ptr<ModelContainer>(std::shared_ptr<void>(), container.get()));
    auto hold = std::make_optional(container->holdWrites(*merge));
    state->setTextDraft(original + QStringLiteral(" WAITEDWORDS"));
    state->flushCurrentDraft();
    ASSERT_TRUE(context().hasChanges()) << "the save waits for the hold";
    keeper.waitUntilWritten();

    {
        const FileSizeLimit fullDisk(64);
        testing::internal::CaptureStdout();
        hold.reset(); // the merge lets go; the waiting save meets the full disk
        testing::internal::GetCapturedStdout();
    }
    ASSERT_TRUE(context().hasChanges()) << "the save failed and stays pending";
    EXPECT_TRUE(keeper.hasUnsavedDrafts()) << "a save that failed is one the window tells of";
    EXPECT_FALSE(keeper.failureDescription().isEmpty());
    // Closing the window writes the drafts first and asks when any are left unsaved.
    EXPECT_FALSE(keeper.writeAllDrafts()) << "the words are still only in memory";
    EXPECT_TRUE(keeper.isKeptInFile(entry->id()));
}

// A tag the user adds while a merge works, of the name the phone sends for a new tag: the merge
// goes through, and the store holds one tag of that name, on both entries.
TEST_F(UnsentWritingTest, ATagTheUserAddsWhileAMergeWorksIsTheTagThePhoneSends) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto entry = phoneKnownEntry(now);
    openEditor(entry);
    auto payload = std::make_shared<SyncPayload>();
    payload->serverTimestamp = now;
    appendNewEntries(*payload, now, QStringLiteral("Other"));
    payload->entries.last().tagNames = {QStringLiteral("Beach")};
    bool added = false;
    const QString failure = mergeWithWorkWhileItWorks(
        payload, [&] { state->addTag(QStringLiteral("Beach")); }, added);
    ASSERT_TRUE(added) << "the merge ended before the moment came";
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(context()
                  .query(QStringLiteral("SELECT count(*) FROM Tag WHERE name = ?"), {QStringLiteral("Beach")})
                  .front()
                  .value(0)
                  .toInt(),
              1);
    EXPECT_EQ(context()
                  .query(QStringLiteral("SELECT count(*) FROM JournalEntry_tags l JOIN Tag t ON t.pk = l.tag "
                                        "WHERE t.name = ?"),
                         {QStringLiteral("Beach")})
                  .front()
                  .value(0)
                  .toInt(),
              2);
}

// The phone's first sync sends back, unchanged, an entry it received whole; the user has written
// in it since. The phone's copy is no version of its own: the entry stays as the user has it and
// no conflicted copy repeats the user's earlier words.
TEST_F(UnsentWritingTest, AnEntryThePhoneSendsBackUnchangedMakesNoCopy) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto entry = phoneKnownEntry(now);
    const QUuid id = entry->id();
    SyncHttpResponse answer = LocalSyncServer::handleGetSync(syncRequest(), &context());
    ASSERT_EQ(answer.status, 200);
    ASSERT_TRUE(answer.delivered);
    answer.delivered();
    ASSERT_TRUE(EventLoopWait::until([&] { return !UnsentWriting::isMarked(context(), *stored(id)); }));
    const SyncPayload received = SyncPayload::decoded(answer.body);
    ASSERT_EQ(received.entries.size(), 1);

    openEditor(entry);
    state->setTextDraft(original + QStringLiteral(" LATERWORDS"));
    ASSERT_EQ(state->flushCurrentDraft(), EntryDetailState::FlushOutcome::saved);

    auto payload = std::make_shared<SyncPayload>();
    payload->serverTimestamp = QDateTime::currentDateTimeUtc();
    payload->journals = received.journals;
    payload->entries = received.entries; // as the phone received it
    testing::internal::CaptureStdout();
    const QString failure = QCoro::waitFor(mergeInSteps(payload, &context()));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(failure, QString());
    EXPECT_EQ(stored(id)->bodyText(), original + QStringLiteral(" LATERWORDS"));
    EXPECT_EQ(context().fetchCount<JournalEntry>(), 1) << "a copy of the user's own earlier words";
}
