#pragma once

#include <QString>

#include <optional>

class JournalEntry;
class ModelContext;

// The pieces of the one-time repairs of media references in entry bodies: what each does to one
// entry, and the deletion of the known-broken attachment records. The launch runs them over the
// whole store in steps (importexport/LaunchMediaRepairs), behind the user-defaults flags below.
struct MediaRepairOutcome {
    int entries = 0;                // entries whose body was rewritten (cleaning counts one per table row)
    int attachments = 0;            // attachment records deleted
    std::optional<QString> failure; // why a save failed
    bool interrupted = false;       // the run stopped before its end (the program is going away)

    bool changedSomething() const { return entries > 0 || attachments > 0; }
    bool finished() const { return !failure && !interrupted; }
};

namespace MediaRepairs {

// The flags, true once a repair has run to its end.
inline const QString standardizedKey = QStringLiteral("hasStandardizedMediaTagsV1");
inline const QString cleanedKey = QStringLiteral("hasCleanedKnownBrokenAttachmentTagsV1");

// The entry's body with the older forms of media references to its own attachments ("[Photo](…)",
// "![](<id>)", ids with or without dashes) rewritten into "![](photo:<file>)" or
// "![](video:<file>)"; none when nothing needs rewriting.
std::optional<QString> standardizedBody(JournalEntry& entry);

// The body without the references to the twenty known-broken images, runs of blank lines
// closed up where one went; none when it has none. `rows`: how many of the images it named.
std::optional<QString> bodyWithoutKnownBrokenImages(const QString& body, int* rows = nullptr);

// Deletes the known-broken attachment records, recording each deleted id as a sync tombstone,
// and saves. Media files stay on disk. A refused save prints a "❌" line and takes the deletions
// and their tombstones back; the outcome then carries the reason.
MediaRepairOutcome deleteKnownBrokenAttachments(ModelContext& context);

} // namespace MediaRepairs
