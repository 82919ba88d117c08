#include "lock/AppLockManager.h"

#include "platform/AppPaths.h"
#include "platform/ConsoleLine.h"
#include "platform/PamAuthenticator.h"
#include "platform/PasscodeStore.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <utility>

namespace {

// Whether this installation has a passcode set. Not a secret: it decides what to assume while the
// keyring has not answered, or when it cannot be read or withholds the item. Written only when a
// passcode is set or removed, never by a read.
const QString passcodeSetKey = QStringLiteral("appLockPasscodeSet");

AppLockManager* g_sharedOverride = nullptr;

const QString incorrectPasscode = QStringLiteral("Incorrect Passcode");

// The keyring library answers a refused unlock prompt exactly as it answers a missing item: no
// value and no error. Where a passcode is known to be set, that answer cannot tell the two
// apart, so it opens nothing and clears nothing; only the account owner removes the passcode.
const QString keyringWithheld =
    QStringLiteral("The keyring did not hand over the passcode; it may be locked. Unlock the keyring "
                   "and type the passcode again, or reset it with your account password.");

} // namespace

AppLockManager& AppLockManager::shared() {
    if (g_sharedOverride)
        return *g_sharedOverride;
    // Created once, thread-safely, and kept until the process ends.
    static AppLockManager* manager =
        new AppLockManager(PasscodeStore::makeDefault(), std::make_unique<PamAuthenticator>());
    return *manager;
}

void AppLockManager::setShared(AppLockManager* manager) {
    g_sharedOverride = manager;
}

