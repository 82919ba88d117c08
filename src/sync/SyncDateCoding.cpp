#include "sync/SyncDateCoding.h"

#include "platform/StorableDates.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <cstdio>

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian), valid far beyond any stored date.
void civilFromDays(qint64 days, qint64& year, int& month, int& day) {
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

struct Cursor {
    const QString& text;
    qsizetype pos = 0;

    bool atEnd() const { return pos == text.size(); }
    bool literal(char c) {
        if (pos < text.size() && text.at(pos) == QLatin1Char(c)) {
            ++pos;
            return true;
        }
        return false;
    }
    // Exactly `count` ASCII digits.
    bool digits(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (pos >= text.size())
                return false;
            const char16_t c = text.at(pos).unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
            ++pos;
        }
        return true;
    }
};

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int millisecond = 0;
    bool hasFraction = false;
    enum class Zone { none, utc, offset } zone = Zone::none;
    int offsetSeconds = 0;
};

// Reads "yyyy-MM-ddTHH:mm:ss", an optional fraction and an optional zone; the caller decides
// which combinations a form accepts.
std::optional<Fields> scan(const QString& text) {
    Cursor c{text};
    Fields f;
    if (!c.digits(4, f.year) || !c.literal('-') || !c.digits(2, f.month) || !c.literal('-') ||
        !c.digits(2, f.day) || !c.literal('T') || !c.digits(2, f.hour) || !c.literal(':') ||
        !c.digits(2, f.minute) || !c.literal(':') || !c.digits(2, f.second))
        return std::nullopt;
    if (c.literal('.')) {
        int digitCount = 0;
        int scale = 100;
        while (!c.atEnd()) {
            const char16_t ch = text.at(c.pos).unicode();
            if (ch < u'0' || ch > u'9')
                break;
            if (scale > 0) {
                f.millisecond += (ch - u'0') * scale;
                scale /= 10;
            }
            ++digitCount;
            ++c.pos;
        }
        if (digitCount == 0)
            return std::nullopt;
        f.hasFraction = true;
    }
    if (c.literal('Z')) {
        f.zone = Fields::Zone::utc;
    } else if (!c.atEnd() && (text.at(c.pos) == QLatin1Char('+') || text.at(c.pos) == QLatin1Char('-'))) {
        const int sign = text.at(c.pos) == QLatin1Char('-') ? -1 : 1;
        ++c.pos;
        int hours = 0;
        int minutes = 0;
        if (!c.digits(2, hours) || !c.literal(':') || !c.digits(2, minutes) || hours > 23 || minutes > 59)
            return std::nullopt;
        f.zone = Fields::Zone::offset;
        f.offsetSeconds = sign * (hours * 3600 + minutes * 60);
    }
    if (!c.atEnd())
        return std::nullopt;
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > QDate(f.year, f.month, 1).daysInMonth() ||
        f.hour > 23 || f.minute > 59 || f.second > 59)
        return std::nullopt;
    return f;
}

std::optional<QDateTime> build(const Fields& f) {
    const QDate date(f.year, f.month, f.day);
    const QTime time(f.hour, f.minute, f.second, f.millisecond);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    qint64 ms = 0;
    if (f.zone == Fields::Zone::none) {
        const QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        ms = local.toMSecsSinceEpoch();
    } else {
        ms = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64(f.offsetSeconds) * 1000;
    }
    // Only what the writer can put in four year digits: a zone offset can carry a text that looks
    // in range ("9999-12-31T23:59:59-23:59") past either end.
    if (!StorableDates::contains(ms))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

namespace SyncDateCoding {

void appendFormatted(QByteArray& out, qint64 ms) {
    const qint64 totalSeconds = floorDiv(ms, 1000);
    const qint64 days = floorDiv(totalSeconds, 86400);
    const qint64 secondOfDay = totalSeconds - days * 86400;
    qint64 year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    const int hour = static_cast<int>(secondOfDay / 3600);
    const int minute = static_cast<int>(secondOfDay / 60 % 60);
    const int second = static_cast<int>(secondOfDay % 60);
    if (year < 0 || year > 9999) {
        // Beyond what four digits hold; no reader takes it back, but the writer must not fail.
        char buffer[48];
        const int length = std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                                         static_cast<long long>(year), month, day, hour, minute, second);
        out.append(buffer, length);
        return;
    }
    // Written by hand: a payload formats three or four dates per entry.
    const auto two = [](char* at, int value) {
        at[0] = char('0' + value / 10);
        at[1] = char('0' + value % 10);
    };
    char text[19];
    two(text, static_cast<int>(year / 100));
    two(text + 2, static_cast<int>(year % 100));
    text[4] = '-';
    two(text + 5, month);
    text[7] = '-';
    two(text + 8, day);
    text[10] = 'T';
    two(text + 11, hour);
    text[13] = ':';
    two(text + 14, minute);
    text[16] = ':';
    two(text + 17, second);
    out.append(text, sizeof text);
    out += 'Z';
}

QByteArray format(const QDateTime& date) {
    QByteArray out;
    appendFormatted(out, date.toMSecsSinceEpoch());
    return out;
}

std::optional<QDateTime> parse(const QString& text) {
    // Each combination of fraction and zone is read by exactly one of the five forms (1 and 2
    // read the same texts the same way), so one scan decides; a text no form reads has none.
    const auto fields = scan(text);
    if (!fields)
        return std::nullopt;
    return build(*fields);
}

} // namespace SyncDateCoding
