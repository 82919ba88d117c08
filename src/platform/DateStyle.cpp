#include "platform/DateStyle.h"

#include <QRegularExpression>

namespace DateStyle {

QString complete(const QDate& date, const QLocale& locale) {
    return locale.toString(date, QLocale::LongFormat);
}

QString abbreviated(const QDate& date, const QLocale& locale) {
    // The long format without its weekday (and the separator that follows it), with the
    // month's short name.
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy']*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

QString monthAndYear(const QDate& date, const QLocale& locale) {
    return locale.standaloneMonthName(date.month(), QLocale::LongFormat) + QLatin1Char(' ') +
           QString::number(date.year());
}

QString shortenedTime(const QTime& time, const QLocale& locale) {
    // Some locales' short format still carries seconds ("HH:mm:ss" in the C locale).
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[.:]s+"));
    format.remove(seconds);
    return locale.toString(time, format);
}

} // namespace DateStyle
