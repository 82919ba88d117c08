#pragma once

#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QPointer>

#include <memory>

// The entry with this identity if it still lives in the context: work that waits (a location,
// a copy) holds only the identity and looks the entry up again afterwards, so an entry deleted
// or purged meanwhile, or a context that went away, is left alone.
inline std::shared_ptr<JournalEntry> liveEntry(const QPointer<ModelContext>& context,
                                               const PersistentIdentifier& id) {
    if (!context)
        return nullptr;
    try {
        auto entry = context->model<JournalEntry>(id);
        return entry && !entry->isDeleted() ? entry : nullptr;
    } catch (const StoreError&) {
        return nullptr;
    }
}
