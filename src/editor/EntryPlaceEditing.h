#pragma once

#include "platform/Gazetteer.h"

class JournalEntry;
class ModelContext;

// Two of the editor's ways of changing an entry's place (the third is the location and weather
// fill). Each writes the entry, stamps its modified date and saves; the editor then marks its
// drafts dirty and announces the change.
namespace EntryPlaceEditing {

// The chosen place: its point and name ("Selected Location" when it has none), then a save (a
// failure leaves the change pending). The weather stays.
void applySearchResult(JournalEntry& entry, ModelContext& context, const Gazetteer::PlaceMatch& match);

// No point and no name any more, then a save. The weather stays.
void clearLocation(JournalEntry& entry, ModelContext& context);

} // namespace EntryPlaceEditing
