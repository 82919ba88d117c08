/*
 * Exercises a passcode lock through its public calls: setting, checking and removing a code, the
 * growing wait after wrong codes, keyring trouble, and the account-password and biometric ways in.
 * Some tests run against the session's real Secret Service, the others against a fake whose stored
 * data, failure switches and pending prompts they steer by hand. A restart is played by making a
 * second manager over the same keyring and settings folder, so it knows just what the first one
 * stored. System checks stay pending until the test answers them, which lets it choose the order
 * of events.
 */
#include "LockTestSupport.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/PasscodeHasher.h"
#include "platform/SteadyClock.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

using namespace LockTest;

namespace {

using Reset = AppLockManager::ResetResult;

// The callback holds a reference, so the vector has to outlive every request given it, including
// one answered late. Only the result is kept; a test that needs the message awaits the whole
// outcome instead.
std::function<void(AppLockManager::ResetOutcome)> recordInto(std::vector<Reset>& answers) {
    return [&answers](AppLockManager::ResetOutcome outcome) { answers.push_back(outcome.result); };
}

// googletest builds a new fixture for each test, so no settings or fake keyring contents carry
// over. The folder is declared first and therefore exists before the fake and outlasts it.
class AppLockManagerTest : public ::testing::Test {
protected:
    TempDataFolder folder; // the settings (throttle, last known state) live in it
    // Outlives the managers it makes, so a second make() in one test finds the keyring as the
    // first manager left it.
    FakeLock fake;
};

class KeyringLockTest : public AppLockManagerTest {
protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running, so the tests need no check
        // of their own.
        if (!hasSecretService())
            GTEST_SKIP() << "needs the test session's Secret Service (scripts/run-tests.sh)";
    }
    // Chosen once per fixture object: the managers within a test share one name and so find the
    // same item.
    const QString service = uniqueService();
};

} // namespace

TEST_F(KeyringLockTest, NoItemMeansNoPasscodeAndUnlocked) {
    auto lock = makeKeyringLock(service);
    // Asked first, so that the two negatives below are the result of a finished read and not of a
    // state still unknown.
    EXPECT_TRUE(lock->hasReadStoredState());
    EXPECT_FALSE(lock->isPasscodeSet());
    EXPECT_FALSE(lock->isLocked());
    // Without a passcode a typed code still counts as incorrect; having nothing to compare with is
    // not a match.
    EXPECT_EQ(verify(*lock, QStringLiteral("1234")).result, AppLockManager::VerifyResult::incorrect);
}

TEST_F(KeyringLockTest, StoredPasscodeLocksAtLaunchAndOnlyTheRightCodeUnlocks) {
    {
        // The inner scope destroys this manager before the next one is made, so the later lock can
        // rest only on what was stored.
        auto first = makeKeyringLock(service);
        ASSERT_EQ(setPasscode(*first, QStringLiteral("2580")), std::nullopt);
        EXPECT_TRUE(first->isPasscodeSet());
        // Setting a code does not lock by itself; tests that need a locked manager call lock() or
        // make a new one.
        EXPECT_FALSE(first->isLocked());
    }
    auto lock = makeKeyringLock(service);
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_TRUE(lock->isLocked());

    // Attached after the launch has already locked, so it counts only what the codes below cause:
    // of the four cases, just the third changes the state.
    QSignalSpy lockedChanges(lock.get(), &AppLockManager::isLockedChanged);
    const struct {
        const char* code;
        AppLockManager::VerifyResult result;
        bool lockedAfter;
    } cases[] = {
        {"2581", AppLockManager::VerifyResult::incorrect, true}, // one digit off
        {"0258", AppLockManager::VerifyResult::incorrect, true},
        {"2580", AppLockManager::VerifyResult::unlocked, false},
        {"2580", AppLockManager::VerifyResult::unlocked, false}, // again while unlocked: no notification
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto outcome = verify(*lock, QString::fromLatin1(c.code));
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(lock->isLocked(), c.lockedAfter);
    }
    EXPECT_EQ(lockedChanges.count(), 1);
    EXPECT_EQ(lock->failedAttempts(), 0) << "a right code clears the count";
}

