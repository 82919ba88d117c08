#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class Journal;
class JournalEntry;
class ModelContext;
class NavigationState;

// A new, empty entry on a day the user picked in the calendar, at the current time of day.
namespace CalendarNewEntry {

// Starts filling a new entry's place and weather; nothing waits for it.
using PlaceAndWeatherStarter = std::function<void(const std::shared_ptr<JournalEntry>&, ModelContext&)>;

// The day at the time of day `now` shows on the local clock. When the clocks skip that time on
// the day, the first instant after the gap; when they show it twice, the earlier one; should
// neither work, the day's first instant.
QDateTime creationDate(const QDate& day, const QDateTime& now);

// What createEntry made: the entry, or none and why the store refused it (in the user's words).
struct Created {
    std::shared_ptr<JournalEntry> entry;
    QString failure;
};

// Makes the entry (empty title and body, in `journal`, or in none), inserts and saves it,
// announces it so the entry list and the calendar show it at once, selects it, and starts the
// place and weather fill. An entry the store refuses is taken back (others' pending work stays)
// and nothing else happens.
Created createEntry(const QDate& day, ModelContext& context, const std::shared_ptr<Journal>& journal,
                    NavigationState* navState, const PlaceAndWeatherStarter& startPlaceAndWeather = {});

} // namespace CalendarNewEntry
