#pragma once

#include "platform/Gazetteer.h"

#include <memory>

class JournalEntry;
class ModelContext;

// Two of the editor's ways of changing an entry's place (the third is the location and weather
// fill). Each goes through the entry's door (EntryChanges): it writes the entry, stamps its
// modified date, saves and announces; the editor then marks its drafts dirty. An entry in the
// trash is left as it is, and a save that fails is taken back. True when the change was stored.
namespace EntryPlaceEditing {

// The chosen place: its point and name ("Selected Location" when it has none). The weather stays.
bool applySearchResult(const std::shared_ptr<JournalEntry>& entry, ModelContext& context,
                       const Gazetteer::PlaceMatch& match);

// No point and no name any more. The weather stays.
bool clearLocation(const std::shared_ptr<JournalEntry>& entry, ModelContext& context);

} // namespace EntryPlaceEditing
