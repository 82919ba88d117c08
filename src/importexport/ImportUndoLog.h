#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <utility>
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
    // A media file written for `entry`'s media record.
    void addMediaFile(const QString& name, const std::shared_ptr<JournalEntry>& entry) {
        m_mediaFiles.emplace_back(name, entry);
    }

    const std::vector<std::shared_ptr<JournalEntry>>& entries() const { return m_entries; }

    // Removes the entries still in the context and the created tags no other entry carries.
    // Records that were never saved simply leave. Records that were saved (by a checkpoint) are
    // deleted and the deletion saved; only then are their media files deleted, since a stored
    // media record must never point at a file that is gone. When that save fails, the stored
    // records stay as they were (nothing of the removal is left pending), their files stay, and
    // the save's description is returned; the files of the records that were never saved are
    // deleted in any case. Never throws.
    std::optional<QString> undo(ModelContext& context);

private:
    std::vector<std::shared_ptr<JournalEntry>> m_entries;
    std::vector<std::shared_ptr<Tag>> m_tags;
    std::vector<std::pair<QString, std::shared_ptr<JournalEntry>>> m_mediaFiles;
};
