/*
 * Pins down which date texts the parser accepts and what the formatter writes, comparing results
 * as milliseconds since the epoch so that only the instant counts, not the zone it is held in. The
 * last test joins the two by parsing the formatter's own output.
 */
#include "importexport/Iso8601.h"

#include <gtest/gtest.h>

TEST(Iso8601Test, ReadsBothInternetFormsAndNothingElse) {
    const QDateTime instant(QDate(2024, 3, 1), QTime(8, 15, 30, 250), Qt::UTC);
    const QDateTime whole(QDate(2024, 3, 1), QTime(8, 15, 30), Qt::UTC);
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    // Offsets are subtracted to reach UTC, so 09:15:30.250+01:00 is 08:15:30.250Z. The year limit
    // applies after that step: 00:30 at +01:00 on the first day of year 1 falls before it, and
    // 23:00 at -02:00 on the last day of 9999 falls after it.
    const Case cases[] = {
        {"2024-03-01T08:15:30.250Z", instant},
        {"2024-03-01T08:15:30.25Z", instant},
        {"2024-03-01T08:15:30.250999Z", instant}, // beyond milliseconds is dropped
        {"2024-03-01T08:15:30Z", whole},
        {"2024-03-01T09:15:30.250+01:00", instant},
        {"2024-03-01T03:15:30-0500", whole},
        {"2024-03-01", std::nullopt},
        {"2024-03-01T08:15:30", std::nullopt}, // no zone
        {"2024-03-01T08:15Z", std::nullopt},
        {"2024-02-30T08:15:30Z", std::nullopt},
        {"2024-03-01T24:00:00Z", std::nullopt},
        {"2024-03-01 08:15:30Z", std::nullopt},
        {"", std::nullopt},
        {" 2024-03-01T08:15:30Z", std::nullopt},
        // Only the years 0001 to 9999 in UTC, whatever the offset makes of the text.
        {"0001-01-01T00:00:00Z", QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)},
        {"0001-01-01T00:30:00+01:00", std::nullopt},
        {"9999-12-31T23:59:59.999Z", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)},
        {"9999-12-31T23:00:00-02:00", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = Iso8601::parseInternetDateTime(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        // EXPECT_EQ does not stop the test, so this guard keeps a mismatch from dereferencing an
        // empty optional.
        if (parsed && c.expected) {
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch()) << c.text;
        }
    }
}

TEST(Iso8601Test, WritesUtcWithMillisecondsAndReadsItBack) {
    // The offset is 3600 seconds, so 09:15 becomes 08:15 in UTC; 5 milliseconds checks the padding
    // to 005.
    const QDateTime local(QDate(2024, 3, 1), QTime(9, 15, 30, 5), Qt::OffsetFromUTC, 3600);
    const QString text = Iso8601::formatInternetDateTime(local);
    EXPECT_EQ(text, "2024-03-01T08:15:30.005Z");
    EXPECT_EQ(Iso8601::parseInternetDateTime(text)->toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
}
