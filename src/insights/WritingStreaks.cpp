#include "insights/WritingStreaks.h"

#include <algorithm>
#include <vector>

WritingStreaks WritingStreaks::of(const QSet<QDate>& days, const QDate& today) {
    WritingStreaks streaks;
    if (days.isEmpty())
        return streaks;

    QDate check = days.contains(today) ? today : today.addDays(-1);
    while (check.isValid() && days.contains(check)) {
        ++streaks.current;
        check = check.addDays(-1);
    }

    std::vector<QDate> ordered(days.cbegin(), days.cend());
    std::sort(ordered.begin(), ordered.end());
    qint64 run = 0;
    QDate previous;
    for (const QDate& day : ordered) {
        run = previous.isValid() && previous.daysTo(day) == 1 ? run + 1 : 1;
        streaks.longest = std::max(streaks.longest, run);
        previous = day;
    }
    // The current run is one of the runs walked above; kept as a guard all the same.
    streaks.longest = std::max(streaks.longest, streaks.current);
    return streaks;
}
