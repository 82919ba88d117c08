#pragma once

#include "navigation/EntryListDTO.h"

#include <QDate>
#include <QList>

// The calendar's rows sorted into local days, and the months that hold any of them.
struct CalendarDayBuckets {
    struct Day {
        QDate day;
        EntryListRows rows; // in the order given (newest first, as the column hands them)
    };
    // Every day with rows, latest first: a flat map, filled front to back and searched by halves.
    QList<Day> dtosByDay;
    // The first day of each month with at least one row, latest first.
    QList<QDate> monthsToDisplay;

    // One pass over the rows (plus a sort when they do not come newest first); meant for a
    // worker thread (rows are immutable). No rows give no buckets and the current month alone,
    // as a calendar with nothing in it shows.
    static CalendarDayBuckets bucketEntriesByDay(const EntryListRows& rows, const QDate& today);

    // The day's rows; none for a day without entries.
    EntryListRows rowsOn(const QDate& day) const;
};
