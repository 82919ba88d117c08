#pragma once

#include "platform/Gazetteer.h"

#include <memory>

class JournalEntry;
class ModelContext;

// The editor's three ways of changing an entry's place. Each writes the entry and stamps its
// modified date; the editor then marks its drafts dirty and announces the change.
namespace EntryPlaceEditing {

// The chosen place: its point and name ("Selected Location" when it has none), then a save (a
// failure leaves the change pending). The weather stays.
void applySearchResult(JournalEntry& entry, ModelContext& context, const Gazetteer::PlaceMatch& match);

// No point and no name any more, then a save. The weather stays.
void clearLocation(JournalEntry& entry, ModelContext& context);

// Starts the place and weather fill for the entry (it saves and announces by itself when it has
// a location) and stamps the entry now, without waiting and without saving.
void useCurrentLocationAndWeather(const std::shared_ptr<JournalEntry>& entry, ModelContext& context);

} // namespace EntryPlaceEditing
