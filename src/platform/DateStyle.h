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
// year before 1 is written with its era ("December 1 BC"), every other year without.
namespace DateStyle {

// Weekday, month name, day and year: "Tuesday, March 5, 2024".
QString complete(const QDate& date, const QLocale& locale = QLocale());
// Abbreviated month name, day and year: "Mar 5, 2024".
QString abbreviated(const QDate& date, const QLocale& locale = QLocale());
// The month's full name and the year: "March 2024".
QString monthAndYear(const QDate& date, const QLocale& locale = QLocale());
// The locale's short numeric date: "5/3/24".
QString numeric(const QDate& date, const QLocale& locale = QLocale());
// The abbreviated month name and the year: "Mar 2024".
QString abbreviatedMonthAndYear(const QDate& date, const QLocale& locale = QLocale());
// A year as a number, with its era before 1: "2024", "1 BC".
QString year(int year, const QLocale& locale = QLocale());
// The month's full name and the day: "March 5", "5. März".
QString monthAndDay(const QDate& date, const QLocale& locale = QLocale());
// Hours and minutes: "9:41 AM".
QString shortenedTime(const QTime& time, const QLocale& locale = QLocale());

} // namespace DateStyle
