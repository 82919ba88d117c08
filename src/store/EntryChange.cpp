#include "store/EntryChange.h"

#include "store/JournalEntry.h"

#include <algorithm>

bool EntryChange::onlyEmptiesTheTrash() const {
    if (isEverything())
        return false;
    // A deleted record keeps the values it had: a trash date means it left from the trash.
    return std::all_of(m_entries.begin(), m_entries.end(), [](const std::shared_ptr<JournalEntry>& entry) {
        return entry && entry->isDeleted() && entry->trashedDate().has_value();
    });
}
