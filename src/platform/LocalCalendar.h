#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <optional>
#include <vector>

// Local days, months and years in the user's calendar (Gregorian, the system time zone), and
// local clock readings turned into instants, without the holes Qt leaves: a QDateTime built for
// a local time the clocks skip (a spring change, a midnight change in Asuncion or Cairo, a whole
// day dropped when a zone crossed the date line) is invalid, and one built for a time the clocks
// show twice is the later of the two. Every local midnight and every picked local date-time of
// the program is made here.
namespace LocalCalendar {

// Which instant to take when the clocks show a time twice (the autumn change).
enum class Repeated { earlier, later };

// The instant at which `day` shows `time` on the clock of `zone`. When the clocks skip that
// time, the first instant after the gap (02:30 in a gap from 02:00 to 03:00 gives 03:00 local,
// the gap's end, so that a picked time is never earlier than asked); when they show it twice,
// the earlier of the two unless `repeated` says otherwise. None when the day or time is invalid.
std::optional<QDateTime> dateBySettingTime(const QDate& day, const QTime& time,
                                           const QTimeZone& zone = QTimeZone::systemTimeZone(),
                                           Repeated repeated = Repeated::earlier);

// Which way a picked time was reached from the one shown before it.
enum class Step { forward, backward };

// A picked date and clock time as an instant: a time in a gap moves by the gap's length in the
// direction of the step that reached it, as a person turning a clock's hands would read it:
// forward past the gap (02:30 in a one-hour spring gap gives 03:30), or back before it (01:30;
// 30 December 2011 in Apia, a day the clocks skipped, gives 29 December at the same time). A
// repeated time gives its earlier occurrence; when `from` (the instant shown before the step) is
// given, the first occurrence in the step's direction from it, so a step never jumps the other
// way: Up on 01:30 EST, the second 01:30 of an autumn night, gives 01:31 EST, not the first 01:31
// an hour before. Invalid for an invalid day or time.
QDateTime fromLocal(const QDate& day, const QTime& time, const QTimeZone& zone = QTimeZone::systemTimeZone(),
                    Step step = Step::forward, const std::optional<QDateTime>& from = std::nullopt);

// The first and the last instant a pick of a local date and a clock minute can give that the
// program keeps (StorableDates: the years 0001 to 9999 in UTC), on whole minutes of `zone`'s
// clock: 31 December 9999 18:59 in New York, 1 January 0001 09:19 in Tokyo (whose clocks ran
// 9:18:59 ahead of UTC then).
struct PickableRange {
    QDateTime first;
    QDateTime last;
};
PickableRange pickableRange(const QTimeZone& zone = QTimeZone::systemTimeZone());

// The first instant of `day`: midnight, or the end of a gap that swallows midnight. A day the
// zone skipped whole starts where the next day starts, so it holds no instant. Invalid only for
// an invalid day.
QDateTime startOfDay(const QDate& day, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The first instant of the month that holds `day`, and of the year `year`.
QDateTime startOfMonth(const QDate& day, const QTimeZone& zone = QTimeZone::systemTimeZone());
QDateTime startOfYear(int year, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The local date of an instant in `zone`.
QDate dateOf(const QDateTime& instant, const QTimeZone& zone = QTimeZone::systemTimeZone());
QDate dateOfMilliseconds(qint64 milliseconds, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The instants of one local day, in milliseconds since 1970. Every instant whose local date is
// the day lies in [start, end); where a clock goes back over midnight (Asuncion, Cairo, Santiago
// in autumn), the first or last hour of that range also shows the day before or after, and only
// [sureStart, sureEnd) is the day's alone. For a day the zone skipped, every range is empty.
struct DaySpan {
    qint64 start = 0;
    qint64 end = 0;
    qint64 sureStart = 0;
    qint64 sureEnd = 0;
};
DaySpan daySpan(const QDate& day, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The year before and after `year` as QDate counts years: there is no year 0, so 1 BC (-1) and
// 1 AD (1) are neighbours.
int yearBefore(int year);
int yearAfter(int year);

// The UTC year of an instant (milliseconds since 1970), counted as QDate counts years (1 BC is -1):
// integer arithmetic, for a whole library's instants at once. A local day lies in the UTC year of
// its instants or in one beside it.
int utcYear(qint64 milliseconds);
// Whether the instant shows the month and day on the clock of `zone`, in any year.
bool isOnMonthDay(qint64 milliseconds, int month, int day,
                  const QTimeZone& zone = QTimeZone::systemTimeZone());

// Every local day with this month and day (in any year: "this day in history") from the year
// `firstYear` to `lastYear`, ascending: the instants to look for, one span a year. Years without
// the day (29 February of a common year) and days the zone skipped have none; years count as
// QDate counts them, 1 BC just before 1 AD. The one rule of which days "this day" means, for the
// list and for its count.
std::vector<DaySpan> sameDayEachYear(int month, int day, int firstYear, int lastYear,
                                     const QTimeZone& zone = QTimeZone::systemTimeZone());
// The same for the local years of two instants (milliseconds since 1970): every day with this
// month and day from the year `earliest` falls in to the year of `latest`.
std::vector<DaySpan> sameDayEachYearBetween(int month, int day, qint64 earliest, qint64 latest,
                                            const QTimeZone& zone = QTimeZone::systemTimeZone());

// Whether the zone's clocks show `day` at all (false for 31 December 1994 in Kiritimati and
// 30 December 2011 in Apia).
bool dayExists(const QDate& day, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The day before `day` that the zone's clocks show, so that a run of days is not cut by a day
// that never was; invalid when there is none.
QDate previousDay(const QDate& day, const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace LocalCalendar
