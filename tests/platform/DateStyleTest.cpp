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
