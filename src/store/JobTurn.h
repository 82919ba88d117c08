#pragma once

#include "store/BulkJobQueue.h"
#include "store/StoreError.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class ModelContext;

// How every job that reads or changes the entries of the store in bulk takes its turn: a backup,
// a restore, an import or re-import, a repair, Empty Trash, a phone's sync. (What the job changes
// is announced as every change of an entry is, through EntryChanges.) It waits for the main
// context's job turn
// (BulkJobQueue), and the user's writing (the open editors' unsaved text) is saved as it gets
// it, so the job reads the text as typed and no editor finds its entry changed under text it
// has not saved. The job holds the turn until its work is stored or taken back.
namespace JobTurn {

struct Taken {
    BulkJobQueue::Turn turn;
    // The store went away while the job waited: why, in the user's words (the turn is not held),
    // and the store's error.
    std::optional<QString> failure;
    std::optional<StoreError> error;
};

QCoro::Task<Taken> take(ModelContext& context, QString job);
// As take(), but the job may give its place up while it waits (BulkJobQueue::leave(place)): it
// then gets a turn that is not held, and no failure. `place` is 0 when the turn was free at once.
QCoro::Task<Taken> take(ModelContext& context, QString job, quint64& place);

} // namespace JobTurn
