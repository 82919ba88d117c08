#pragma once

#include <QString>

#include <optional>

class ModelContext;

// One-time repairs of media references in entry bodies, run at launch on the main thread with
// the main context. Each saves what it changed, posts "journalEntryUpdated" (no entry) after
// that save, and prints one "✅" line; when nothing needed changing nothing is saved, posted or
// printed. A failed save is printed as a "❌" line and reported; the repair then takes its own
// changes back (whatever else was pending stays), and the launch runner leaves the repair's flag
// unset so the repair runs again next time.
struct MediaRepairOutcome {
    int entries = 0;     // entries whose body was rewritten (cleaning counts one per table row)
    int attachments = 0; // attachment records deleted
    std::optional<QString> failure; // why the save failed; the counts are then 0

    bool changedSomething() const { return entries > 0 || attachments > 0; }
};

// Rewrites the older forms of media references to an entry's own attachments ("[Photo](…)",
// "![](<id>)", ids with or without dashes) into "![](photo:<file>)" or "![](video:<file>)".
MediaRepairOutcome standardizeMediaTags(ModelContext& context);

// Strips the references to twenty known-broken images from every body and deletes their
// attachment records, recording each deleted id as a sync tombstone. Media files stay on disk.
MediaRepairOutcome cleanKnownBrokenAttachments(ModelContext& context);

// Runs each repair whose user-defaults flag ("hasStandardizedMediaTagsV1",
// "hasCleanedKnownBrokenAttachmentTagsV1") is still false, in that order, and sets the flag once
// the repair has done its work. For the main window to call when it is first shown.
void runPendingMediaRepairs(ModelContext& context);
