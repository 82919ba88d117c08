#pragma once

#include <QByteArray>
#include <QString>

// Slows down guessing at the lock: the first four wrong passcodes in a row cost nothing, the
// fifth and every one after it close the entry for a wait that doubles each time, from 30
// seconds up to 15 minutes. Only a right passcode (or a reset) clears the count.
//
// The wait is measured on the steady clock, so setting the wall clock forward never ends it.
// The count and the wait are kept in the settings, so quitting does not clear them: a restart
// in the same boot of the machine goes on with what is left, and after a reboot, where the time
// that passed cannot be known without trusting the wall clock, a wait that had not ended starts
// over whole.
class UnlockThrottle {
public:
    static constexpr int freeAttempts = 4;
    static constexpr qint64 firstWaitSeconds = 30;
    static constexpr qint64 longestWaitSeconds = 15 * 60;

    // Reads the stored count and wait.
    UnlockThrottle();

    int failures() const { return m_failures; }
    // Seconds until the next passcode may be tried; 0 when it may be tried now.
    qint64 secondsUntilAllowed() const;
    // Counts one wrong passcode and starts the wait it earns.
    void recordFailure();
    // After a right passcode or a reset.
    void reset();

    // The wait that the failure with this number (1 for the first) earns.
    static qint64 waitAfterFailure(int failures);
    // "Too many incorrect passcodes. Try again in 30 seconds."
    static QString waitMessage(qint64 seconds);

private:
    void startWait(qint64 milliseconds);
    void save() const;

    int m_failures = 0;
    // The running wait: its length, and where it ends on the steady clock of this boot. Cleared
    // (and stored so) once it is seen to have ended.
    mutable qint64 m_waitMs = 0;
    qint64 m_endsAtMs = 0;
};
