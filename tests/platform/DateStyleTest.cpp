#include "platform/DateStyle.h"

#include <gtest/gtest.h>

TEST(DateStyleTest, DatesFollowTheLocalesOwnPatterns) {
    struct Case {
        const char* locale;
        const char* monthAndDay;
        const char* monthAndYear;
        const char* abbreviated;
    };
    const Case cases[] = {
        {"en_US", "June 15", "June 2026", "Jun 15, 2026"},
        {"de_DE", "15. Juni", "Juni 2026", "15. Juni 2026"},
        {"fr_FR", "15 juin", "juin 2026", "15 juin 2026"},
        {"ja_JP", "6\u670815\u65e5", "2026\u5e746\u6708", "2026\u5e746\u670815\u65e5"},
    };
    const QDate day(2026, 6, 15);
    for (const Case& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(DateStyle::monthAndDay(day, locale).toStdString(), c.monthAndDay) << c.locale;
        EXPECT_EQ(DateStyle::monthAndYear(day, locale).toStdString(), c.monthAndYear) << c.locale;
        EXPECT_EQ(DateStyle::abbreviated(day, locale).toStdString(), c.abbreviated) << c.locale;
    }
    // Qt's C locale reads as US English.
    EXPECT_EQ(DateStyle::monthAndDay(day, QLocale::c()), QStringLiteral("June 15"));
}

// Every day is one of the proleptic Gregorian calendar, as QDate counts days, before 1582 too (ICU's
// own calendar turns Julian there, ten days off by 1500), and a year before 100 carries its era: 1 BC
// is not the year 1, and the year 1 beside a month is not the first of the month.
TEST(DateStyleTest, OneCalendarForEveryDayAndTheEraBeforeTheYear100) {
    const QLocale us(QStringLiteral("en_US"));
    struct Case {
        QDate date;
        const char* abbreviated;
        const char* monthAndYear;
        const char* monthAndDay;
    };
    const Case cases[] = {
        {{1500, 3, 1}, "Mar 1, 1500", "March 1500", "March 1"},
        {{1582, 10, 10}, "Oct 10, 1582", "October 1582", "October 10"}, // a day the Julian switch skipped
        {{1582, 10, 15}, "Oct 15, 1582", "October 1582", "October 15"},
        {{1, 1, 1}, "Jan 1, 1 AD", "January 1 AD", "January 1"},
        {{99, 12, 31}, "Dec 31, 99 AD", "December 99 AD", "December 31"},
        {{100, 1, 1}, "Jan 1, 100", "January 100", "January 1"},
        {{-1, 12, 31}, "Dec 31, 1 BC", "December 1 BC", "December 31"},
        {{-44, 3, 15}, "Mar 15, 44 BC", "March 44 BC", "March 15"},
    };
    for (const Case& c : cases) {
        const std::string label = c.date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(DateStyle::abbreviated(c.date, us).toStdString(), c.abbreviated) << label;
        EXPECT_EQ(DateStyle::monthAndYear(c.date, us).toStdString(), c.monthAndYear) << label;
        EXPECT_EQ(DateStyle::monthAndDay(c.date, us).toStdString(), c.monthAndDay) << label;
    }
    // The weekday is the proleptic one too: 1 March 1500 was a Thursday counted that way.
    EXPECT_EQ(QDate(1500, 3, 1).dayOfWeek(), 4);
    EXPECT_EQ(DateStyle::complete(QDate(1500, 3, 1), us), QStringLiteral("Thursday, March 1, 1500"));
    EXPECT_EQ(DateStyle::complete(QDate(-1, 12, 31), us), QStringLiteral("Sunday, December 31, 1 BC"));
    EXPECT_EQ(DateStyle::complete(QDate(1, 1, 1), us), QStringLiteral("Monday, January 1, 1 AD"));
    // The numeric date writes the whole year: two digits would make 1500 the year 2000.
    EXPECT_EQ(DateStyle::numeric(QDate(2024, 5, 3), us), QStringLiteral("5/3/2024"));
    EXPECT_EQ(DateStyle::numeric(QDate(1500, 3, 1), us), QStringLiteral("3/1/1500"));
    EXPECT_EQ(DateStyle::numeric(QDate(9999, 12, 31), us), QStringLiteral("12/31/9999"));
    EXPECT_EQ(DateStyle::numeric(QDate(-1, 12, 31), us), QStringLiteral("12/31/1 BC"));
    EXPECT_EQ(DateStyle::abbreviatedMonthAndYear(QDate(1, 1, 1), us), QStringLiteral("Jan 1 AD"));
    // The journal page's fixed pattern: full month, two-digit day, four-digit year.
    EXPECT_EQ(DateStyle::monthDayAndYear(QDate(2024, 3, 5), us), QStringLiteral("March 05 2024"));
    EXPECT_EQ(DateStyle::monthDayAndYear(QDate(1500, 3, 1), us), QStringLiteral("March 01 1500"));
    EXPECT_EQ(DateStyle::monthDayAndYear(QDate(-1, 12, 31), us), QStringLiteral("December 31 1 BC"));
    EXPECT_EQ(DateStyle::monthDayAndYear(QDate(2024, 3, 5), QLocale(QStringLiteral("de_DE"))),
              QStringLiteral("M\u00e4rz 05 2024"));
    EXPECT_EQ(DateStyle::abbreviatedMonthAndYear(QDate(-1, 12, 31), us), QStringLiteral("Dec 1 BC"));
    EXPECT_EQ(DateStyle::year(2024, us), QStringLiteral("2024"));
    EXPECT_EQ(DateStyle::year(1, us), QStringLiteral("1 AD"));
    EXPECT_EQ(DateStyle::year(100, us), QStringLiteral("100"));
    EXPECT_EQ(DateStyle::year(-1, us), QStringLiteral("1 BC"));
    EXPECT_EQ(DateStyle::monthAndYear(QDate(-1, 12, 31), QLocale(QStringLiteral("de_DE"))),
              QStringLiteral("Dezember 1 v. Chr."));
}
