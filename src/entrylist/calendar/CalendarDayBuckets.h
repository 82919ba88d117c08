#pragma once

#include "entrylist/EntryListDTO.h"

#include <QDate>
#include <QHash>
#include <QList>

// The calendar's rows sorted into local days, and the months that hold any of them.
struct CalendarDayBuckets {
    // Local day → that day's rows, in the order given (newest first, as the column hands them).
    QHash<QDate, EntryListRows> dtosByDay;
    // The first day of each month with at least one row, latest first.
    QList<QDate> monthsToDisplay;

    // One pass over the rows; meant for a worker thread (rows are immutable). No rows give no
    // buckets and the current month alone, as a calendar with nothing in it shows.
    static CalendarDayBuckets bucketEntriesByDay(const EntryListRows& rows, const QDate& today);

    EntryListRows rowsOn(const QDate& day) const { return dtosByDay.value(day); }
};
