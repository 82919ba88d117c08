#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class Attachment;
class JournalEntry;
class ModelContext;

// A conflicted copy: when two versions of one entry meet and neither may be dropped, one stays in
// the entry and the other becomes a new entry beside it, titled so that the "Conflicted Copies" list
// finds it, and sharing the entry's media files by name. The
// sync merge and the editor make them alike.
namespace ConflictedCopy {

// The copy's title: the version's title ("Untitled Entry" when empty) and " (Conflicted Copy)".
QString title(const QString& versionTitle);

// New media records for a copy of `entry`: the same file names, kinds and dates, new ids. The
// files themselves are shared, none is copied.
std::vector<std::shared_ptr<Attachment>> duplicateMedia(JournalEntry& entry);

// The other version of an entry's title, body and mood (as stored raw).
struct Version {
    QString title;
    QString bodyText;
    std::optional<QString> moodRaw;
};

// Inserts into `context` a copy of `entry` that holds `version`: the copy's title as above, the
// entry's journal, dates, place, weather, flags and tags, and duplicates of its media records.
// Not saved.
std::shared_ptr<JournalEntry> insertCopy(JournalEntry& entry, const Version& version, ModelContext& context);

} // namespace ConflictedCopy
