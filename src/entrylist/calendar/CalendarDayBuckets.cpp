#include "entrylist/calendar/CalendarDayBuckets.h"

#include "entrylist/calendar/CalendarMonthLayout.h"

#include <QSet>

#include <algorithm>

CalendarDayBuckets CalendarDayBuckets::bucketEntriesByDay(const EntryListRows& rows, const QDate& today) {
    CalendarDayBuckets buckets;
    if (rows.isEmpty()) {
        buckets.monthsToDisplay.append(CalendarMonthLayout::monthStart(today));
        return buckets;
    }
    QSet<QDate> months;
    for (const EntryListDTORef& row : rows) {
        if (!row)
            continue;
        const QDate day = CalendarMonthLayout::dayKey(row->creationDate);
        if (!day.isValid())
            continue;
        buckets.dtosByDay[day].append(row);
        months.insert(CalendarMonthLayout::monthStart(day));
    }
    buckets.monthsToDisplay = QList<QDate>(months.cbegin(), months.cend());
    std::sort(buckets.monthsToDisplay.begin(), buckets.monthsToDisplay.end(), std::greater<>());
    return buckets;
}
