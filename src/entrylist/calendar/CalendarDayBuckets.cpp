#include "entrylist/calendar/CalendarDayBuckets.h"

#include "entrylist/calendar/CalendarMonthLayout.h"
#include "platform/LocalDays.h"

#include <algorithm>

QList<QDate> CalendarDayBuckets::daysOf(const EntryListRows& rows, LocalDays& localDays) {
    QList<QDate> days;
    days.reserve(rows.size());
    for (const EntryListDTORef& row : rows)
        days.append(row ? localDays.dateOf(row->creationDate) : QDate());
    return days;
}

std::optional<QList<QDate>> CalendarDayBuckets::followDays(const EntryListRows& before,
                                                           const QList<QDate>& beforeDays,
                                                           const EntryListRows& rows, LocalDays& localDays,
                                                           qsizetype limit, qsizetype newSetLimit) {
    if (beforeDays.size() != before.size())
        return std::nullopt;
    qsizetype kept = 0;
    QList<QDate> days;
    days.reserve(rows.size());
    qsizetype lookedUp = 0;
    qsizetype i = 0;
    for (qsizetype j = 0; j < rows.size();) {
        const EntryListDTORef& row = rows.at(j);
        if (i < before.size() && before.at(i) == row) {
            days.append(beforeDays.at(i));
            ++kept;
            ++i;
            ++j;
            continue;
        }
        // Newest first: a row of `before` not newer than this one would have come first were it
        // still there. Were it further on after all, its day is looked up there.
        if (i < before.size() && (!before.at(i) || (row && before.at(i)->creationDate.toMSecsSinceEpoch() >=
                                                               row->creationDate.toMSecsSinceEpoch()))) {
            ++i;
            continue;
        }
        if (++lookedUp > limit || (kept == 0 && lookedUp > newSetLimit && i == before.size()))
            return std::nullopt;
        days.append(row ? localDays.dateOf(row->creationDate) : QDate());
        ++j;
    }
    if (kept == 0 && lookedUp > newSetLimit)
        return std::nullopt;
    return days;
}

CalendarDayBuckets CalendarDayBuckets::bucketEntriesByDay(const EntryListRows& rows, const QDate& today) {
    LocalDays localDays;
    return ofDays(rows, daysOf(rows, localDays), today);
}

CalendarDayBuckets CalendarDayBuckets::ofDays(const EntryListRows& rows, const QList<QDate>& days,
                                              const QDate& today) {
    CalendarDayBuckets buckets;
    if (rows.isEmpty() || days.size() != rows.size()) {
        buckets.monthsToDisplay.append(CalendarMonthLayout::monthStart(today));
        return buckets;
    }
    // Rows come newest first, so one day's rows follow each other: each run of rows of one day
    // becomes one bucket, copied at once, and the buckets come out latest first already.
    for (qsizetype start = 0; start < rows.size();) {
        const QDate day = days.at(start);
        qsizetype end = start + 1;
        while (end < rows.size() && days.at(end) == day)
            ++end;
        if (day.isValid())
            buckets.dtosByDay.append({day, EntryListRows(rows.begin() + start, rows.begin() + end)});
        start = end;
    }
    // Rows in another order: bring the days in order (a stable sort keeps each day's runs in the
    // order given) and join the runs of one day.
    auto later = [](const Day& a, const Day& b) { return a.day > b.day; };
    if (!std::is_sorted(buckets.dtosByDay.cbegin(), buckets.dtosByDay.cend(), later)) {
        std::stable_sort(buckets.dtosByDay.begin(), buckets.dtosByDay.end(), later);
        QList<Day> joined;
        for (Day& run : buckets.dtosByDay) {
            if (!joined.isEmpty() && joined.last().day == run.day)
                joined.last().rows.append(run.rows);
            else
                joined.append(std::move(run));
        }
        buckets.dtosByDay = std::move(joined);
    }
    for (const Day& day : std::as_const(buckets.dtosByDay)) {
        const QDate month = CalendarMonthLayout::monthStart(day.day);
        if (buckets.monthsToDisplay.isEmpty() || buckets.monthsToDisplay.last() != month)
            buckets.monthsToDisplay.append(month);
    }
    return buckets;
}

EntryListRows CalendarDayBuckets::rowsOn(const QDate& day) const {
    auto found = std::lower_bound(dtosByDay.cbegin(), dtosByDay.cend(), day,
                                  [](const Day& entry, const QDate& wanted) { return entry.day > wanted; });
    if (found == dtosByDay.cend() || found->day != day)
        return {};
    return found->rows;
}
