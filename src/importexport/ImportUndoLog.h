#pragma once

#include <QStringList>

#include <memory>
#include <vector>

class JournalEntry;
class ModelContext;
class Tag;

// What an import or a restore has added, so a failed run can take it back out: the entries
// (their media records go with them), the tags it created and the media files it wrote.
class ImportUndoLog {
public:
    void addEntry(const std::shared_ptr<JournalEntry>& entry) { m_entries.push_back(entry); }
    void addTag(const std::shared_ptr<Tag>& tag) { m_tags.push_back(tag); }
    void addMediaFile(const QString& name) { m_mediaFiles << name; }

    const std::vector<std::shared_ptr<JournalEntry>>& entries() const { return m_entries; }

    // Removes the entries still in the context, the created tags no other entry carries, and
    // the media files written. Saves when `save` is set and something that was stored has to go;
    // a failing save leaves the removals pending. Never throws.
    void undo(ModelContext& context, bool save);

private:
    std::vector<std::shared_ptr<JournalEntry>> m_entries;
    std::vector<std::shared_ptr<Tag>> m_tags;
    QStringList m_mediaFiles;
};
