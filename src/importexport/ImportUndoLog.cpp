#include "importexport/ImportUndoLog.h"

#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"

#include <QFile>

void ImportUndoLog::undo(ModelContext& context, bool save) {
    for (const auto& entry : m_entries) {
        if (entry->modelContext() == &context && !entry->isDeleted())
            context.remove(entry);
    }
    for (const auto& tag : m_tags) {
        if (tag->modelContext() == &context && !tag->isDeleted() && tag->entries().empty())
            context.remove(tag);
    }
    if (save && context.hasChanges()) {
        try {
            context.save();
        } catch (const StoreError&) {
            // The removals stay pending; the next save of the context stores them.
        }
    }
    const LocalMediaManager& media = LocalMediaManager::shared();
    for (const QString& name : m_mediaFiles) {
        if (const auto path = media.mediaFilePath(name))
            QFile::remove(*path);
    }
    m_entries.clear();
    m_tags.clear();
    m_mediaFiles.clear();
}
