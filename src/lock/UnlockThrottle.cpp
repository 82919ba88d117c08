/*
 * Keeps the count of wrong passcodes and the running wait in the settings, and rebuilds both when
 * constructed. recordFailure() turns the new count into a wait, startWait() fixes its end on the
 * steady clock, and secondsUntilAllowed() compares that end with the present. Changes to the count
 * or the wait are written by save(), so the stored state follows the members.
 */
#include "lock/UnlockThrottle.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/SteadyClock.h"

#include <QDateTime>

#include <algorithm>

namespace {
const QString failuresKey = QStringLiteral("appLockFailedAttempts");
const QString waitKey = QStringLiteral("appLockRetryWait");
const QString bootKey = QStringLiteral("appLockRetryBoot");
const QString endsAtKey = QStringLiteral("appLockRetryEndsAt");
// Earlier versions kept only the wall-clock end of the wait.
const QString wallClockEndKey = QStringLiteral("appLockRetryAfter");
constexpr qint64 longestWaitMs = UnlockThrottle::longestWaitSeconds * 1000;
} // namespace

UnlockThrottle::UnlockThrottle() {
    const auto settings = AppPaths::openSettings();
    m_failures = std::max(0, settings->value(failuresKey, 0).toInt());
    // A stored value outside 0 to 900000 ms is pulled into that range, so a damaged setting cannot
    // lock the entry for longer than the longest wait.
    const qint64 wait = std::clamp(settings->value(waitKey, 0).toLongLong(), qint64(0), longestWaitMs);
    if (wait > 0) {
        const QByteArray boot = settings->value(bootKey).toByteArray();
        // An empty boot id proves nothing about the boot, so it counts as a different one and the
        // wait starts over.
        if (!boot.isEmpty() && boot == SteadyClock::bootId()) {
            // The same boot: the steady clock has run on since the wait began, whatever the
            // wall clock says now. It never ends later than the whole wait from now.
            m_waitMs = wait;
            m_endsAtMs = std::min(settings->value(endsAtKey, 0).toLongLong(), SteadyClock::nowMs() + wait);
        } else {
            startWait(wait);
            // Stores the new boot id and end, so the next restart in this boot goes on with this
            // wait instead of starting it again.
            save();
        }
        return;
    }
    const qint64 wallClockEnd = settings->value(wallClockEndKey, 0).toLongLong();
    if (wallClockEnd > 0) {
        const qint64 left = wallClockEnd - Clock::now().toMSecsSinceEpoch();
        if (left > 0)
            startWait(std::min(left, longestWaitMs));
        // Saved even when the old wait is over, because save() also removes the old key.
        save();
    }
}

void UnlockThrottle::startWait(qint64 milliseconds) {
    m_waitMs = milliseconds;
    m_endsAtMs = SteadyClock::nowMs() + milliseconds;
}

qint64 UnlockThrottle::secondsUntilAllowed() const {
    if (m_waitMs <= 0)
        return 0;
    const qint64 left = m_endsAtMs - SteadyClock::nowMs();
    if (left <= 0) {
        // Over: stored so, or a reboot would start it again.
        m_waitMs = 0;
        save();
        return 0;
    }
    // Rounded up: 1 ms left gives 1 second, so 0 is returned only once the wait has ended.
    return (std::min(left, longestWaitMs) + 999) / 1000;
}

void UnlockThrottle::recordFailure() {
    ++m_failures;
    startWait(waitAfterFailure(m_failures) * 1000);
    save();
}

void UnlockThrottle::reset() {
    if (m_failures == 0 && m_waitMs == 0)
        return;
    m_failures = 0;
    m_waitMs = 0;
    save();
}

qint64 UnlockThrottle::waitAfterFailure(int failures) {
    if (failures <= freeAttempts)
        return 0;
    // Failure 5 gives 0 doublings and 30 seconds, failure 6 gives 60, and failure 10 would give
    // 960 but is held to 900. The limit of 16 keeps the shift from overflowing at high counts.
    const int doublings = std::min(failures - freeAttempts - 1, 16);
    return std::min(firstWaitSeconds << doublings, longestWaitSeconds);
}

QString UnlockThrottle::waitMessage(qint64 seconds) {
    QString wait;
    if (seconds < 60)
        wait = seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
    else {
        // Rounded up, so 61 seconds reads as 2 minutes.
        const qint64 minutes = (seconds + 59) / 60;
        wait = minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
    }
    return QStringLiteral("Too many incorrect passcodes. Try again in %1.").arg(wait);
}

void UnlockThrottle::save() const {
    const auto settings = AppPaths::openSettings();
    settings->setValue(failuresKey, m_failures);
    settings->setValue(waitKey, m_waitMs);
    settings->setValue(bootKey, m_waitMs > 0 ? SteadyClock::bootId() : QByteArray());
    settings->setValue(endsAtKey, m_waitMs > 0 ? m_endsAtMs : 0);
    settings->remove(wallClockEndKey);
}