TEST_F(KeyringLockTest, SettingOverAnExistingPasscodeLeavesOneItemHoldingOnlyAHash) {
    auto lock = makeKeyringLock(service);
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1111")), std::nullopt);
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("9876")), std::nullopt);
    // The second store replaced the first item; had it added another, a later read or removal
    // could hit the old hash.
    EXPECT_EQ(keyringItemCount(service), 1);

    // What the keyring holds is an Argon2id hash, not the code.
    QtKeychainItem item(service, QString::fromLatin1(PasscodeStore::passcodeKeychainKey));
    const auto stored = await<KeyringItem::Reply>([&](auto done) { item.read(lock.get(), done); });
    EXPECT_TRUE(PasscodeHasher::isHash(stored.data)) << stored.data.constData();
    EXPECT_FALSE(stored.data.contains("9876"));

    // Setting left the lock open, so it is closed here to test both codes. The old one goes first
    // because the right one opens the lock, which the removal below depends on: a locked manager
    // refuses to remove.
    lock->lock();
    EXPECT_EQ(verify(*lock, QStringLiteral("1111")).result, AppLockManager::VerifyResult::incorrect);
    EXPECT_EQ(verify(*lock, QStringLiteral("9876")).result, AppLockManager::VerifyResult::unlocked);

    ASSERT_EQ(removePasscode(*lock), std::nullopt);
    EXPECT_EQ(keyringItemCount(service), 0);
    EXPECT_FALSE(lock->isPasscodeSet());
    EXPECT_EQ(removePasscode(*lock), std::nullopt) << "removing what is not there is no error";
}

// The keyring library answers "no value, no error" both for a missing item and for an unlock
// prompt the user refused: with a passcode recorded, neither opens the journals.
TEST_F(KeyringLockTest, AWithheldItemKeepsARecordedPasscodeLockedAndOffersTheAccountPassword) {
    // Shared by both managers and the test, which answers the account check itself through the
    // pending list.
    auto auth = std::make_shared<ManualAuthenticator::State>();
    {
        auto first = makeKeyringLock(service, auth);
        ASSERT_EQ(setPasscode(*first, QStringLiteral("1357")), std::nullopt);
    }
    // The item is gone from where the program looks: the library answers with no value and no
    // error.
    QtKeychainItem item(service, QString::fromLatin1(PasscodeStore::passcodeKeychainKey));
    // Serves as the context object for the keychain calls, since no manager is alive at this
    // point.
    QObject context;
    // Reading before removing proves that the item did exist under this service and key, so its
    // absence afterwards comes from the removal and not from looking in the wrong place.
    const auto read = await<KeyringItem::Reply>([&](auto done) { item.read(&context, done); });
    ASSERT_EQ(read.status, KeyringItem::Reply::Status::ok);
    await<KeyringItem::Reply>([&](auto done) { item.remove(&context, done); });
    ASSERT_EQ(keyringItemCount(service), 0);

    auto lock = makeKeyringLock(service, auth);
    // With no item to find, only the record in the settings can make these true. Without that
    // record the same empty answer means no passcode, as in NoItemMeansNoPasscodeAndUnlocked.
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_TRUE(lock->isLocked());
    EXPECT_FALSE(lock->keyringProblem().isEmpty());
    EXPECT_TRUE(AppPaths::openSettings()->value(QStringLiteral("appLockPasscodeSet")).toBool())
        << "a read never clears the record";

    // Typed codes are no wrong guesses, and none is called incorrect.
    for (int attempt = 1; attempt <= 6; ++attempt) {
        const auto outcome = verify(*lock, QStringLiteral("1357"));
        EXPECT_EQ(outcome.result, AppLockManager::VerifyResult::unavailable);
        EXPECT_EQ(outcome.message, lock->keyringProblem());
    }
    EXPECT_EQ(lock->failedAttempts(), 0);
    EXPECT_TRUE(lock->isLocked());

    // The account password is the way in.
    std::vector<Reset> answers;
    lock->resetPasscodeWithSystemAuthentication(SecretBuffer(QByteArrayView("account secret")),
                                                recordInto(answers));
    ASSERT_EQ(auth->pendingAccountChecks.size(), 1u);
    // Plays the system accepting the password; until then the request just stays pending.
    auth->pendingAccountChecks.front()(true);
    // The answer is awaited because the real keyring is asked to remove the item before the
    // outcome is known.
    ASSERT_TRUE(waitUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<Reset>{Reset::removed}) << "nothing is left in the keyring to keep";
    EXPECT_FALSE(lock->isLocked());
    EXPECT_FALSE(lock->isPasscodeSet());
    // The record has to go along with the passcode, or the next launch would again lock with no
    // item to check a code against.
    EXPECT_FALSE(AppPaths::openSettings()->value(QStringLiteral("appLockPasscodeSet")).toBool());
}

