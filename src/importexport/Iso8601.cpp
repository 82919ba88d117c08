/*
 * Reads date text by pattern, then lets Qt's date and time types reject impossible values before
 * the offset moves the result to UTC; writing goes straight from UTC to text.
 */
#include "importexport/Iso8601.h"

#include "platform/StorableDates.h"

#include <QRegularExpression>

namespace Iso8601 {

std::optional<QDateTime> parseInternetDateTime(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:(Z)|([+-])(\d{2}):?(\d{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int milliseconds = 0;
    // Padding keeps the place value: "5" becomes "500", while "123456" is cut to "123", not
    // rounded.
    if (match.hasCaptured(7)) {
        // Only the first three digits count: the store keeps milliseconds.
        const QString fraction = (match.captured(7) + QStringLiteral("00")).left(3);
        milliseconds = fraction.toInt();
    }
    const QTime time(number(4), number(5), number(6), milliseconds);
    // The pattern checks digits only, so February 30 or second 60 gets this far.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (!match.hasCaptured(8)) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // "-05:30" gives -19800 seconds, so 08:00 there becomes 13:30 UTC.
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.capturedView(9) == u'-' ? -1 : 1);
    }
    const QDateTime moment = QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
    // An offset can carry a text that looks in range past either end of what is kept.
    if (!StorableDates::contains(moment))
        return std::nullopt;
    return moment;
}

QString formatInternetDateTime(const QDateTime& moment) {
    // The quoted Z is literal text, true only because toUTC() comes first.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

} // namespace Iso8601
