/*
 * Sets or clears an entry's latitude, longitude and name together, in one function handed to
 * EntryChanges::apply, and turns the outcome into a bool.
 */
#include "editor/EntryPlaceEditing.h"

#include "store/EntryChanges.h"
#include "store/JournalEntry.h"

namespace EntryPlaceEditing {

bool applySearchResult(const std::shared_ptr<JournalEntry>& entry, ModelContext& context,
                       const Gazetteer::PlaceMatch& match) {
    return EntryChanges::apply(context, entry, EntryChanges::Kind::place,
                               [&](JournalEntry& changed) {
                                   // Point and name change within one call, so they are stored as
                                   // one change and a name cannot be saved with another place's
                                   // point.
                                   changed.setLatitude(match.latitude);
                                   changed.setLongitude(match.longitude);
                                   // A match without a name still gets a visible text, so the
                                   // entry has a name wherever a search result was applied.
                                   changed.setLocationName(match.name.isEmpty()
                                                               ? QStringLiteral("Selected Location")
                                                               : match.name);
                               })
        .isStored();
}

bool clearLocation(const std::shared_ptr<JournalEntry>& entry, ModelContext& context) {
    return EntryChanges::apply(context, entry, EntryChanges::Kind::place,
                               [](JournalEntry& changed) {
                                   // Empty optionals rather than zeros: latitude 0 and longitude 0
                                   // are a real point.
                                   changed.setLatitude(std::nullopt);
                                   changed.setLongitude(std::nullopt);
                                   changed.setLocationName(std::nullopt);
                               })
        .isStored();
}

} // namespace EntryPlaceEditing
