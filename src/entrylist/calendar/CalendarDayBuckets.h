#pragma once

#include "navigation/EntryListDTO.h"

#include <QDate>
#include <QList>

#include <optional>

class LocalDays;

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
    // The same from the rows' local days, given in the order of the rows (daysOf, followDays).
    static CalendarDayBuckets ofDays(const EntryListRows& rows, const QList<QDate>& days, const QDate& today);

    // The local day of each row, in the order of the rows (an invalid date for a null row).
    static QList<QDate> daysOf(const EntryListRows& rows, LocalDays& localDays);
    // The same for `rows` from the days of `before` (`beforeDays`, as daysOf gave them in the
    // same zone): a row of both lists keeps its day and only the others are looked up, in one
    // walk of both lists (newest first, as the column hands them; another order only costs more
    // look-ups). None once more than `limit` rows need a look-up, or more than `newSetLimit` when
    // no row of `before` stays: rows that keep none of the rows sorted (another journal, the first
    // rows of a calendar) are a new set, not a change of them, and are sorted on a worker.
    static std::optional<QList<QDate>> followDays(const EntryListRows& before, const QList<QDate>& beforeDays,
                                                  const EntryListRows& rows, LocalDays& localDays,
                                                  qsizetype limit, qsizetype newSetLimit);

    // The day's rows; none for a day without entries.
    EntryListRows rowsOn(const QDate& day) const;
};
