#include "platform/DateStyle.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <mutex>

namespace {

// The locale as ICU names it, always in the Gregorian calendar the program's dates use. Qt's C
// locale reads as US English.
QByteArray icuLocaleName(const QLocale& locale) {
    const QString name = locale.language() == QLocale::C ? QStringLiteral("en_US") : locale.name();
    return name.toUtf8() + "@calendar=gregorian";
}

// The locale's own pattern of a skeleton ("MMMMd": a full month name and a day, in the order and
// with the words the locale writes them); empty when ICU has none. Making a pattern generator
// reads much of the locale's data (milliseconds), so one is made per locale for the whole
// process, whichever thread asks first, and each pattern is worked out once.
icu::UnicodeString patternFor(const QByteArray& localeName, const char* skeleton) {
    static std::mutex mutex;
    static QHash<QByteArray, std::shared_ptr<icu::DateTimePatternGenerator>> generators;
    static QHash<QByteArray, icu::UnicodeString> patterns;
    const std::lock_guard lock(mutex);
    const QByteArray key = localeName + '|' + skeleton;
    if (auto found = patterns.constFind(key); found != patterns.cend())
        return *found;
    std::shared_ptr<icu::DateTimePatternGenerator>& generator = generators[localeName];
    UErrorCode status = U_ZERO_ERROR;
    if (!generator) {
        generator.reset(
            icu::DateTimePatternGenerator::createInstance(icu::Locale(localeName.constData()), status));
        if (U_FAILURE(status))
            generator.reset();
    }
    icu::UnicodeString pattern;
    if (generator) {
        status = U_ZERO_ERROR;
        pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        if (U_FAILURE(status))
            pattern.remove();
    }
    patterns.insert(key, pattern);
    return pattern;
}

// A formatter for the locale's pattern of a skeleton, or for a fixed pattern, made once per thread,
// locale and pattern (a formatter is not shared between threads).
icu::SimpleDateFormat* formatter(const QLocale& locale, const char* skeletonOrPattern, bool fixedPattern) {
    thread_local QHash<QByteArray, std::shared_ptr<icu::SimpleDateFormat>> made;
    const QByteArray localeName = icuLocaleName(locale);
    const QByteArray key = localeName + (fixedPattern ? "|=" : "|") + skeletonOrPattern;
    if (auto found = made.constFind(key); found != made.cend())
        return found->get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(localeName.constData());
    const icu::UnicodeString pattern =
        fixedPattern ? icu::UnicodeString(skeletonOrPattern) : patternFor(localeName, skeletonOrPattern);
    std::shared_ptr<icu::SimpleDateFormat> format;
    if (!pattern.isEmpty()) {
        format = std::make_shared<icu::SimpleDateFormat>(pattern, icuLocale, status);
        // ICU's Gregorian calendar is Julian before 15 October 1582; the program counts every
        // day in the proleptic Gregorian calendar (as QDate does), so one entry would read
        // "Feb 20, 1500" here and 1 March 1500 everywhere else. Without a change date the
        // calendar is Gregorian throughout.
        auto* calendar = new icu::GregorianCalendar(icu::TimeZone::createTimeZone("UTC"), icuLocale, status);
        calendar->setGregorianChange(U_DATE_MIN, status);
        if (U_FAILURE(status)) {
            delete calendar;
            format.reset();
        } else {
            format->adoptCalendar(calendar);
        }
    }
    made.insert(key, format);
    return format.get();
}

// The era-less form is the locale's usual form of a year from 100 on; an earlier year takes the
// form with its era (see DateStyle::writesEra).
const char* withEra(const QDate& date, const char* plain, const char* withEra) {
    return date.isValid() && DateStyle::writesEra(date.year()) ? withEra : plain;
}

// The date in the locale's pattern of `skeleton` (or in the fixed `pattern`), or in Qt's
// `fallback` format when ICU has none.
QString written(const QDate& date, const QLocale& locale, const char* skeletonOrPattern, bool fixedPattern,
                const QString& fallback) {
    icu::SimpleDateFormat* format =
        date.isValid() ? formatter(locale, skeletonOrPattern, fixedPattern) : nullptr;
    if (!format)
        return locale.toString(date, fallback);
    // Noon UTC of the day, read in UTC: the day itself in every zone.
    const UDate at = UDate(QDateTime(date, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    icu::UnicodeString text;
    format->format(at, text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString fromSkeleton(const QDate& date, const QLocale& locale, const char* plain, const char* eraSkeleton,
                     const QString& fallback) {
    return written(date, locale, withEra(date, plain, eraSkeleton), false, fallback);
}

} // namespace

namespace DateStyle {

bool writesEra(int year) {
    return year < 100;
}

QString complete(const QDate& date, const QLocale& locale) {
    return fromSkeleton(date, locale, "yMMMMEEEEd", "GyMMMMEEEEd", QStringLiteral("dddd, MMMM d, yyyy"));
}

QString abbreviated(const QDate& date, const QLocale& locale) {
    return fromSkeleton(date, locale, "yMMMd", "GyMMMd", QStringLiteral("MMM d, yyyy"));
}

QString monthAndYear(const QDate& date, const QLocale& locale) {
    return fromSkeleton(date, locale, "yMMMM", "GyMMMM", QStringLiteral("MMMM yyyy"));
}

QString numeric(const QDate& date, const QLocale& locale) {
    return fromSkeleton(date, locale, "yMd", "GyMd", QStringLiteral("M/d/yyyy"));
}

QString abbreviatedMonthAndYear(const QDate& date, const QLocale& locale) {
    return fromSkeleton(date, locale, "yMMM", "GyMMM", QStringLiteral("MMM yyyy"));
}

QString monthDayAndYear(const QDate& date, const QLocale& locale) {
    return written(date, locale, withEra(date, "MMMM dd yyyy", "MMMM dd y G"), true,
                   QStringLiteral("MMMM dd yyyy"));
}

QString year(int year, const QLocale& locale) {
    // Through the locale like every other date, so a list of years keeps to one digit system
    // ("٢٠٢٦" beside "١ ق.م" in Arabic).
    const QDate first(year, 1, 1);
    if (first.isValid())
        return fromSkeleton(first, locale, "y", "Gy", QStringLiteral("yyyy"));
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(year);
}

QString monthAndDay(const QDate& date, const QLocale& locale) {
    return written(date, locale, "MMMMd", false, QStringLiteral("MMMM d"));
}

QString shortenedTime(const QTime& time, const QLocale& locale) {
    // Some locales' short format still carries seconds ("HH:mm:ss" in the C locale).
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[.:]s+"));
    format.remove(seconds);
    return locale.toString(time, format);
}

} // namespace DateStyle
