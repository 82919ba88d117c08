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
        if (QFile::exists(storePath + suffix))
            ASSERT_TRUE(QFile::copy(storePath + suffix, QDir(into).filePath(name + suffix)));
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
                    for (int i = 0; i < 400; ++i) {
                        SyncEntryDTO other;
                        other.id = QUuid::createUuid();
                        other.title = QStringLiteral("PHONEWORDS %1").arg(i);
                        other.creationDate = now.addSecs(-i);
                        other.journalID = journal->id();
                        payload->entries.append(other);
                    }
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
                    if (end == End::quit)
                        EXPECT_FALSE(state->textDraft().contains(QStringLiteral("PHONEWORDS")));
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
