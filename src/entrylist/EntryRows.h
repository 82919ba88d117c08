#pragma once

#include "navigation/EntryListDTO.h"
#include "navigation/MonthSectionDTO.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>
#include <QUuid>

#include <optional>

// The operations every user of entry rows applies to lists of them. Lists are kept newest first:
// by creationDate, later first, and of rows of an equal date the later stored record first, as
// the store's read of a journal gives them; a list patched as entries change is the list a read
// would give (an entry and its conflicted copy keep their places across a restart). Rows of no
// stored record (made in tests) keep the order they were given in.
//
// Pure functions over shared, immutable rows: safe on any thread.
namespace EntryRows {

// Whether `a` comes before `b` in a list kept newest first.
bool listedBefore(const EntryListDTO& a, const EntryListDTO& b);
// The rows in the list's order; rows neither of which comes before the other never swap.
EntryListRows sortNewestFirst(EntryListRows rows);
// The rows of two lists kept newest first, as one list kept newest first.
EntryListRows merged(const EntryListRows& rows, const EntryListRows& added);
// Where `row` goes in a list kept newest first: before the first row it comes before.
qsizetype placeOf(const EntryListRows& rows, const EntryListDTO& row);
// The position of the first row of this entry, or none.
std::optional<qsizetype> firstIndex(const EntryListRows& rows, const QUuid& uuid);
// The rows without every row of this entry; the others keep their order.
EntryListRows removeRows(const EntryListRows& rows, const QUuid& uuid);
// Rows that carry a thumbnail attachment, newest first.
EntryListRows mediaRows(const EntryListRows& rows);
// Whether the row's thumbnail is an animated image: its type is exactly "gif", or else its
// file name ends in ".gif" in any letter case.
bool isGIFAttachment(const EntryListDTO& row);

// The first instant of the month that holds `date` in `zone`; the start of 1970 (UTC) when that
// instant cannot be made.
QDateTime monthStart(const QDateTime& date, const QTimeZone& zone);
// monthStart of rows taken in turn, worked out once per month while they stay inside it: rows
// mostly come newest first, so consecutive rows share a month.
class MonthStarts {
public:
    explicit MonthStarts(QTimeZone zone) : m_zone(std::move(zone)) {}
    QDateTime of(const QDateTime& date);

private:
    QTimeZone m_zone;
    // The month last worked out, from its first instant to the next month's; none to begin with.
    qint64 m_start = 1;
    qint64 m_end = 0;
    QDateTime m_key;
    QDate m_month;
};
// One section per month that holds rows, latest month first; each section's rows newest first.
QList<MonthSectionDTO> groupByMonth(const EntryListRows& rows, const QTimeZone& zone);
// The rows of a list kept newest first that groupByMonth puts in the month that starts at
// `monthStart` (a start made by monthStart), in their order; found around the month's bounds
// without a walk over the other rows.
EntryListRows monthRows(const EntryListRows& rows, const QDateTime& monthStart, const QTimeZone& zone);

// Where a row dated `date` goes in a list kept newest first (binary search):
// before every row of the same date (`lowerBound`), or after all of them (`upperBound`).
qsizetype lowerBound(const EntryListRows& rows, const QDateTime& date);
qsizetype upperBound(const EntryListRows& rows, const QDateTime& date);
// The position of this very row object in a list kept newest first, found by its date; none
// when the list does not hold it.
std::optional<qsizetype> indexOfRow(const EntryListRows& rows, const EntryListDTORef& row);

} // namespace EntryRows
