#include "platform/LocalCalendar.h"

#include "platform/StorableDates.h"

#include <QList>

#include <algorithm>

namespace LocalCalendar {

namespace {

constexpr qint64 secondsPerDay = 86'400;

QDateTime utcSeconds(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// How a zone's clock shows one reading (a local date and time taken as if it were UTC, in
// seconds): the instants that show it, or the gap it falls in.
struct Reading {
    std::optional<qint64> earlier; // the instants that show it, in seconds since 1970
    std::optional<qint64> later;
    qint64 gapEnd = 0;    // when none does: the instant the gap ends
    int offsetBefore = 0; // and the offsets in force before and after it
    int offsetAfter = 0;
};

Reading read(qint64 wall, const QTimeZone& zone) {
    Reading reading;
    const qint64 from = wall - 2 * secondsPerDay;
    const qint64 to = wall + 2 * secondsPerDay;
    // Most readings lie far from any clock change: one offset, one instant.
    const QTimeZone::OffsetData next = zone.nextTransition(utcSeconds(from));
    if (!next.atUtc.isValid() || next.atUtc.toSecsSinceEpoch() > to) {
        reading.earlier = reading.later = wall - zone.offsetFromUtc(utcSeconds(from));
        return reading;
    }
    const auto transitions = zone.transitions(utcSeconds(from), utcSeconds(to));
    QList<int> offsets{zone.offsetFromUtc(utcSeconds(from)), zone.offsetFromUtc(utcSeconds(to))};
    for (const QTimeZone::OffsetData& transition : transitions)
        offsets.append(transition.offsetFromUtc);
    for (int offset : std::as_const(offsets)) {
        const qint64 candidate = wall - offset;
        if (zone.offsetFromUtc(utcSeconds(candidate)) != offset)
            continue;
        reading.earlier = std::min(reading.earlier.value_or(candidate), candidate);
        reading.later = std::max(reading.later.value_or(candidate), candidate);
    }
    if (reading.earlier)
        return reading;
    // No instant shows it: it lies in a gap, which ends at a transition.
    for (const QTimeZone::OffsetData& transition : transitions) {
        const qint64 at = transition.atUtc.toSecsSinceEpoch();
        const int before = zone.offsetFromUtc(utcSeconds(at - 1));
        const int after = transition.offsetFromUtc;
        if (after > before && wall >= at + before && wall < at + after) {
            reading.gapEnd = at;
            reading.offsetBefore = before;
            reading.offsetAfter = after;
            return reading;
        }
    }
    // A zone whose data says neither: read it with the offset that held two days before.
    reading.earlier = reading.later = wall - zone.offsetFromUtc(utcSeconds(from));
    return reading;
}

qint64 wallSeconds(const QDate& day, const QTime& time) {
    return QDateTime(day, QTime(time.hour(), time.minute(), time.second()), Qt::UTC).toSecsSinceEpoch();
}

QDateTime instant(qint64 seconds, int milliseconds, const QTimeZone& zone) {
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + milliseconds, zone);
}

// The time zone library's own reading, for a system zone Qt cannot name (a TZ value it does not
// know): Qt's local time then follows the C library.
QDateTime localFallback(const QDate& day, const QTime& time) {
    QDateTime local(day, time, Qt::LocalTime);
    // In a gap: the first minute after it.
    const int minute = time.hour() * 60 + time.minute();
    for (int later = minute + 1; !local.isValid() && later < 24 * 60; ++later)
        local = QDateTime(day, QTime(later / 60, later % 60), Qt::LocalTime);
    return local.isValid() ? local : day.addDays(1).startOfDay(Qt::LocalTime);
}

qint64 startSeconds(const QDate& day, const QTimeZone& zone, Repeated repeated) {
    const Reading reading = read(wallSeconds(day, QTime(0, 0)), zone);
    if (reading.earlier)
        return repeated == Repeated::earlier ? *reading.earlier : *reading.later;
    return reading.gapEnd;
}

} // namespace

std::optional<QDateTime> dateBySettingTime(const QDate& day, const QTime& time, const QTimeZone& zone,
                                           Repeated repeated) {
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    if (!zone.isValid()) {
        const QDateTime local = localFallback(day, time);
        return local.isValid() ? std::optional(local) : std::nullopt;
    }
    const Reading reading = read(wallSeconds(day, time), zone);
    if (reading.earlier)
        return instant(repeated == Repeated::earlier ? *reading.earlier : *reading.later, time.msec(), zone);
    return instant(reading.gapEnd, 0, zone);
}

QDateTime fromLocal(const QDate& day, const QTime& time, const QTimeZone& zone, Step step,
                    const std::optional<QDateTime>& from) {
    if (!day.isValid() || !time.isValid())
        return {};
    if (!zone.isValid())
        return localFallback(day, time);
    const qint64 wall = wallSeconds(day, time);
    const Reading reading = read(wall, zone);
    if (reading.earlier) {
        const QDateTime earlier = instant(*reading.earlier, time.msec(), zone);
        if (!from || !from->isValid() || *reading.later == *reading.earlier)
            return earlier;
        const QDateTime later = instant(*reading.later, time.msec(), zone);
        if (step == Step::forward)
            return earlier > *from || !(later > *from) ? earlier : later;
        return later < *from ? later : earlier;
    }
    // Read with the offset before the gap, the reading moves on by the gap's length; read with
    // the offset after it, back by that length.
    return instant(wall - (step == Step::forward ? reading.offsetBefore : reading.offsetAfter), time.msec(),
                   zone);
}

PickableRange pickableRange(const QTimeZone& zone) {
    const auto reading = [&zone](qint64 ms) {
        return zone.isValid() ? QDateTime::fromMSecsSinceEpoch(ms, zone)
                              : QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    };
    // Far from any clock change at either end: a minute of the clock is a minute of time.
    const QDateTime first = reading(StorableDates::firstMilliseconds);
    const qint64 intoMinute = first.time().second() * 1000 + first.time().msec();
    const QDateTime last = reading(StorableDates::lastMilliseconds);
    return {intoMinute == 0 ? first : first.addMSecs(60'000 - intoMinute),
            last.addMSecs(-(last.time().second() * 1000 + last.time().msec()))};
}

QDateTime startOfDay(const QDate& day, const QTimeZone& zone) {
    if (!day.isValid())
        return {};
    if (!zone.isValid())
        return localFallback(day, QTime(0, 0));
    return instant(startSeconds(day, zone, Repeated::earlier), 0, zone);
}

QDateTime startOfMonth(const QDate& day, const QTimeZone& zone) {
    if (!day.isValid())
        return {};
    return startOfDay(QDate(day.year(), day.month(), 1), zone);
}

QDateTime startOfYear(int year, const QTimeZone& zone) {
    return startOfDay(QDate(year, 1, 1), zone);
}

QDate dateOf(const QDateTime& instant, const QTimeZone& zone) {
    if (!instant.isValid())
        return {};
    return zone.isValid() ? instant.toTimeZone(zone).date() : instant.toLocalTime().date();
}

QDate dateOfMilliseconds(qint64 milliseconds, const QTimeZone& zone) {
    return dateOf(QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC), zone);
}

DaySpan daySpan(const QDate& day, const QTimeZone& zone) {
    if (!day.isValid())
        return {};
    if (!zone.isValid()) {
        const qint64 start = startOfDay(day).toMSecsSinceEpoch();
        const qint64 end = startOfDay(day.addDays(1)).toMSecsSinceEpoch();
        return {start, std::max(start, end), start, std::max(start, end)};
    }
    const QDate next = day.addDays(1);
    DaySpan span;
    span.start = startSeconds(day, zone, Repeated::earlier) * 1000;
    span.sureStart = startSeconds(day, zone, Repeated::later) * 1000;
    span.sureEnd = startSeconds(next, zone, Repeated::earlier) * 1000;
    span.end = startSeconds(next, zone, Repeated::later) * 1000;
    if (span.sureEnd <= span.start) // skipped whole
        return {span.start, span.start, span.start, span.start};
    span.sureStart = std::min(span.sureStart, span.sureEnd);
    return span;
}

bool dayExists(const QDate& day, const QTimeZone& zone) {
    if (!day.isValid())
        return false;
    if (!zone.isValid())
        return startOfDay(day.addDays(1)) > startOfDay(day);
    return startSeconds(day.addDays(1), zone, Repeated::earlier) > startSeconds(day, zone, Repeated::earlier);
}

int yearBefore(int year) {
    return year == 1 ? -1 : year - 1;
}

int yearAfter(int year) {
    return year == -1 ? 1 : year + 1;
}

int utcYear(qint64 milliseconds) {
    // Days to a civil date, in eras of 400 years that start on 1 March.
    constexpr qint64 millisecondsPerDay = secondsPerDay * 1000;
    qint64 days = milliseconds / millisecondsPerDay;
    if (milliseconds % millisecondsPerDay < 0)
        --days;
    days += 719'468;
    const qint64 era = (days >= 0 ? days : days - 146'096) / 146'097;
    const qint64 dayOfEra = days - era * 146'097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const int astronomical = static_cast<int>(yearOfEra + era * 400 + (monthIndex >= 10 ? 1 : 0));
    return astronomical <= 0 ? astronomical - 1 : astronomical;
}

bool isOnMonthDay(qint64 milliseconds, int month, int day, const QTimeZone& zone) {
    const QDate date = dateOfMilliseconds(milliseconds, zone);
    return date.month() == month && date.day() == day;
}

std::vector<DaySpan> sameDayEachYear(int month, int day, int firstYear, int lastYear, const QTimeZone& zone) {
    std::vector<DaySpan> days;
    if (firstYear == 0)
        firstYear = 1;
    for (int year = firstYear; year <= lastYear && year != 0; year = yearAfter(year)) {
        const QDate date(year, month, day);
        if (!date.isValid())
            continue;
        const DaySpan span = daySpan(date, zone);
        if (span.end > span.start)
            days.push_back(span);
    }
    return days;
}

std::vector<DaySpan> sameDayEachYearBetween(int month, int day, qint64 earliest, qint64 latest,
                                            const QTimeZone& zone) {
    const QDate first = dateOfMilliseconds(earliest, zone);
    const QDate last = dateOfMilliseconds(latest, zone);
    if (!first.isValid() || !last.isValid())
        return {};
    return sameDayEachYear(month, day, first.year(), last.year(), zone);
}

QDate previousDay(const QDate& day, const QTimeZone& zone) {
    QDate earlier = day.addDays(-1);
    // A zone skips at most one day at a time (when it crosses the date line).
    if (earlier.isValid() && !dayExists(earlier, zone))
        earlier = earlier.addDays(-1);
    return earlier;
}

} // namespace LocalCalendar
