#pragma once

#include "navigation/EntryListDTO.h"

#include <QDateTime>

// One month of a journal's rows, as the entry table, the calendar and the month headers show
// them: `date` is the first instant of the month (in the time zone the rows were grouped in),
// `dtos` the month's rows, newest first. A list of sections never holds an empty one.
struct MonthSectionDTO {
    QDateTime date;
    EntryListRows dtos;

    friend bool operator==(const MonthSectionDTO& a, const MonthSectionDTO& b) {
        return a.date == b.date && EntryListRowsEquality::sameRows(a.dtos, b.dtos);
    }
};
