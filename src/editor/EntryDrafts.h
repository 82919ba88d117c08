#pragma once

#include "store/ConflictedCopy.h"
#include "store/Mood.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class JournalEntry;
class ModelContext;
class StoreError;

// The editor's drafts of one entry beside the stored values they started from: what a write-back
// writes, what a failed save keeps, and what a recovery file holds.
//
// Only the fields in `fields` are drafts (the user changed them); for every other field the
// stored value stands, and nothing is written for it.
struct EntryDrafts {
    enum Field : int { titleField = 1, bodyField = 2, moodField = 4 };

    QUuid entryID;
    std::optional<QUuid> journalID;
    int fields = 0;
    QString title;
    QString body;
    std::optional<Mood> mood;
    // The stored values when the drafts were loaded (or last written).
    QString baseTitle;
    QString baseBody;
    std::optional<Mood> baseMood;

    bool has(Field field) const { return fields & field; }
    bool operator==(const EntryDrafts&) const = default;
    // Whether any draft field differs from the value it started from.
    bool differsFromBase() const;
    // The version the drafts make of the entry: the drafts, and its stored values (those of
    // `stored`, when there is one) where the user changed nothing.
    ConflictedCopy::Version version(const JournalEntry* stored) const;

    // A recovery file's contents and back; nullopt for anything that is not one.
    QByteArray toJson(const QDateTime& savedAt) const;
    static std::optional<EntryDrafts> fromJson(const QByteArray& json);
};

// Writing drafts into their entry, the one rule for the editor's write-back and its retries.
namespace EntryDraftWriteBack {

struct Result {
    bool changed = false; // a field of the entry was written
    // The version the entry held, kept beside it because it had changed since the drafts started
    // and the user had changed the same field; or, for an entry in the trash or gone, the drafts.
    std::shared_ptr<JournalEntry> conflictedCopy;
    // The entry is in the trash: the drafts went into conflictedCopy, a live entry, not into it.
    bool keptOutOfTheTrash = false;
};

// Drafts of an entry deleted meanwhile are kept as a new entry (keepAsNewEntry), when they hold
// anything new. Drafts of an entry in the trash never go into it (the trash deletes it for good
// after a week, or at once when emptied): when they hold anything it lacks, they are kept as a
// live copy of it in its journal (keptOutOfTheTrash). Otherwise, for each draft field: nothing when the entry
// already holds the draft; the draft when the entry still holds the value the draft started from; when the
// entry changed meanwhile, the entry's value stays if the user's draft is back at where it started, and
// otherwise the draft is written and the entry's version is kept first as a conflicted copy (one copy for all
// fields). A write sets the modified date and the preview snippet. Not saved.
//
// `unsaved`: drafts of this entry that an earlier write-back put into it and could not save. A
// field the entry still holds them in was changed by the user, not by another hand: the drafts are
// written over it with no copy kept.
Result apply(JournalEntry& entry, const EntryDrafts& drafts, ModelContext& context,
             const EntryDrafts* unsaved = nullptr);

// Keeps the drafts of an entry that is gone (deleted meanwhile, its journal with it) as a new
// entry, titled as a conflicted copy: in the entry's journal while that lives, else in the journal
// the drafts name, else the first one, else in a new "Personal" journal as the window makes it.
// Not saved.
std::shared_ptr<JournalEntry> keepAsNewEntry(const EntryDrafts& drafts, JournalEntry* gone,
                                             ModelContext& context);

// Why a save of drafts failed, in the user's words (the store's own words, with the statement
// that failed, go to the console).
QString failureReason(const StoreError& error);

} // namespace EntryDraftWriteBack
