#pragma once

#include <QDateTime>
#include <QString>

// Slows down guessing at the lock: the first four wrong passcodes in a row cost nothing, the
// fifth and every one after it close the entry for a wait that doubles each time, from 30
// seconds up to 15 minutes. The count and the end of the wait are kept in the settings, so
// quitting does not clear them; only a right passcode (or a reset) does.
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
    void save() const;

    int m_failures = 0;
    QDateTime m_allowedFrom;
};
