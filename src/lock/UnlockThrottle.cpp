#include "lock/UnlockThrottle.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"

#include <algorithm>

namespace {
const QString failuresKey = QStringLiteral("appLockFailedAttempts");
const QString allowedFromKey = QStringLiteral("appLockRetryAfter");
} // namespace

UnlockThrottle::UnlockThrottle() {
    const auto settings = AppPaths::openSettings();
    m_failures = std::max(0, settings->value(failuresKey, 0).toInt());
    const qint64 allowedFrom = settings->value(allowedFromKey, 0).toLongLong();
    if (allowedFrom > 0)
        m_allowedFrom = QDateTime::fromMSecsSinceEpoch(allowedFrom, Qt::UTC);
}

qint64 UnlockThrottle::secondsUntilAllowed() const {
    if (!m_allowedFrom.isValid())
        return 0;
    const qint64 milliseconds = Clock::now().msecsTo(m_allowedFrom);
    if (milliseconds <= 0)
        return 0;
    // A clock set back never stretches a wait beyond the longest one.
    return std::min((milliseconds + 999) / 1000, longestWaitSeconds);
}

void UnlockThrottle::recordFailure() {
    ++m_failures;
    const qint64 wait = waitAfterFailure(m_failures);
    m_allowedFrom = wait > 0 ? Clock::now().addSecs(wait) : QDateTime();
    save();
}

void UnlockThrottle::reset() {
    if (m_failures == 0 && !m_allowedFrom.isValid())
        return;
    m_failures = 0;
    m_allowedFrom = QDateTime();
    save();
}

qint64 UnlockThrottle::waitAfterFailure(int failures) {
    if (failures <= freeAttempts)
        return 0;
    const int doublings = std::min(failures - freeAttempts - 1, 16);
    return std::min(firstWaitSeconds << doublings, longestWaitSeconds);
}

QString UnlockThrottle::waitMessage(qint64 seconds) {
    QString wait;
    if (seconds < 60)
        wait = seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
    else {
        const qint64 minutes = (seconds + 59) / 60;
        wait = minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
    }
    return QStringLiteral("Too many incorrect passcodes. Try again in %1.").arg(wait);
}

void UnlockThrottle::save() const {
    const auto settings = AppPaths::openSettings();
    settings->setValue(failuresKey, m_failures);
    settings->setValue(allowedFromKey, m_allowedFrom.isValid() ? m_allowedFrom.toMSecsSinceEpoch() : 0);
}
