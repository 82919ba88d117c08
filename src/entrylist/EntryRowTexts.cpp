/*
 * Turns the fields of one entry row into the strings drawn for it, holding no state between calls.
 */
#include "entrylist/EntryRowTexts.h"

#include <QCoreApplication>
#include <QLocale>

namespace EntryRowTexts {

QString title(const EntryListDTO& row) {
    // A free function has no tr(), so the context is spelled out; the translation is looked up
    // under exactly this name.
    return row.title.isEmpty() ? QCoreApplication::translate("EntryListRowDTOView", "Untitled Entry")
                               : row.title;
}

QString locationWeatherLine(const EntryListDTO& row) {
    QStringList parts;
    if (row.locationName && !row.locationName->isEmpty())
        parts << *row.locationName;
    if (row.weatherSummary && !row.weatherSummary->isEmpty())
        parts << *row.weatherSummary;
    // With one part no comma appears, and with none the line is empty.
    return parts.join(QStringLiteral(", "));
}

QString tagLine(const EntryListDTO& row) {
    QStringList parts;
    parts.reserve(row.tagNames.size());
    for (const QString& name : row.tagNames)
        parts << QLatin1Char('#') + name;
    return parts.join(QLatin1Char(' '));
}

QString weekday(const QDateTime& date) {
    // The date is taken after the change to local time: 23:30 UTC on Monday is Tuesday two hours
    // ahead.
    const QDate local = date.toLocalTime().date();
    return QLocale().dayName(local.dayOfWeek(), QLocale::ShortFormat).toUpper();
}

QString day(const QDateTime& date) {
    return QLocale().toString(date.toLocalTime().date(), QStringLiteral("dd"));
}

} // namespace EntryRowTexts
