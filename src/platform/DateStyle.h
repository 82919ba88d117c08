#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// The platform's named date and time styles, in the user's locale. Qt has long and short
// formats only; the others are the locale's own patterns for a set of fields, from ICU, so that
// the order of day, month and year and the words between them stay the locale's ("15. Juni" in
// German, "June 15" in English).
//
// Every day is one of the proleptic Gregorian calendar, as QDate counts them, before 1582 too; a
// year before 100 is written with its era ("December 1 BC", "January 1 AD"), every later year
// without. Every date and year the program writes for a reader goes through these.
namespace DateStyle {

// Whether a year is written with its era: before 1, so that 1 BC does not read as the year 1, and
// up to 99, where a year of one or two digits beside a month reads as a day ("January 1") or as a
// year of this century ("5/3/24").
bool writesEra(int year);

// Weekday, month name, day and year: "Tuesday, March 5, 2024".
QString complete(const QDate& date, const QLocale& locale = QLocale());
// Abbreviated month name, day and year: "Mar 5, 2024".
QString abbreviated(const QDate& date, const QLocale& locale = QLocale());
// The month's full name and the year: "March 2024".
QString monthAndYear(const QDate& date, const QLocale& locale = QLocale());
// The locale's short numeric date, with the whole year: "5/3/2024".
QString numeric(const QDate& date, const QLocale& locale = QLocale());
// The abbreviated month name and the year: "Mar 2024".
QString abbreviatedMonthAndYear(const QDate& date, const QLocale& locale = QLocale());
// The full month name, the day in two digits and the year in four, in this order whatever the
// locale: "March 05 2024" (the journal page's date range).
QString monthDayAndYear(const QDate& date, const QLocale& locale = QLocale());
// A year as a number, with its era before 100: "2024", "1 BC", "1 AD".
QString year(int year, const QLocale& locale = QLocale());
// The month's full name and the day: "March 5", "5. März".
QString monthAndDay(const QDate& date, const QLocale& locale = QLocale());
// Hours and minutes: "9:41 AM".
QString shortenedTime(const QTime& time, const QLocale& locale = QLocale());

} // namespace DateStyle
