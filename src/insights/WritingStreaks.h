#pragma once

#include <QDate>
#include <QSet>

// Runs of consecutive writing days, shared by the library and the journal statistics.
struct WritingStreaks {
    qint64 current = 0; // the run that ends today, or yesterday when today has no entry
    qint64 longest = 0; // the longest run anywhere, future days included

    // `days` are the local calendar days that have at least one entry. Days after today take part
    // in the longest run only: the current run is only ever counted back from today or yesterday.
    static WritingStreaks of(const QSet<QDate>& days, const QDate& today);
};