AppLockManager::AppLockManager(std::unique_ptr<PasscodeStore> store,
                               std::unique_ptr<SystemAuthenticator> authenticator, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_authenticator(std::move(authenticator)) {
    const bool lastKnown = AppPaths::openSettings()->value(passcodeSetKey, false).toBool();
    m_isPasscodeSet = lastKnown;
    m_isLocked = lastKnown;
    m_store->readState(this, [this](PasscodeStore::StateReply reply) {
        applyStoredState(int(reply.presence), reply.message);
    });
}

AppLockManager::~AppLockManager() {
    dropPendingAuthentication();
}

bool AppLockManager::waitForStoredState(int timeoutMs) {
    if (m_hasReadStoredState)
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &AppLockManager::storedStateRead, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    loop.exec();
    return m_hasReadStoredState;
}

void AppLockManager::applyStoredState(int presence, const QString& message) {
    const bool first = !m_hasReadStoredState;
    m_hasReadStoredState = true;
    if (first)
        emit storedStateRead();
    // A passcode set or removed meanwhile says more than this older answer.
    if (!first || m_writes > 0)
        return;
    switch (PasscodeStore::Presence(presence)) {
    case PasscodeStore::Presence::stored:
        rememberPasscodeSet(true);
        setIsPasscodeSet(true);
        setIsLocked(true);
        break;
    case PasscodeStore::Presence::absent:
        // m_isPasscodeSet still holds what this installation recorded.
        if (m_isPasscodeSet) {
            setKeyringProblem(keyringWithheld);
            break;
        }
        setIsPasscodeSet(false);
        setIsLocked(false);
        break;
    case PasscodeStore::Presence::unreadable:
        // A keyring that cannot be read does not mean "no passcode": when one was set, the
        // application stays locked and says why; the account password still opens it.
        if (m_isPasscodeSet)
            setKeyringProblem(message);
        else
            printConsoleLine(QStringLiteral("❌ The keyring cannot be read: ") + message);
        break;
    }
}

void AppLockManager::lock() {
    if (m_isPasscodeSet)
        setIsLocked(true);
}

void AppLockManager::verifyPasscode(const QString& input, std::function<void(VerifyOutcome)> completion) {
    if (m_isVerifying)
        return completion({VerifyResult::busy, {}});
    if (const qint64 wait = m_throttle.secondsUntilAllowed(); wait > 0)
        return completion({VerifyResult::throttled, UnlockThrottle::waitMessage(wait)});
    m_isVerifying = true;
    m_store->verify(
        input, this, [this, completion = std::move(completion)](PasscodeStore::VerifyReply reply) {
            m_isVerifying = false;
            switch (reply.verdict) {
            case PasscodeStore::Verdict::match:
                setKeyringProblem(QString());
                unlock();
                return completion({VerifyResult::unlocked, {}});
            case PasscodeStore::Verdict::mismatch:
                // A code checked while the application was opened another way is no guess.
                if (m_isLocked)
                    m_throttle.recordFailure();
                if (const qint64 wait = m_throttle.secondsUntilAllowed(); wait > 0)
                    return completion({VerifyResult::throttled, UnlockThrottle::waitMessage(wait)});
                return completion({VerifyResult::incorrect, incorrectPasscode});
            case PasscodeStore::Verdict::absent:
                // A refused keyring prompt looks the same as a missing item: no wrong guess
                // either way, and no typed code can open the lock until the keyring answers.
                if (m_isPasscodeSet) {
                    setKeyringProblem(keyringWithheld);
                    return completion({VerifyResult::unavailable, keyringWithheld});
                }
                return completion({VerifyResult::incorrect, incorrectPasscode});
            case PasscodeStore::Verdict::unreadable:
                setKeyringProblem(reply.message);
                return completion({VerifyResult::unavailable, reply.message});
            }
        });
}

bool AppLockManager::canUseBiometrics() const {
    return m_authenticator->canUseBiometrics();
}

void AppLockManager::authenticateWithBiometrics() {
    if (!m_isLocked || !canUseBiometrics())
        return;
    const LatestOnly::Ticket ticket = m_biometricTickets.next();
    m_authenticator->authenticateWithBiometrics(
        QStringLiteral("Unlock Quillnest to access your journal."), this, [this, ticket](bool succeeded) {
            if (succeeded && m_biometricTickets.isCurrent(ticket) && m_isLocked)
                unlock();
        });
}

bool AppLockManager::canResetWithAccountPassword() const {
    return m_authenticator->canAuthenticateAccount();
}

void AppLockManager::resetPasscodeWithSystemAuthentication(SecretBuffer accountPassword,
                                                           std::function<void(ResetOutcome)> completion) {
    if (!m_isLocked || !canResetWithAccountPassword() || accountPassword.isEmpty())
        return completion({ResetResult::failed, {}});
    dropPendingAuthentication();
    m_pendingReset = std::move(completion);
    const LatestOnly::Ticket ticket = m_resetTickets.next();
    m_authenticator->authenticateAccount(std::move(accountPassword), this, [this, ticket](bool succeeded) {
        if (!m_resetTickets.isCurrent(ticket) || !m_pendingReset)
            return; // cancelled, or the application was opened another way meanwhile
        if (!succeeded || !m_isLocked) {
            std::exchange(m_pendingReset, {})({ResetResult::failed, {}});
            return;
        }
        m_store->remove(this, [this, ticket](PasscodeStore::WriteReply removed) {
            if (!m_resetTickets.isCurrent(ticket) || !m_pendingReset)
                return;
            auto completion = std::exchange(m_pendingReset, {});
            m_throttle.reset();
            m_resetTickets.invalidate();
            m_biometricTickets.invalidate();
            if (!removed.ok) {
                // The account owner is let in, but the passcode is not gone while the keyring
                // still holds it: it stays set (the next start asks for it) and the user is told.
                printConsoleLine(QStringLiteral("❌ The passcode could not be removed from the keyring: ") +
                                 removed.message);
                setIsLocked(false);
                completion({ResetResult::keptByKeyring, removed.message});
                return;
            }
            ++m_writes;
            setKeyringProblem(QString());
            rememberPasscodeSet(false);
            setIsPasscodeSet(false);
            setIsLocked(false);
            completion({ResetResult::removed, {}});
        });
    });
}

void AppLockManager::cancelSystemAuthentication() {
    m_resetTickets.invalidate();
    if (m_pendingReset)
        std::exchange(m_pendingReset, {})({ResetResult::cancelled, {}});
}

void AppLockManager::dropPendingAuthentication() {
    m_biometricTickets.invalidate();
    cancelSystemAuthentication();
}

void AppLockManager::unlock() {
    m_throttle.reset();
    dropPendingAuthentication();
    setIsLocked(false);
}

bool AppLockManager::refuseWrite(const WriteCompletion& completion) {
    if (m_isLocked)
        completion(QStringLiteral("The journals are locked."));
    else if (m_isWriting)
        completion(QStringLiteral("Another change of the passcode is under way."));
    else {
        m_isWriting = true;
        ++m_writes;
        return false;
    }
    return true;
}

void AppLockManager::finishWrite(bool passcodeSet) {
    rememberPasscodeSet(passcodeSet);
    m_throttle.reset();
    setKeyringProblem(QString());
    setIsPasscodeSet(passcodeSet);
    if (!passcodeSet)
        setIsLocked(false);
}

void AppLockManager::setPasscode(const QString& passcode, WriteCompletion completion) {
    if (refuseWrite(completion))
        return;
    m_store->store(passcode, this,
                   [this, completion = std::move(completion)](PasscodeStore::WriteReply written) {
                       m_isWriting = false;
                       if (!written.ok)
                           return completion(written.message);
                       // The application stays as it is: unlocked, unless it was locked meanwhile.
                       finishWrite(true);
                       completion(std::nullopt);
                   });
}

void AppLockManager::removePasscode(WriteCompletion completion) {
    if (refuseWrite(completion))
        return;
    m_store->remove(this, [this, completion = std::move(completion)](PasscodeStore::WriteReply removed) {
        m_isWriting = false;
        if (!removed.ok)
            return completion(removed.message);
        finishWrite(false);
        completion(std::nullopt);
    });
}

void AppLockManager::setIsLocked(bool value) {
    if (m_isLocked == value)
        return;
    m_isLocked = value;
    emit isLockedChanged(value);
}

void AppLockManager::setIsPasscodeSet(bool value) {
    if (m_isPasscodeSet == value)
        return;
    m_isPasscodeSet = value;
    emit isPasscodeSetChanged(value);
}

void AppLockManager::setKeyringProblem(const QString& problem) {
    if (m_keyringProblem == problem)
        return;
    m_keyringProblem = problem;
    emit keyringProblemChanged(problem);
}

void AppLockManager::rememberPasscodeSet(bool set) {
    AppPaths::openSettings()->setValue(passcodeSetKey, set);
}