TEST_F(AppLockManagerTest, AnItemWithheldWhileRunningIsNeverAnIncorrectPasscode) {
    auto lock = fake.make();
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("2468")), std::nullopt);
    lock->lock();
    // A copy of the stored hash, so that the very same item can be handed back further down.
    const std::optional<QByteArray> stored = fake.keyring->data;
    fake.keyring->data.reset(); // a refused prompt: no value, no error
    QSignalSpy problems(lock.get(), &AppLockManager::keyringProblemChanged);
    const auto outcome = verify(*lock, QStringLiteral("2468"));
    EXPECT_EQ(outcome.result, AppLockManager::VerifyResult::unavailable);
    EXPECT_NE(outcome.message, QStringLiteral("Incorrect Passcode"));
    // One change, from no problem to a problem; the message is the one piece of state the withheld
    // item touches.
    EXPECT_EQ(problems.count(), 1);
    EXPECT_TRUE(lock->isPasscodeSet());

    EXPECT_EQ(lock->failedAttempts(), 0);

    // The keyring hands it over again: the right code opens, the problem is gone.
    fake.keyring->data = stored;
    EXPECT_EQ(verify(*lock, QStringLiteral("2468")).result, AppLockManager::VerifyResult::unlocked);
    EXPECT_TRUE(lock->keyringProblem().isEmpty());
}

TEST_F(AppLockManagerTest, DigitsOfAnotherScriptVerifyOnlyAgainstTheSameDigits) {
    auto lock = fake.make();
    // These digits have the values 1 to 4, as do the Persian ones below, yet are different
    // characters. Any folding of digits before hashing would let one script open a lock set in
    // another.
    const QString arabicIndic = QStringLiteral("\u0661\u0662\u0663\u0664"); // ١٢٣٤
    ASSERT_EQ(setPasscode(*lock, arabicIndic), std::nullopt);
    lock->lock();
    EXPECT_EQ(verify(*lock, QStringLiteral("1234")).result, AppLockManager::VerifyResult::incorrect);
    EXPECT_EQ(verify(*lock, QStringLiteral("\u06F1\u06F2\u06F3\u06F4")).result, // Persian ۱۲۳۴
              AppLockManager::VerifyResult::incorrect);
    EXPECT_EQ(verify(*lock, arabicIndic).result, AppLockManager::VerifyResult::unlocked);
}

TEST_F(AppLockManagerTest, FifthWrongCodeStartsAWaitThatARestartKeepsAndThatGrows) {
    // Both clocks are declared before the lock, so they are destroyed after the managers that run
    // under them.
    ManualClock wall(QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC));
    ManualSteadyClock steady;
    // Moves both clocks by the same amount, as ordinary time does; the wall clock test further
    // down moves them apart.
    const auto pass = [&](qint64 seconds) {
        wall.advanceSeconds(seconds);
        steady.advanceSeconds(seconds);
    };
    auto lock = fake.make();
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("4321")), std::nullopt);
    lock->lock();
    // Four misses carry no wait. The fifth is answered as throttled straight away, not only the
    // try after it.
    for (int attempt = 1; attempt <= 4; ++attempt)
        EXPECT_EQ(verify(*lock, QStringLiteral("0000")).result, AppLockManager::VerifyResult::incorrect);
    EXPECT_EQ(lock->secondsUntilRetry(), 0);
    const auto fifth = verify(*lock, QStringLiteral("0000"));
    EXPECT_EQ(fifth.result, AppLockManager::VerifyResult::throttled);
    EXPECT_EQ(fifth.message, QStringLiteral("Too many incorrect passcodes. Try again in 30 seconds."));

    // A restart does not clear the wait, and the right code is refused during it.
    lock.reset();
    lock = fake.make();
    EXPECT_TRUE(lock->isLocked());
    EXPECT_EQ(lock->secondsUntilRetry(), 30);
    pass(10);
    // 30 - 10 leaves 20 seconds. A try refused during the wait is not counted either: the next
    // wrong code is the sixth failure with 60 seconds, where a seventh would give 120.
    const auto early = verify(*lock, QStringLiteral("4321"));
    EXPECT_EQ(early.result, AppLockManager::VerifyResult::throttled);
    EXPECT_EQ(early.message, QStringLiteral("Too many incorrect passcodes. Try again in 20 seconds."));
    EXPECT_TRUE(lock->isLocked());

    // Each wrong code after a wait doubles the next one.
    pass(20);
    EXPECT_EQ(verify(*lock, QStringLiteral("0000")).message,
              QStringLiteral("Too many incorrect passcodes. Try again in 1 minute."));
    pass(60);
    EXPECT_EQ(verify(*lock, QStringLiteral("0000")).message,
              QStringLiteral("Too many incorrect passcodes. Try again in 2 minutes."));
    pass(120);
    // Three waits have passed, and the right code now clears both the count and the wait, so a
    // later miss starts from one.
    EXPECT_EQ(verify(*lock, QStringLiteral("4321")).result, AppLockManager::VerifyResult::unlocked);
    EXPECT_EQ(lock->failedAttempts(), 0);
    EXPECT_EQ(lock->secondsUntilRetry(), 0);
}

