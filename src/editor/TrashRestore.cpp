/*
 * Clears an entry's trash date through EntryChanges::apply and, once that is stored, asks navState
 * for the caret in the entry if it is open.
 */
#include "editor/TrashRestore.h"

#include "navigation/NavigationState.h"
#include "store/JournalEntry.h"

namespace TrashRestore {

EntryChanges::Outcome restore(ModelContext& context, const std::shared_ptr<JournalEntry>& entry,
                              NavigationState* navState, From from) {
    if (!entry)
        return {EntryChanges::Outcome::Status::refused, std::nullopt};
    const EntryChanges::Outcome outcome =
        EntryChanges::apply(context, entry, EntryChanges::Kind::restore,
                            [](JournalEntry& changed) { changed.setTrashedDate(std::nullopt); },
                            {.stamp = from == From::openEntryBanner});
    // The banner counts as open without asking navState; a list row does only if its id is the
    // selected one.
    const bool isOpen =
        from == From::openEntryBanner || (navState && navState->selectedEntryID() == entry->id());
    if (outcome.isStored() && navState && isOpen)
        navState->requestWriting(entry->id(), CaretPlacement::atEnd);
    return outcome;
}

} // namespace TrashRestore
