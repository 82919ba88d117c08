#include "platform/LocalCalendar.h"

#include <QSet>

#include <algorithm>

namespace LocalCalendar {

namespace {

constexpr qint64 secondsPerDay = 86'400;

QDateTime utcSeconds(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

std::optional<QDateTime> dateBySettingTime(const QDate& day, const QTime& time, const QTimeZone& zone) {
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    const QTime wholeSeconds(time.hour(), time.minute(), time.second());
    if (!zone.isValid()) {
        const QDateTime local(day, wholeSeconds, Qt::LocalTime);
        return local.isValid() ? std::optional(local) : std::nullopt;
    }
    // The clock reading as if it were UTC; an instant t shows it when t + offset(t) == wall.
    const qint64 wall = QDateTime(day, wholeSeconds, Qt::UTC).toSecsSinceEpoch();
    const qint64 from = wall - 2 * secondsPerDay;
    const qint64 to = wall + 2 * secondsPerDay;
    const auto transitions = zone.transitions(utcSeconds(from), utcSeconds(to));

    QSet<int> offsets{zone.offsetFromUtc(utcSeconds(from)), zone.offsetFromUtc(utcSeconds(to))};
    for (const QTimeZone::OffsetData& transition : transitions)
        offsets.insert(transition.offsetFromUtc);
    std::optional<qint64> earliest;
    for (int offset : std::as_const(offsets)) {
        const qint64 candidate = wall - offset;
        if (zone.offsetFromUtc(utcSeconds(candidate)) == offset)
            earliest = std::min(earliest.value_or(candidate), candidate);
    }
    if (earliest)
        return QDateTime::fromSecsSinceEpoch(*earliest, zone);

    // No instant shows this time: it lies in a gap, which ends at a transition.
    for (const QTimeZone::OffsetData& transition : transitions) {
        const qint64 at = transition.atUtc.toSecsSinceEpoch();
        const int before = zone.offsetFromUtc(utcSeconds(at - 1));
        const int after = transition.offsetFromUtc;
        if (after > before && wall >= at + before && wall < at + after)
            return QDateTime::fromSecsSinceEpoch(at, zone);
    }
    return std::nullopt;
}

} // namespace LocalCalendar