TEST(UnlockThrottleTest, WaitsDoubleFromThirtySecondsToFifteenMinutes) {
    // From the fifth failure on the wait is 30 seconds doubled for each further one: the ninth
    // gives 30 * 16 = 480. The tenth would give 960 and is held at 900. The case of 100 guards the
    // cap itself, as that many doublings would not fit in 64 bits.
    const std::pair<int, qint64> cases[] = {{1, 0},   {4, 0},    {5, 30},   {6, 60},   {7, 120},
                                            {9, 480}, {10, 900}, {11, 900}, {100, 900}};
    for (const auto& [failures, wait] : cases)
        EXPECT_EQ(UnlockThrottle::waitAfterFailure(failures), wait) << failures;
    EXPECT_EQ(UnlockThrottle::waitMessage(1),
              QStringLiteral("Too many incorrect passcodes. Try again in 1 second."));
    // Minutes are rounded up, so 61 seconds read as 2 minutes; rounding down would invite a try
    // that is still refused.
    EXPECT_EQ(UnlockThrottle::waitMessage(61),
              QStringLiteral("Too many incorrect passcodes. Try again in 2 minutes."));
}

// The wait runs on the steady clock: moving the wall clock neither ends nor stretches it, in
// one run, across a restart, or across a reboot (where the time that passed cannot be known, a
// wait that had not ended starts over whole; one that had ended stays over).
TEST_F(AppLockManagerTest, TheWallClockNeitherEndsNorStretchesTheWait) {
    ManualClock wall(QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC));
    ManualSteadyClock steady;
    auto lock = fake.make();
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("4321")), std::nullopt);
    lock->lock();
    for (int attempt = 1; attempt <= 5; ++attempt)
        verify(*lock, QStringLiteral("0000"));
    ASSERT_EQ(lock->secondsUntilRetry(), 30);

    // From here on only one clock moves at a time, so each expected value shows which of them the
    // wait follows.
    wall.advanceDays(1);
    EXPECT_EQ(lock->secondsUntilRetry(), 30) << "set forward in the same run";
    EXPECT_EQ(verify(*lock, QStringLiteral("4321")).result, AppLockManager::VerifyResult::throttled);
    wall.advanceDays(-30);
    EXPECT_EQ(lock->secondsUntilRetry(), 30) << "set back in the same run";

    // The steady clock accounts for 30 - 10 = 20 seconds left, although the wall clock says 60
    // days have gone by.
    steady.advanceSeconds(10);
    wall.advanceDays(60);
    lock.reset();
    lock = fake.make();
    EXPECT_EQ(lock->secondsUntilRetry(), 20) << "restarted in the same boot, the clock set forward";

    // 20 seconds were left, but a reading from the earlier boot cannot be compared with the new
    // one, so the full 30 apply again. The wall clock's extra day must not be taken as time
    // waited.
    steady.reboot();
    wall.advanceDays(1);
    lock.reset();
    lock = fake.make();
    EXPECT_EQ(lock->secondsUntilRetry(), 30) << "rebooted with the clock set forward";
    lock.reset();
    lock = fake.make();
    EXPECT_EQ(lock->secondsUntilRetry(), 30) << "the whole wait once, not again at each restart";

    steady.advanceSeconds(30);
    EXPECT_EQ(lock->secondsUntilRetry(), 0);
    // The new boot's clock cannot tell how long ago the wait ran out, so the 0 has to come from
    // what the previous run left in the settings.
    steady.reboot();
    lock.reset();
    lock = fake.make();
    EXPECT_EQ(lock->secondsUntilRetry(), 0) << "an ended wait stays ended";
    EXPECT_EQ(verify(*lock, QStringLiteral("4321")).result, AppLockManager::VerifyResult::unlocked);
}

