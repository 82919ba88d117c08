#pragma once

#include "store/Predicate.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class JournalEntry;
class ModelContext;
class QObject;

// A body repair over every entry of the store, run on the main thread in short stretches so the
// window keeps drawing (and can show the progress) however large the library is. It is a bulk
// job of the context (BulkJobQueue): it waits for the job holding the turn before it reads
// anything, and holds the turn until its last batch is stored or taken back.
//
// It fetches only the entries' identities up front, then reads the entries a block at a time, giving
// the event loop a turn before every `chunkSize`-th entry and before the last. It writes nothing
// while it reads: at its end it stores others' pending work in a save of its own, then applies
// the repairs in batches of `saveBatchSize`, each repair computed again from the entry's body at
// that moment (an entry edited meanwhile is repaired as it now reads; one deleted, or trashed
// when only live entries are repaired, is passed over). Each batch is one transaction saved in
// steps (ModelContext::beginSteppedSave) whose disk syncs, the commit's too, run on a worker, so
// the main thread never waits for the disk. A failed save takes that batch's changes back and
// ends the run; the batches before it stay stored (each is a finished repair). The run posts
// "journalEntryUpdated" once at its end when it stored anything.
namespace SteppedEntryRepair {

// What a repair makes of an entry: its new body, and its new title when that changes too.
struct Fix {
    QString bodyText;
    std::optional<QString> title;
    // Set by the run as it applies the fix: the clock's time as its batch began (Clock::now, read
    // once per batch), for a repair that stamps the entries it changes.
    QDateTime appliedAt = {};
};

// A repair that changes the body alone, from one that gives the new body (none: no change).
std::function<std::optional<Fix>(JournalEntry&)>
bodyRepair(std::function<std::optional<QString>(JournalEntry&)> repair);

struct Steps {
    bool includeTrashed = false;
    // Only the entries that match are read (a narrowing the store can answer from its index or
    // text, so the run passes over no entry that cannot need the repair); all by default.
    Predicate only;
    int chunkSize = 25;
    std::size_t saveBatchSize = 200;
    // The entry's repair, or none when it needs no change.
    std::function<std::optional<Fix>(JournalEntry&)> repair;
    // Writes a repair into the entry (and whatever goes with it, such as its snippet).
    std::function<void(JournalEntry&, const Fix&)> apply;
    // Before each entry is read: its 1-based position and the number of entries.
    std::function<void(int position, int total)> reading;
    // Before each turn given to the event loop while reading.
    std::function<void(int position, int total)> yielding;
    // An entry was found to need the repair: how many so far.
    std::function<void(int found)> found;
    // The saving begins: how many entries are to be repaired.
    std::function<void(int count)> saving;
    // Just before each batch's repairs are applied, in the same turn, after the user's pending
    // writing was saved (BulkJobQueue::saveUsersWriting), so the batch repairs the text as typed.
    std::function<void()> beforeBatch;
    // What the run waits under in the context's bulk job queue (a waiting sheet shows it).
    QString jobName = QStringLiteral("a repair of the journals");
    // When set, a setting that stays true from the run's start until it has ended (finished or
    // failed and said so): one a crash or a quit cut short is still true at the next start, where
    // the launch repairs run it again (runPendingMediaRepairs).
    QString unfinishedKey;
};

struct Outcome {
    enum class Status { finished, fetchFailed, saveFailed, abandoned };
    Status status = Status::finished;
    int total = 0;
    // Entries repaired and stored.
    int changed = 0;
    // Why a fetch or a save failed, in the user's words (StoreError::reasonForUser), and the
    // store's own message for the console (empty: `failure`).
    QString failure;
    QString failureDetail;
};

// `owner`: the object the run works for; when it or the context goes away the run stops at its
// next turn (status abandoned).
QCoro::Task<Outcome> run(ModelContext& context, Steps steps, QPointer<QObject> owner);

} // namespace SteppedEntryRepair
