#include "platform/LocalDays.h"

#include <limits>

namespace {

constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;
constexpr qint64 julianDayOf1970 = 2440588;

} // namespace

QDate LocalDays::dateOf(const QDateTime& instant) {
    if (!instant.isValid())
        return {};
    // A local date-time holds its local day already; its instant would cost the very conversion
    // this class saves.
    if (instant.timeSpec() == Qt::LocalTime)
        return instant.date();
    return dateOfMilliseconds(instant.toMSecsSinceEpoch());
}

QDate LocalDays::dateOfMilliseconds(qint64 milliseconds) {
    if ((milliseconds < m_from || milliseconds >= m_to) && !findStretch(milliseconds))
        return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC).toLocalTime().date();
    const qint64 local = milliseconds + m_offsetMs;
    qint64 days = local / msPerDay;
    if (local % msPerDay < 0)
        --days; // days before 1970 round down, not towards 0
    return QDate::fromJulianDay(days + julianDayOf1970);
}

bool LocalDays::findStretch(qint64 milliseconds) {
    if (!m_zone)
        m_zone = QTimeZone::systemTimeZone();
    if (!m_zone->isValid())
        return false;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
    if (!at.isValid())
        return false;
    m_offsetMs = qint64(m_zone->offsetFromUtc(at)) * 1000;
    constexpr qint64 never = std::numeric_limits<qint64>::max();
    constexpr qint64 always = std::numeric_limits<qint64>::min();
    if (!m_zone->hasTransitions()) {
        m_from = always;
        m_to = never;
        return true;
    }
    // The change at or before the instant, and the one after it.
    const QDateTime before = m_zone->previousTransition(at.addMSecs(1)).atUtc;
    const QDateTime after = m_zone->nextTransition(at).atUtc;
    m_from = before.isValid() ? before.toMSecsSinceEpoch() : always;
    m_to = after.isValid() ? after.toMSecsSinceEpoch() : never;
    // A zone whose changes do not frame the instant keeps its offset for this instant alone.
    if (milliseconds < m_from || milliseconds >= m_to) {
        m_from = milliseconds;
        m_to = milliseconds + 1;
    }
    return true;
}