TEST_F(AppLockManagerTest, UnreadableKeyringAtLaunchKeepsAKnownPasscodeLocked) {
    {
        auto lock = fake.make();
        ASSERT_EQ(setPasscode(*lock, QStringLiteral("2468")), std::nullopt);
    }
    // Here a read reports an error, unlike an emptied item, which gives neither a value nor an
    // error. Both have to end in a locked manager when a passcode is on record.
    fake.keyring->failReads = true;
    auto lock = fake.make();
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_TRUE(lock->isLocked());
    // The keyring's own error text is appended to a fixed opening, so the user sees the cause.
    EXPECT_EQ(lock->keyringProblem(), QStringLiteral("The keyring is unavailable: Object does not exist"));
    // A typed code cannot be checked, and that is no wrong guess.
    const auto outcome = verify(*lock, QStringLiteral("2468"));
    EXPECT_EQ(outcome.result, AppLockManager::VerifyResult::unavailable);
    EXPECT_EQ(lock->failedAttempts(), 0);
    // Once the keyring answers again, the code opens the lock and the problem is gone.
    fake.keyring->failReads = false;
    // Verifying goes back to the keyring instead of relying on the failed read at launch, so no
    // restart is needed to recover.
    EXPECT_EQ(verify(*lock, QStringLiteral("2468")).result, AppLockManager::VerifyResult::unlocked);
    EXPECT_TRUE(lock->keyringProblem().isEmpty());
}

TEST_F(AppLockManagerTest, UnreadableKeyringWithoutAKnownPasscodeStartsUnlocked) {
    // The same failure as above, but with nothing on record: an error alone is not taken as a sign
    // that a passcode exists.
    fake.keyring->failReads = true;
    auto lock = fake.make();
    EXPECT_FALSE(lock->isPasscodeSet());
    EXPECT_FALSE(lock->isLocked());
}

TEST_F(AppLockManagerTest, DamagedItemKeepsAKnownPasscodeLocked) {
    {
        auto first = fake.make();
        ASSERT_EQ(setPasscode(*first, QStringLiteral("1234")), std::nullopt);
    }
    fake.keyring->data = QByteArray("1234"); // a code kept in the clear is no hash this program wrote
    auto lock = fake.make();
    EXPECT_TRUE(lock->isLocked());
    EXPECT_EQ(lock->keyringProblem(), QStringLiteral("The stored passcode is damaged."));
    // The typed code equals the stored bytes and still does not open the lock: data that is not a
    // hash is never compared with what was typed.
    EXPECT_EQ(verify(*lock, QStringLiteral("1234")).result, AppLockManager::VerifyResult::unavailable);
}

TEST_F(AppLockManagerTest, FailedStoreOrDeleteChangesNothing) {
    auto lock = fake.make();
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);

    // Only writes fail; reads go on working, which the two checks at the end need to show that the
    // old hash is still in place.
    fake.keyring->failWrites = true;
    // Attached after the first code was set, so any count would come from the failed calls below.
    QSignalSpy setChanges(lock.get(), &AppLockManager::isPasscodeSetChanged);
    const auto failedSet = setPasscode(*lock, QStringLiteral("5678"));
    ASSERT_TRUE(failedSet.has_value());
    EXPECT_EQ(*failedSet,
              QStringLiteral("The keyring is unavailable: Cannot create an item in a locked collection"));

    fake.keyring->failRemoves = true;
    EXPECT_TRUE(removePasscode(*lock).has_value());
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_EQ(setChanges.count(), 0);

    lock->lock();
    EXPECT_EQ(verify(*lock, QStringLiteral("5678")).result, AppLockManager::VerifyResult::incorrect);
    EXPECT_EQ(verify(*lock, QStringLiteral("1234")).result, AppLockManager::VerifyResult::unlocked);
}

