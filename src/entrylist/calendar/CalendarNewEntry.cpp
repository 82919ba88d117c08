#include "entrylist/calendar/CalendarNewEntry.h"

#include "navigation/NavigationState.h"
#include "platform/Clock.h"
#include "platform/LocalCalendar.h"
#include "store/AppEvents.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <exception>

namespace CalendarNewEntry {

QDateTime creationDate(const QDate& day, const QDateTime& now) {
    const QTime clock = now.toLocalTime().time();
    const QTime timeOfDay =
        clock.isValid() ? QTime(clock.hour(), clock.minute(), clock.second()) : QTime(12, 0);
    if (const auto placed = LocalCalendar::dateBySettingTime(day, timeOfDay))
        return placed->toLocalTime();
    return LocalCalendar::startOfDay(day).toLocalTime();
}

std::shared_ptr<JournalEntry> createEntry(const QDate& day, ModelContext& context,
                                          const std::shared_ptr<Journal>& journal, NavigationState* navState,
                                          const PlaceAndWeatherStarter& startPlaceAndWeather) {
    auto entry =
        JournalEntry::make(QString(), QString(), creationDate(day, Clock::now()), std::nullopt, journal);
    context.insert(entry);
    try {
        context.save();
    } catch (const std::exception&) {
        // Left pending: the next save of the context writes it.
    }
    // Announced like the editor's write-back: the journal's rows are read afresh and the entry
    // list adds the row at once, instead of waiting for the place and weather fill.
    if (navState && journal)
        navState->removeJournalRows(journal->id());
    AppEvents::postJournalEntryUpdated(entry);
    if (navState)
        navState->setSelectedEntryID(entry->id());
    if (startPlaceAndWeather)
        startPlaceAndWeather(entry, context);
    return entry;
}

} // namespace CalendarNewEntry
