#include "editor/EntryPlaceEditing.h"

#include "platform/Clock.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <cstdio>

namespace EntryPlaceEditing {

namespace {
void save(ModelContext& context) {
    try {
        context.save();
    } catch (const StoreError& error) {
        std::printf("Saving the place failed: %s\n", error.description().toUtf8().constData());
    }
}
} // namespace

void applySearchResult(JournalEntry& entry, ModelContext& context, const Gazetteer::PlaceMatch& match) {
    entry.setLatitude(match.latitude);
    entry.setLongitude(match.longitude);
    entry.setLocationName(match.name.isEmpty() ? QStringLiteral("Selected Location") : match.name);
    entry.setModifiedDate(Clock::now());
    save(context);
}

void clearLocation(JournalEntry& entry, ModelContext& context) {
    entry.setLatitude(std::nullopt);
    entry.setLongitude(std::nullopt);
    entry.setLocationName(std::nullopt);
    entry.setModifiedDate(Clock::now());
    save(context);
}

} // namespace EntryPlaceEditing
