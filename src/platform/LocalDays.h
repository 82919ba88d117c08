#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <optional>

// The local days of many instants in one time zone, each found with a little arithmetic: the
// zone's offset from UTC is looked up once for each stretch between two of its clock changes and
// kept, not looked up for every instant.
//
// Qt's local-time conversion asks the C library, which, with TZ unset, reads the zone's file
// again at every call: about 5 µs an instant, so a sync's 20,000 new rows cost 100 ms before any
// of them is placed. Sorting them here costs well under a millisecond, so a view can follow such
// a change in the turn it is announced, as the list and the sidebar do.
//
// Gives the day QDateTime::toLocalTime() gives in the same zone. A reader keeps its stretch, so
// it belongs to one thread; it is cheap to make, one per pass.
class LocalDays {
public:
    // The system's zone, looked up at the first instant that needs it (rows in local time need
    // none, and a pass over them pays nothing for the zone).
    LocalDays() = default;
    explicit LocalDays(const QTimeZone& zone) : m_zone(zone) {}

    QDate dateOf(const QDateTime& instant);
    QDate dateOfMilliseconds(qint64 milliseconds);

private:
    // Finds the stretch that holds the instant; false when the zone cannot say (an invalid zone),
    // in which case the instant is converted on its own.
    bool findStretch(qint64 milliseconds);

    std::optional<QTimeZone> m_zone;
    // [m_from, m_to) in milliseconds since 1970, with one offset; empty until the first instant.
    qint64 m_from = 1;
    qint64 m_to = 0;
    qint64 m_offsetMs = 0;
};
