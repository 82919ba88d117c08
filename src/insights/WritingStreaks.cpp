#include "insights/WritingStreaks.h"

#include "platform/LocalCalendar.h"

#include <algorithm>
#include <vector>

WritingStreaks WritingStreaks::of(const QSet<QDate>& days, const QDate& today) {
    WritingStreaks streaks;
    if (days.isEmpty())
        return streaks;

    // A day the zone's clocks never showed (a date-line crossing) does not break a run.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const auto dayBefore = [&](const QDate& day) {
        const QDate before = day.addDays(-1);
        if (before.isValid() && !days.contains(before) && !LocalCalendar::dayExists(before, zone))
            return before.addDays(-1);
        return before;
    };
    QDate check = days.contains(today) ? today : dayBefore(today);
    while (check.isValid() && days.contains(check)) {
        ++streaks.current;
        check = dayBefore(check);
    }

    std::vector<QDate> ordered(days.cbegin(), days.cend());
    std::sort(ordered.begin(), ordered.end());
    qint64 run = 0;
    QDate previous;
    for (const QDate& day : ordered) {
        const qint64 apart = previous.isValid() ? previous.daysTo(day) : 0;
        const bool next = apart == 1 || (apart == 2 && !LocalCalendar::dayExists(previous.addDays(1), zone));
        run = next ? run + 1 : 1;
        streaks.longest = std::max(streaks.longest, run);
        previous = day;
    }
    // The current run is one of the runs walked above; kept as a guard all the same.
    streaks.longest = std::max(streaks.longest, streaks.current);
    return streaks;
}