// The keyring library deletes only from unlocked collections and answers "not found" for the
// rest: a locked keyring keeps the item, so the passcode stays set, and the answer says why.
TEST_F(AppLockManagerTest, ALockedKeyringKeepsThePasscodeThroughTurnOffAndReset) {
    auto lock = fake.make();
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
    fake.keyring->locked = true;
    const QString locked =
        QStringLiteral("The keyring that holds the passcode is locked. Unlock the keyring and try again.");

    // An optional equals a string only when it holds a value, so this checks both that the removal
    // failed and which message it gave.
    EXPECT_EQ(removePasscode(*lock), locked);
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_TRUE(fake.keyring->data.has_value());

    // The account password lets the owner in, but the passcode is not gone.
    lock->lock();
    // The check is answered inside the starting function because the outcome follows only from
    // that answer; placed after await, it would never be reached in time.
    const auto outcome = await<AppLockManager::ResetOutcome>([&](auto done) {
        lock->resetPasscodeWithSystemAuthentication(SecretBuffer(QByteArrayView("account secret")), done);
        fake.answerAccountCheck(true);
    });
    // A result apart from removed and failed: the lock opens, while the passcode and its record
    // stay, so the two states are checked separately below.
    EXPECT_EQ(outcome.result, Reset::keptByKeyring);
    EXPECT_EQ(outcome.message, locked);
    EXPECT_FALSE(lock->isLocked());
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_TRUE(AppPaths::openSettings()->value(QStringLiteral("appLockPasscodeSet")).toBool());

    // The next start asks for it; once the keyring is unlocked, it can be turned off.
    fake.keyring->locked = false;
    // The first manager is still alive, but this one does its own launch read and starts locked
    // from the kept item.
    auto next = fake.make();
    EXPECT_TRUE(next->isLocked());
    ASSERT_EQ(verify(*next, QStringLiteral("1234")).result, AppLockManager::VerifyResult::unlocked);
    EXPECT_EQ(removePasscode(*next), std::nullopt);
    EXPECT_FALSE(next->isPasscodeSet());
    EXPECT_FALSE(fake.keyring->data.has_value());
}

TEST_F(AppLockManagerTest, NothingIsManagedWhileLockedAndLockingNeedsAPasscode) {
    auto lock = fake.make();
    lock->lock();
    EXPECT_FALSE(lock->isLocked()) << "no passcode, nothing to lock";
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
    lock->lock();
    EXPECT_EQ(setPasscode(*lock, QStringLiteral("0000")), QStringLiteral("The journals are locked."));
    EXPECT_EQ(removePasscode(*lock), QStringLiteral("The journals are locked."));
    // The single write is the first code. The refused change was turned away before it reached the
    // keyring, not undone afterwards.
    EXPECT_EQ(fake.keyring->writes, 1);
    EXPECT_TRUE(lock->isPasscodeSet());
}

TEST_F(AppLockManagerTest, AccountPasswordResetRemovesThePasscode) {
    auto lock = fake.make();
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
    lock->lock();
    // Five misses put the lock into its wait, during which even the right code is refused; the
    // account password has to work regardless.
    for (int attempt = 1; attempt <= 5; ++attempt)
        verify(*lock, QStringLiteral("0000"));

    std::vector<Reset> answers;
    lock->resetPasscodeWithSystemAuthentication(SecretBuffer(QByteArrayView("account secret")),
                                                recordInto(answers));
    EXPECT_TRUE(lock->isLocked()) << "nothing changes before the check answers";
    ASSERT_EQ(fake.auth->passwordsSeen.size(), 1u);
    EXPECT_EQ(fake.auth->passwordsSeen[0], QByteArray("account secret"));
    fake.answerAccountCheck(true);
    ASSERT_TRUE(waitUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<Reset>{Reset::removed});
    EXPECT_FALSE(lock->isLocked());
    EXPECT_FALSE(lock->isPasscodeSet());
    EXPECT_FALSE(fake.keyring->data.has_value());
    // The misses go with the passcode, so a code set later does not inherit them.
    EXPECT_EQ(lock->failedAttempts(), 0);
}

