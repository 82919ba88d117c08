#pragma once

#include "lock/UnlockThrottle.h"
#include "platform/LatestOnly.h"
#include "platform/SecretBuffer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PasscodeStore;
class SystemAuthenticator;

// The application's lock state, one shared object used on the main thread: whether a passcode
// is stored (isPasscodeSet) and whether the application is locked (isLocked). The passcode lives
// in the keyring as a slow salted hash (PasscodeStore); checking, storing and removing it, and
// the account-password check that removes a forgotten one, all answer asynchronously, so the
// window never waits on them.
//
// The lock is a privacy screen over the window: it does not encrypt the store or the media.
//
// Assigning a flag tells observers only when the value really changes. Every answer that
// arrives after the state it was asked in has moved on (an account check that ends after the
// user typed the right passcode, say) changes nothing.
class AppLockManager : public QObject {
    Q_OBJECT
public:
    // The one instance the application uses, created on first use over the desktop's keyring and
    // PAM. Its stored state is read when it is created.
    static AppLockManager& shared();
    // Puts another manager in the shared one's place (tests, tools); null restores the program's
    // own. The manager is not owned.
    static void setShared(AppLockManager* manager);

    // Starts reading the stored state at once. Until the answer arrives the manager assumes what
    // the last run recorded, so a window shown meanwhile is covered when a passcode was set.
    AppLockManager(std::unique_ptr<PasscodeStore> store, std::unique_ptr<SystemAuthenticator> authenticator,
                   QObject* parent = nullptr);
    ~AppLockManager() override;

    // Runs the event loop until the stored state has been read or `timeoutMs` has passed;
    // returns whether it has been read.
    bool waitForStoredState(int timeoutMs);
    bool hasReadStoredState() const { return m_hasReadStoredState; }

    bool isLocked() const { return m_isLocked; }
    bool isPasscodeSet() const { return m_isPasscodeSet; }
    // Locks the application when a passcode is set; does nothing otherwise.
    void lock();
    // Why the stored passcode cannot be checked now (the keyring is unavailable, or withholds
    // the item of a passcode this installation has set); empty when it can.
    QString keyringProblem() const { return m_keyringProblem; }

    // --- Unlocking

    enum class VerifyResult {
        unlocked,    // the right passcode: the application is unlocked
        incorrect,   // a wrong passcode (counted), or no passcode left to match
        throttled,   // too many wrong passcodes: try again later (the message says when)
        unavailable, // the keyring cannot be read, or withholds the item of a set passcode
        busy,        // another passcode is being checked
    };
    struct VerifyOutcome {
        VerifyResult result = VerifyResult::busy;
        QString message; // what to show; empty after unlocking
    };
    // Checks `input` against the stored passcode and unlocks when it matches.
    void verifyPasscode(const QString& input, std::function<void(VerifyOutcome)> completion);
    bool isVerifying() const { return m_isVerifying; }
    // Seconds before another passcode may be tried; 0 when one may be tried now.
    qint64 secondsUntilRetry() const { return m_throttle.secondsUntilAllowed(); }
    int failedAttempts() const { return m_throttle.failures(); }

    bool canUseBiometrics() const;
    // Shows the biometric prompt when biometrics can be used, and unlocks when it succeeds.
    void authenticateWithBiometrics();

    // Whether a forgotten passcode can be removed with the account password here.
    bool canResetWithAccountPassword() const;

    enum class ResetResult {
        removed,       // the password was right: the passcode is gone and the application unlocked
        keptByKeyring, // the password was right and the application is unlocked, but the keyring
                       // did not confirm the removal (`message` says why): the passcode is still set
        failed,        // a wrong password, no check possible, or the application opened otherwise
        cancelled,     // given up (cancelSystemAuthentication)
    };
    struct ResetOutcome {
        ResetResult result = ResetResult::failed;
        QString message;
    };
    // Checks the account password on a worker; when it is right, unlocks and removes the
    // passcode. `completion` runs once on the main thread.
    void resetPasscodeWithSystemAuthentication(SecretBuffer accountPassword,
                                               std::function<void(ResetOutcome)> completion);
    // Gives up a running reset: its completion runs now (cancelled) and its answer is ignored.
    void cancelSystemAuthentication();
    bool isAuthenticating() const { return bool(m_pendingReset); }

    // --- Managing the passcode (never while locked)

    // Empty on success, else what went wrong.
    using WriteCompletion = std::function<void(std::optional<QString> failure)>;
    // Stores a new passcode in place of any old one. On failure nothing changes: the old
    // passcode (if any) still unlocks.
    void setPasscode(const QString& passcode, WriteCompletion completion);
    // Removes the passcode. On failure nothing changes.
    void removePasscode(WriteCompletion completion);
    bool isWriting() const { return m_isWriting; }

    static constexpr int startupReadTimeoutMs = 3000;

signals:
    void isLockedChanged(bool isLocked);
    void isPasscodeSetChanged(bool isPasscodeSet);
    void keyringProblemChanged(const QString& problem);
    // The keyring answered the first read (waitForStoredState stops waiting then).
    void storedStateRead();

private:
    void setIsLocked(bool value);
    void setIsPasscodeSet(bool value);
    void setKeyringProblem(const QString& problem);
    void rememberPasscodeSet(bool set);
    // Refuses a set or remove while locked or while another runs (answering the completion);
    // otherwise marks the write as under way.
    bool refuseWrite(const WriteCompletion& completion);
    // The flags after a stored or removed passcode.
    void finishWrite(bool passcodeSet);
    void applyStoredState(int presence, const QString& message);
    // Clears every pending authentication: its answer will be ignored.
    void dropPendingAuthentication();
    void unlock();

    std::unique_ptr<PasscodeStore> m_store;
    std::unique_ptr<SystemAuthenticator> m_authenticator;
    UnlockThrottle m_throttle;

    bool m_isLocked = false;
    bool m_isPasscodeSet = false;
    bool m_hasReadStoredState = false;
    bool m_isVerifying = false;
    bool m_isWriting = false;
    int m_writes = 0;
    QString m_keyringProblem;

    LatestOnly m_resetTickets;
    LatestOnly m_biometricTickets;
    std::function<void(ResetOutcome)> m_pendingReset;
};
