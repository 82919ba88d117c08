#pragma once

#include <QtGlobal>

class ModelContext;

// Two repairs over every entry of the store (trashed ones too), run on the main thread. Each
// saves the context once, ignores a failed save and a failed read (then returns 0 and changes
// nothing), and posts "journalEntryUpdated" after a save that stored a change.
namespace JournalCleaner {

// Points Day One media links ("![alt](photo:…)", "video:", "pdf:", "dayone-moment:") at the
// entry's own media files that its text does not name yet, pairing links and files in order:
// "![alt](file)" for pictures, "[Video](file)" for videos, "[Document](file)" for the rest.
// Returns the number of entries whose text changed.
qint64 fixDayOneLinks(ModelContext& context);

// Gives entries whose title is empty or a media reference ("![]…") the first line of real text
// as title (heading marks removed) and takes that line out of the body; "Untitled Entry" when
// there is none. Returns the number of entries that got a title from their text.
qint64 fixEntryTitles(ModelContext& context);

} // namespace JournalCleaner