TEST_F(AppLockManagerTest, FailedCancelledOrUnavailableResetLeavesTheLock) {
    auto lock = fake.make();
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
    lock->lock();
    std::vector<Reset> answers;
    // One recorder serves all three requests, so the vector shows their answers in order and would
    // also reveal a second answer to an earlier one.
    auto record = recordInto(answers);

    lock->resetPasscodeWithSystemAuthentication(SecretBuffer(QByteArrayView("wrong")), record);
    fake.answerAccountCheck(false);
    EXPECT_EQ(answers, std::vector<Reset>{Reset::failed});

    // Cancelled: answered at once; the check's late success changes nothing.
    lock->resetPasscodeWithSystemAuthentication(SecretBuffer(QByteArrayView("right")), record);
    lock->cancelSystemAuthentication();
    EXPECT_EQ(answers, (std::vector<Reset>{Reset::failed, Reset::cancelled}));
    // Cancelling does not withdraw the check from the fake, so it can still be answered here,
    // after its request has ended.
    fake.answerAccountCheck(true);
    // Lets the event loop run, so that a delayed effect would show up before the count is read.
    EventLoopWait::settle();
    EXPECT_EQ(answers.size(), 2u);

    // No check gets started now, so there is nothing to answer and the failure has to come from
    // the call itself.
    fake.auth->available = false;
    lock->resetPasscodeWithSystemAuthentication(SecretBuffer(QByteArrayView("right")), record);
    EXPECT_EQ(answers, (std::vector<Reset>{Reset::failed, Reset::cancelled, Reset::failed}))
        << "unavailable answers before returning";
    EXPECT_TRUE(lock->isLocked());
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_TRUE(fake.keyring->data.has_value());
}

TEST_F(AppLockManagerTest, LateAnswersAfterAPasscodeUnlockChangeNothing) {
    fake.auth->biometrics = true;
    auto lock = fake.make();
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
    lock->lock();
    std::vector<Reset> answers;
    lock->resetPasscodeWithSystemAuthentication(SecretBuffer(QByteArrayView("right")), recordInto(answers));
    // Leaves two requests pending at once, one for the account password and one for biometrics,
    // when the passcode opens the lock.
    lock->authenticateWithBiometrics();
    ASSERT_EQ(verify(*lock, QStringLiteral("1234")).result, AppLockManager::VerifyResult::unlocked);
    EXPECT_EQ(answers, std::vector<Reset>{Reset::cancelled})
        << "the reset ends, once, when the lock opens otherwise";

    // Locked again before the late answers arrive; on an open lock a wrongly accepted success
    // would leave no trace.
    lock->lock();
    QSignalSpy lockedChanges(lock.get(), &AppLockManager::isLockedChanged);
    fake.answerAccountCheck(true);
    fake.auth->pendingBiometricPrompts.front()(true);
    EventLoopWait::settle();
    EXPECT_TRUE(lock->isLocked());
    EXPECT_TRUE(lock->isPasscodeSet());
    EXPECT_EQ(lockedChanges.count(), 0);
    // Still only the cancellation: the late account check does not report its request a second
    // time.
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(AppLockManagerTest, BiometricsUnlockOnlyWhereAvailable) {
    auto lock = fake.make();
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
    lock->lock();
    EXPECT_FALSE(lock->canUseBiometrics());
    lock->authenticateWithBiometrics();
    EXPECT_TRUE(fake.auth->pendingBiometricPrompts.empty()) << "no prompt without biometrics";

    // Switched on after the manager was made, so availability has to be asked at each attempt and
    // not remembered from launch.
    fake.auth->biometrics = true;
    lock->authenticateWithBiometrics();
    ASSERT_EQ(fake.auth->pendingBiometricPrompts.size(), 1u);
    fake.auth->pendingBiometricPrompts[0](false);
    EXPECT_TRUE(lock->isLocked()) << "a failed prompt changes nothing";
    lock->authenticateWithBiometrics();
    // Answered prompts stay in the list, so the second attempt is at index 1.
    fake.auth->pendingBiometricPrompts[1](true);
    EXPECT_FALSE(lock->isLocked());
    // Biometrics only open the lock; unlike the account password reset, they leave the passcode
    // set.
    EXPECT_TRUE(lock->isPasscodeSet());
}
