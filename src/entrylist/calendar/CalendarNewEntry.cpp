#include "entrylist/calendar/CalendarNewEntry.h"

#include "navigation/NavigationState.h"
#include "platform/Clock.h"
#include "platform/LocalCalendar.h"
#include "platform/StorableDates.h"
#include "store/EntryChanges.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

namespace CalendarNewEntry {

QDateTime creationDate(const QDate& day, const QDateTime& now) {
    const QTime clock = now.toLocalTime().time();
    const QTime timeOfDay =
        clock.isValid() ? QTime(clock.hour(), clock.minute(), clock.second()) : QTime(12, 0);
    // On the first or last day the program keeps, the time of day may reach beyond the years 0001
    // to 9999 in UTC: the entry then takes the nearest moment it can keep, still on that day.
    if (const auto placed = LocalCalendar::dateBySettingTime(day, timeOfDay))
        return StorableDates::clamped(placed->toLocalTime());
    return StorableDates::clamped(LocalCalendar::startOfDay(day).toLocalTime());
}

Created createEntry(const QDate& day, ModelContext& context, const std::shared_ptr<Journal>& journal,
                    NavigationState* navState, const PlaceAndWeatherStarter& startPlaceAndWeather) {
    auto entry =
        JournalEntry::make(QString(), QString(), creationDate(day, Clock::now()), std::nullopt, journal);
    // Stored and announced through the entry's door; one the store refuses is taken back, so no
    // later save stores an entry the user was never shown. The entry list adds the row at once,
    // instead of waiting for the place and weather fill.
    const EntryChanges::Outcome outcome = EntryChanges::insert(context, entry);
    if (outcome.error)
        return {nullptr, outcome.error->reasonForUser()};
    if (!outcome.isStored())
        return {nullptr, QString()};
    if (navState)
        navState->setSelectedEntryID(entry->id());
    if (startPlaceAndWeather)
        startPlaceAndWeather(entry, context);
    if (navState)
        navState->requestWriting(entry->id(), CaretPlacement::atEnd);
    return {entry, QString()};
}

} // namespace CalendarNewEntry
