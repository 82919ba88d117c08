#pragma once

#include "store/StoreError.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class Journal;
class JournalEntry;
class ModelContext;

// The one door every change of an entry goes through: the editor's write-back, new entries, the
// trash, Restore and deletion for good, mood, tags, place, date, template, media added and
// removed, place and weather fills, imports' fill-ins, repairs and the sync merge; and the
// journals made and deleted from the window.
//
// It owns two rules, so that no path has to remember them:
// - An entry in the trash is read-only: every change but Restore and deletion for good is
//   refused, before anything of it runs (nothing is written, stamped, copied or announced).
// - A stored change is announced once, after its save, with exactly the entries it changed
//   ("journalEntryUpdated"); the row caches follow that announcement, nothing else drops them.
// A change the user makes by hand of what a phone's version would replace (mood, tags, place, a
// template's text) marks the entry as writing the phone has not received (UnsentWriting), in the
// same save; the editor's write-back of the drafts marks it likewise.
//
// Main thread only.
namespace EntryChanges {

enum class Kind {
    writeBack,
    newEntry,
    moveToTrash,
    restore,
    deleteForGood,
    mood,
    tags,
    place,
    date,
    templateText,
    mediaAdded,
    mediaRemoved,
    placeAndWeatherFill,
    repair,
    importFillIn,
    merge,
};

// Whether a change of `kind` may touch `entry` as it stands: not a deleted entry, and of an
// entry in the trash only Restore and deletion for good (which are refused for a live entry).
bool allows(const JournalEntry& entry, Kind kind);
// The same as a refusal the caller can report: prints one line naming the change, and returns
// false, when `entry` may not be changed so.
bool admit(const JournalEntry& entry, Kind kind);

struct Outcome {
    enum class Status {
        stored,
        refused,    // the entry may not be changed so: nothing ran
        saveFailed, // the change was taken back (see error)
    };
    Status status = Status::stored;
    std::optional<StoreError> error;
    bool isStored() const { return status == Status::stored; }
};

struct Options {
    // The entry's modified date becomes now (not for Restore's own callers that set it, nor
    // for a change the store alone sees, such as a place fill of a new entry).
    bool stamp = true;
    // Other entries the change stored too (a conflicted copy), announced with it.
    std::vector<std::shared_ptr<JournalEntry>> alsoChanged{};
};

// One change of one entry, stored at once. Refused as above; otherwise `change` runs, the entry
// is stamped, the context saved, and the change announced; a save that fails takes back what
// `change` did (and only that) and is returned with its error.
Outcome apply(ModelContext& context, const std::shared_ptr<JournalEntry>& entry, Kind kind,
              const std::function<void(JournalEntry&)>& change, const Options& options = {});

// A new entry: inserted, saved and announced, or taken back when the store refuses it.
Outcome insert(ModelContext& context, const std::shared_ptr<JournalEntry>& entry);

// An entry of the trash deleted for good (a live entry is refused: it goes to the trash first):
// removed, saved and announced, or brought back when the store refuses it.
Outcome remove(ModelContext& context, const std::shared_ptr<JournalEntry>& entry);

// A new journal: inserted and saved, or taken back when the store refuses it; with
// `keepPendingWhenRefused` it stays, for the next save to store (the journal a first start makes,
// which the user's first entry needs).
Outcome insertJournal(ModelContext& context, const std::shared_ptr<Journal>& journal,
                      bool keepPendingWhenRefused = false);

// What a journal's deletion needs beside the store: `beforeSave` runs once the journal is removed
// and before it is saved (what must be on the disk first, a phone's tombstone), `undo` after a
// save the store refused has brought the journal back.
struct AroundJournalRemoval {
    std::function<void()> beforeSave;
    std::function<void()> undo;
};
// A journal deleted with its entries: removed, saved and announced as a change of possibly every
// entry, or brought back (its entries with it) when the store refuses it.
Outcome removeJournal(ModelContext& context, const std::shared_ptr<Journal>& journal,
                      const AroundJournalRemoval& around = {});

// Announces, after the save that stored them, the entries a change wrote: one announcement for
// all of them (nothing when the list is empty). For the paths that save on their own terms
// (the editor's write-back, a bulk job's stretch).
void announce(std::vector<std::shared_ptr<JournalEntry>> entries);
void announce(const std::shared_ptr<JournalEntry>& entry);
// The entries a view follows in one turn of the event loop, about a frame's work beside a large
// journal: the rows they make, their numbers, the caches.
inline constexpr std::size_t announcedPerTurn = 4000;
// The same for a change of more entries than a turn follows (a phone's first sync of years of
// entries): `perTurn` at a time, each in a turn of its own, so no view holds the window for all
// of them at once. Every view follows each announcement as a change of its own and shows it in
// the same frame as the others; the change is stored whole before the first. Ends once the last
// is announced, or stops early once `goOn` says no (the store closed meanwhile).
QCoro::Task<> announceInTurns(std::vector<std::shared_ptr<JournalEntry>> entries, std::function<bool()> goOn,
                              std::size_t perTurn = announcedPerTurn);
// For a change of possibly every entry (a journal deleted with its entries, an import taken
// back): every view and cache reads afresh.
void announceEverything();

} // namespace EntryChanges
