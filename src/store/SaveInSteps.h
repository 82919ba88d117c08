#pragma once

#include <QHash>
#include <QPointer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ModelContext;
class PersistentModel;
class SqliteTransaction;

// A save spread over several turns of the event loop, for work too large to write in one stretch
// (a sync merge of thousands of entries, a batch of a repair). One per model context, reached
// through it (ModelContext::beginSteppedSave, saveStep, commitSteppedSave…).
//
// The rule: it is one transaction, and it writes only its own work.
//
// - Other connections see all of it at the commit or, if it fails, none of it. Each step writes
//   some of the save's own pending records inside the open transaction (under a savepoint of its
//   own, so a failed step leaves neither the store nor the pending work touched) and then takes
//   them off the pending lists, as a save would after its commit: later edits of the same records
//   are pending again like any edit after a save, and a rollback(mark) no longer reaches them.
//   What the steps took off is remembered until the commit, so an abandon can put every one of
//   them back.
// - Its own work is what was pending at its begin and what becomes pending while a Work claim
//   lives (the job holds one while it changes records, never across a yield). Whose work a pending
//   record holds is noted on it from the begin on: the save's own, others', or both.
// - Everything else made pending meanwhile is others' work (the user's edits) and never joins its
//   transaction, whose commit may come long after (or never): a save() writes it at once in a
//   transaction of its own while the steps have not begun writing and it needs nothing of the
//   steps' unsaved work; otherwise it waits and is written in its own transaction as soon as the
//   save in steps is committed or discarded. A record both changed has its values written by the
//   steps.
// - A discard takes back the save's own work and keeps everything of others: their pending work
//   stays (a record both changed gets its stored values back but for the fields others edited;
//   new records that others' work points at stay) and what waited is written. A failed job never
//   takes a user's edit with it.
class SaveInSteps {
public:
    // With byCaller the steps and the commit leave the write-ahead log's disk syncs out (SQLite's
    // "synchronous = NORMAL" for this transaction only), so no step and no commit waits for the
    // disk on this thread. The caller then owes the sync: the commit is durable only once
    // WriteAheadLog::syncCommitted has reported success.
    enum class LogSync { inCommit, byCaller };

    explicit SaveInSteps(ModelContext& context);
    ~SaveInSteps();
    SaveInSteps(const SaveInSteps&) = delete;
    SaveInSteps& operator=(const SaveInSteps&) = delete;

    void begin(LogSync sync);
    bool step(std::chrono::milliseconds budget);
    void commit();
    void abandon();
    void discard();
    bool isRunning() const { return m_run != nullptr; }
    bool hasWorkWaiting() const { return m_othersWaiting; }

    // While it lives, what becomes pending is the save in steps' own work (no effect without one).
    class Work {
    public:
        explicit Work(ModelContext& context);
        ~Work();
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;

    private:
        QPointer<ModelContext> m_context;
        bool m_was = false;
    };

    // While one lives, no commit of this context copies the write-ahead log into the store file
    // (SQLite's automatic checkpoint). For a long run of saves in steps whose log a worker
    // checkpoints once at the end (WriteAheadLog::checkpoint): every checkpoint that empties the
    // log makes the next commit start it over, and starting it over syncs the disk on the
    // committing thread. Holds nest; the last to go puts the setting back.
    class CheckpointHold {
    public:
        explicit CheckpointHold(ModelContext& context);
        ~CheckpointHold();
        CheckpointHold(const CheckpointHold&) = delete;
        CheckpointHold& operator=(const CheckpointHold&) = delete;

    private:
        QPointer<ModelContext> m_context;
    };

    // The context's side: a record became (or stays) pending, or is deleted.
    void noteOwner(PersistentModel* model, bool fresh);
    void noteDeletion(PersistentModel* model);
    // A save() while the steps run: others' work is written on its own or left waiting.
    void saveOthers();

private:
    // Whose work a record that becomes (or stays) pending holds, while a save in steps runs.
    enum Owner : quint8 { ownedBySteps = 1, ownedByOthers = 2, deletedBySteps = 4 };
    struct Run;
    struct Written;
    struct PendingSlice;
    // For a record of the save in steps that others then edited: its values (and an entry's tags)
    // just before their first edit, so a discard can tell their edits from the steps'.
    struct OthersBase {
        QVariantList values;
        bool tagsKnown = false;
        std::vector<std::shared_ptr<PersistentModel>> tags;
    };

    static bool isStepWork(const PersistentModel& model);
    static bool isOthersOnly(const PersistentModel& model);
    static QVariantList fieldValues(const PersistentModel& model);
    static OthersBase othersBase(const PersistentModel& model, QVariantList values);
    // The records `model` points at (an entry's journal and tags, a media record's entry); with
    // `storedLinksOnly`, only those its next write stores.
    static void forEachTarget(const PersistentModel& model, bool storedLinksOnly,
                              const std::function<void(PersistentModel*)>& visit);

    // Writes the pending records that `take` accepts, in the order a save writes them, until none
    // are left or the budget is spent, under a savepoint inside the open transaction. The pending
    // lists are left as they are (leavePendingLists() takes the written records off them).
    PendingSlice writePending(const std::function<bool(const PersistentModel&)>& take,
                              std::optional<std::chrono::milliseconds> budget);
    void leavePendingLists(const PendingSlice& slice);
    bool othersNeedStepWork() const;
    void saveWaitingWork();
    void requireTransaction();
    // Puts every record the steps wrote back among the pending changes, each as it was before
    // its step.
    void restoreWritten();

    ModelContext& m_context;
    std::unique_ptr<Run> m_run;
    bool m_othersWaiting = false;
    int m_checkpointHolds = 0;
    qint64 m_checkpointEvery = 1000; // the automatic checkpoint's own setting (SQLite's default until read)
    // Kept past an abandon, for the discard that may follow it.
    QHash<const PersistentModel*, OthersBase> m_othersBase;
};
