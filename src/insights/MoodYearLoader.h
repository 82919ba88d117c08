#pragma once

#include "insights/DayMoodDTO.h"

#include <QSet>

#include <memory>

class ModelContainer;

// One calendar year of moods across all journals, read on a context of its own.
struct MoodYear {
    int year = 0;
    // One record per day of `year` that has a live entry with a known mood.
    MoodMap moodMap;
    // The unbroken run of mood days that ends on 31 December of the year before, collected only
    // so that the current streak is not cut at 1 January. Empty unless the run matters: the
    // streak counted back from today runs through every day of the year down to 1 January (or
    // today is 1 January without a mood of its own).
    QSet<QDate> earlierRun;
    // The store could not be read; the map is empty.
    bool failed = false;
    // Why, in the user's words, to follow a colon (StoreError::reasonForUser).
    QString failure;
};

namespace MoodYearLoader {

// The years a mood review can show: the local years of the instants the program keeps (the
// years 1 to 9999 in UTC), which reach into 1 BC west of Greenwich (the afternoon of 31 December
// 1 BC in Los Angeles) and into 10000 east of it. Years count as QDate counts them: 1 BC is -1,
// there is no year 0. No year outside them is loaded or selected.
constexpr int firstYear = -1;
constexpr int lastYear = 10000;
inline bool isShownYear(int year) {
    return year >= firstYear && year <= lastYear && year != 0;
}

// The order used to pick one entry per day: epic 5, good 4, mid 3, bad 2, terrible 1.
int moodScore(Mood mood);

// Reads the live entries with a mood whose local creation day lies in `year` (through the
// entries' date index, so other years' rows are not read). Per day the highest score wins; on
// equal scores the entry read first stays. `today` decides whether the earlier run is read: a
// past year's load reads only its own rows unless the streak from today reaches back into it.
// Thread-safe: opens its own context. A failed read gives an empty, failed year and prints a
// diagnostic. A year that is not shown gives an empty year.
MoodYear load(const std::shared_ptr<ModelContainer>& container, int year, const QDate& today);

} // namespace MoodYearLoader
