/*
 * Derives month grids, day and month keys and the selected entry's month from Qt date values,
 * keeping no state but one constant list of labels.
 */
#include "entrylist/calendar/CalendarMonthLayout.h"

namespace CalendarMonthLayout {

const QStringList& daysOfWeek() {
    // Built on the first call and then shared, so callers may hold on to the reference.
    static const QStringList labels{QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                                    QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                                    QStringLiteral("Sat")};
    return labels;
}

QList<std::optional<QDate>> monthGrid(const QDate& dayInMonth) {
    QList<std::optional<QDate>> cells;
    if (!dayInMonth.isValid())
        return cells;
    const QDate first = monthStart(dayInMonth);
    // Qt counts Monday 1 … Sunday 7; the grid's first column is Sunday.
    const int blanks = first.dayOfWeek() % 7;
    const int days = first.daysInMonth();
    // March 2024 starts on a Friday: 5 blanks and 31 days make 36 cells.
    cells.reserve(blanks + days);
    for (int i = 0; i < blanks; ++i)
        cells.append(std::nullopt);
    for (int i = 0; i < days; ++i)
        cells.append(first.addDays(i));
    return cells;
}

QString monthID(const QDate& date) {
    return QString::number(date.year()) + QLatin1Char('-') + QString::number(date.month());
}

QDate dayKey(const QDateTime& moment) {
    return moment.toLocalTime().date();
}

QDate monthStart(const QDate& date) {
    // An invalid date reports month 0, so the result is invalid as well.
    return QDate(date.year(), date.month(), 1);
}

std::optional<QString> selectedMonthID(const EntryListRows& rows, const std::optional<QUuid>& selected) {
    if (!selected)
        return std::nullopt;
    for (const EntryListDTORef& row : rows) {
        // Null rows are skipped, and the first match ends the scan.
        if (row && row->uuid == *selected)
            return monthID(dayKey(row->creationDate));
    }
    return std::nullopt;
}

} // namespace CalendarMonthLayout
