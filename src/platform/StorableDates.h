#pragma once

#include <QDateTime>

#include <algorithm>

// The moments the program keeps: the years 0001 to 9999 in UTC. Every date text it writes (the
// sync payload, a backup) holds them in four year digits, and every reader of those texts (its
// own, a backup's restore, the companion app's) takes them back; a moment outside would be
// written in a form the same readers refuse, and one sync with it would fail whole.
namespace StorableDates {

inline constexpr qint64 firstMilliseconds = -62135596800000; // 0001-01-01T00:00:00Z
inline constexpr qint64 lastMilliseconds = 253402300799999;  // 9999-12-31T23:59:59.999Z

inline bool contains(qint64 millisecondsSince1970) {
    return millisecondsSince1970 >= firstMilliseconds && millisecondsSince1970 <= lastMilliseconds;
}

inline bool contains(const QDateTime& moment) {
    return moment.isValid() && contains(moment.toMSecsSinceEpoch());
}

// The moment, or the nearest end of the range when it lies beyond one (in the moment's own zone).
inline QDateTime clamped(const QDateTime& moment) {
    if (!moment.isValid() || contains(moment))
        return moment;
    QDateTime kept = moment;
    kept.setMSecsSinceEpoch(std::clamp(moment.toMSecsSinceEpoch(), firstMilliseconds, lastMilliseconds));
    return kept;
}

} // namespace StorableDates
