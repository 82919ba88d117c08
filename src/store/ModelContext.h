#pragma once

#include "store/EntityDescription.h"
#include "store/PendingList.h"
#include "store/PersistentIdentifier.h"
#include "store/PersistentModel.h"
#include "store/Predicate.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ModelContainer;
class SqliteDatabase;

struct SortDescriptor {
    QString field;
    bool ascending = true;
};

// What to fetch: a condition, an order, a window and the relationships to load with the
// records. Pending (unsaved) inserts, edits and deletions of the context are seen by default.
struct FetchRequest {
    Predicate predicate;
    std::vector<SortDescriptor> sortBy;
    std::optional<int> fetchLimit;
    int fetchOffset = 0;
    QStringList relationshipKeyPathsForPrefetching;
    bool includePendingChanges = true;
};

template <class T> struct FetchDescriptor : FetchRequest {
    FetchDescriptor() = default;
    explicit FetchDescriptor(Predicate p, std::vector<SortDescriptor> sort = {}) {
        predicate = std::move(p);
        sortBy = std::move(sort);
    }
};

// What one save wrote.
struct ModelChanges {
    std::vector<PersistentIdentifier> inserted;
    std::vector<PersistentIdentifier> updated;
    std::vector<PersistentIdentifier> deleted;
};

// One working set of records over the store, on one thread and one SQLite connection.
//
// - Identity map: one live object per record; fetching a record twice gives the same object.
// - Inserts, edits and deletions stay pending until save(), which writes exactly them in one
//   transaction. A failed save rolls the transaction back, leaves the pending changes in place
//   and throws; rollback() discards them.
// - Deletion follows the model's rules at once in memory (journal → entries → media records
//   cascade; tags are unlinked) and in the store on save.
// - Contexts see each other's changes only once they are saved.
// - A PendingMark lets one piece of work take back its own pending changes after a failed save
//   without discarding what others left pending before it (rollback(mark)).
class ModelContext : public QObject {
    Q_OBJECT
    struct MarkState;

public:
    explicit ModelContext(std::shared_ptr<ModelContainer> container);
    ~ModelContext() override;

    // A point in the context's pending work; see markPendingChanges(). Move-only; it stops
    // recording when destroyed.
    class PendingMark {
    public:
        PendingMark(PendingMark&& other) noexcept;
        PendingMark& operator=(PendingMark&& other) noexcept;
        PendingMark(const PendingMark&) = delete;
        PendingMark& operator=(const PendingMark&) = delete;
        ~PendingMark();

    private:
        friend class ModelContext;
        PendingMark(ModelContext* context, std::shared_ptr<MarkState> state);
        void release();

        QPointer<ModelContext> m_context;
        std::shared_ptr<MarkState> m_state;
    };

    ModelContainer& container() const { return *m_container; }

    template <class T> std::vector<std::shared_ptr<T>> fetch(const FetchDescriptor<T>& descriptor = {}) {
        auto models = fetchModels(T::entityDescription(), descriptor);
        std::vector<std::shared_ptr<T>> result;
        result.reserve(models.size());
        for (auto& model : models)
            result.push_back(std::static_pointer_cast<T>(std::move(model)));
        return result;
    }
    template <class T> int fetchCount(const FetchDescriptor<T>& descriptor = {}) {
        return fetchCountOf(T::entityDescription(), descriptor);
    }
    template <class T>
    std::vector<PersistentIdentifier> fetchIdentifiers(const FetchDescriptor<T>& descriptor = {}) {
        return fetchIdentifiersOf(T::entityDescription(), descriptor);
    }
    // The record with this identity, from memory or the store; null when it does not exist,
    // is of another class or is deleted.
    template <class T> std::shared_ptr<T> model(const PersistentIdentifier& id) {
        if (id.entity != T::staticEntityKind)
            return nullptr;
        return std::static_pointer_cast<T>(model(id));
    }
    std::shared_ptr<PersistentModel> model(const PersistentIdentifier& id);

    // Inserts a new record (and the new records linked to it) into this context.
    void insert(const std::shared_ptr<PersistentModel>& model);
    // Deletes a record, following the delete rules. Deleting a never-saved record just drops it.
    void remove(const std::shared_ptr<PersistentModel>& model);

    bool hasChanges() const;
    // Writes every pending change in one transaction. Throws StoreError on failure, with the
    // store unchanged and the pending changes still pending.
    void save();
    // Discards every pending change: new records leave the context, edits are undone, deleted
    // records come back.
    void rollback();

    // Marks the pending work as it stands now. rollback(mark) later takes back exactly what was
    // inserted, edited and deleted after this point (records inserted since leave, edits made
    // since are undone, also on records that were already pending, deletions made since come
    // back) and leaves everything pending before the mark as it was. A save moves the mark to
    // the moment of the save: what it stored cannot be taken back.
    PendingMark markPendingChanges();
    void rollback(const PendingMark& mark);

    // How many entries carry each tag (by the tag's row), the context's pending changes
    // included: one grouped count over the stored links, corrected for the entries whose tags
    // are being edited or that are inserted or deleted and not yet saved. Tags without entries
    // are absent.
    QHash<qint64, int> tagEntryCounts();

    // A save spread over several turns of the event loop, for work too large to write in one
    // stretch (a sync merge of thousands of entries): beginSteppedSave(), then saveStep() until
    // it reports that nothing is left (yielding in between), then commitSteppedSave(). It is one
    // transaction: other connections see all of it at the commit or, if it fails, none of it.
    //
    // The save in steps writes only its own work: what was pending at its begin and what becomes
    // pending while a SteppedWork claim lives (the merge holds one while it runs, never across a
    // yield). Everything else made pending meanwhile is others' work (the user's edits) and never
    // joins its transaction: save() writes it at once in a transaction of its own while the steps
    // have not begun writing and it needs nothing of the steps' unsaved work; otherwise save()
    // leaves it pending and it is written in its own transaction as soon as the save in steps is
    // committed or discarded. A record both changed has its values written by the steps.
    // rollback() discards only what is still pending.
    //
    // With LogSync::byCaller the steps and the commit leave the write-ahead log's disk syncs out
    // (SQLite's "synchronous = NORMAL" for this transaction only), so no step and no commit waits
    // for the disk on this thread. The caller then owes the sync: the commit is durable only once
    // WriteAheadLog::syncCommitted has reported success, and it is not to be treated as stored
    // (counted, reported, built on) before. Every other save keeps syncing in its commit.
    enum class LogSync { inCommit, byCaller };
    void beginSteppedSave(LogSync sync = LogSync::inCommit);
    // Writes the save's own pending work for about `budget` (at least one record); true once none
    // is left. What a step wrote is no longer pending: a rollback(mark) does not take it back.
    // Throws StoreError, leaving the store and the pending work as they were before the step; a
    // failure after which SQLite itself ended the transaction (a full disk can) makes every later
    // step and the commit fail too, so nothing after it is ever stored on its own.
    bool saveStep(std::chrono::milliseconds budget);
    // Commits and emits didSave for everything written since the begin, then writes others' work
    // that waited. Throws StoreError after abandoning the transaction.
    void commitSteppedSave();
    // Takes the transaction back: every record it had written is pending again as before (ahead
    // of the work of any mark).
    void abandonSteppedSave();
    // Abandons the transaction (when still open) and takes back the save's own work as rollback()
    // would, keeping everything of others: their pending work stays (a record both changed gets
    // its stored values back but for the fields others edited; new records that others' work
    // points at stay) and what waited is written in a transaction of its own. For a failed merge:
    // it never takes a user's edit with it.
    void discardSteppedSave();
    bool isSavingInSteps() const { return m_steppedSave != nullptr; }
    // Others' work that a save() during the save in steps left to wait for its end.
    bool hasWorkWaitingForSteppedSave() const { return m_othersWaiting; }

    // While it lives, what becomes pending is the save in steps' own work (no effect without one).
    class SteppedWork {
    public:
        explicit SteppedWork(ModelContext& context);
        ~SteppedWork();
        SteppedWork(const SteppedWork&) = delete;
        SteppedWork& operator=(const SteppedWork&) = delete;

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

    // Read-only query for aggregates the model has no words for (counts grouped by journal, say).
    // The SQL is the caller's constant text; values go in as parameters only.
    std::vector<QVariantList> query(const QString& sql, const QVariantList& parameters = {});

    SqliteDatabase& database() { return *m_db; }

    // How many records the identity map holds (live ones and any not yet forgotten); for
    // diagnostics and tests.
    qsizetype identityMapSize() const;

signals:
    // Before a save (or a save in steps, and its commit) writes anything: whoever keeps a record
    // of pending work that must reach the disk before the work does (a job's log) makes it so
    // now. Handlers change nothing in the context.
    void aboutToSave();
    void didSave(const ModelChanges& changes);
    // After rollback(), and after rollback(mark) took something back.
    void didRollback();
    // The set of tags or a tag's name changed in this context: a tag was inserted, renamed or
    // deleted (pending or not), or a save or rollback touched tags. Lists of tags follow it.
    void tagListChanged();

private:
    friend class PersistentModel;
    friend class Tag;

    std::vector<std::shared_ptr<PersistentModel>> fetchModels(const EntityDescription& entity,
                                                              const FetchRequest& request);
    int fetchCountOf(const EntityDescription& entity, const FetchRequest& request);
    std::vector<PersistentIdentifier> fetchIdentifiersOf(const EntityDescription& entity,
                                                         const FetchRequest& request);

    // Rows of the given statement (pk + columns at `firstColumn`) as objects.
    std::shared_ptr<PersistentModel> materialize(const EntityDescription& entity, const SqliteStatement& stmt,
                                                 int firstColumn);
    std::shared_ptr<PersistentModel> registered(EntityKind kind, qint64 rowid) const;
    void registerModel(const std::shared_ptr<PersistentModel>& model);
    void unregisterModel(PersistentModel* model);
    // A registered record went away: its entry leaves the identity map (which holds only weak
    // references, and through them the record's memory).
    void forgetExpired(EntityKind kind, qint64 rowid);
    // Strong references to every record in the identity map, for loops whose work may release
    // records (and so edit the map).
    std::vector<std::shared_ptr<PersistentModel>> liveRegisteredModels(std::optional<EntityKind> kind = std::nullopt) const;
    bool hasPending(EntityKind kind) const;
    std::vector<std::shared_ptr<PersistentModel>> pendingModels(EntityKind kind) const;
    std::vector<std::shared_ptr<PersistentModel>>
    applyPending(const EntityDescription& entity, const FetchRequest& request,
                 std::vector<std::shared_ptr<PersistentModel>> rows);
    void prefetch(const EntityDescription& entity,
                  const std::vector<std::shared_ptr<PersistentModel>>& models,
                  const QStringList& relationships);

    void markChanged(PersistentModel* model);
    // Keeps what a record that was pending before an active mark looks like now, before it
    // changes again, so rollback(mark) can put it back.
    void recordForMarks(PersistentModel* model);
    void resetMarks();
    static void restoreSnapshot(PersistentModel& model);
    // After a rollback: every loaded list is read again on next use; listeners are told.
    void forgetRelationshipsAndAnnounceRollback();
    void writeDeletion(const PersistentModel& model);
    void writeInsertion(const PersistentModel& model);
    void writeUpdate(const PersistentModel& model);
    void writeTagLinks(const PersistentModel& model);
    // Whose work a record that becomes (or stays) pending holds, while a save in steps runs.
    enum Owner : quint8 { ownedBySteps = 1, ownedByOthers = 2, deletedBySteps = 4 };
    void noteOwner(PersistentModel* model, bool fresh);
    static QVariantList fieldValues(const PersistentModel& model);
    struct OthersBase {
        QVariantList values;
        bool tagsKnown = false;
        std::vector<std::shared_ptr<PersistentModel>> tags;
    };
    static OthersBase othersBase(const PersistentModel& model, QVariantList values);
    static bool isStepWork(const PersistentModel& model) { return model.m_steppedOwners & ownedBySteps; }
    static bool isOthersOnly(const PersistentModel& model) {
        return (model.m_steppedOwners & (ownedBySteps | ownedByOthers)) == ownedByOthers;
    }
    // Writes the pending records that `take` accepts, in the order a save writes them, until none
    // are left or the budget is spent, under a savepoint inside the open transaction. The pending
    // lists are left as they are (leavePendingLists() takes the written records off them).
    struct PendingSlice;
    PendingSlice writePending(const std::function<bool(const PersistentModel&)>& take,
                              std::optional<std::chrono::milliseconds> budget);
    void leavePendingLists(const PendingSlice& slice);
    // Marks stored records as a save leaves them and says what it stored.
    ModelChanges finishStored(const std::vector<std::shared_ptr<PersistentModel>>& inserted,
                              const std::vector<std::shared_ptr<PersistentModel>>& changed,
                              const std::vector<std::shared_ptr<PersistentModel>>& deleted);
    // Writes others' pending work now in a transaction of its own (throws StoreError, leaving it
    // pending), or leaves it waiting when the steps' transaction is open or it needs their work.
    void saveOthersDuringSteppedSave();
    bool othersNeedStepWork() const;
    // The records `model` points at (an entry's journal and tags, a media record's entry); with
    // `storedLinksOnly`, only those its next write stores.
    static void forEachTarget(const PersistentModel& model, bool storedLinksOnly,
                              const std::function<void(PersistentModel*)>& visit);
    void saveWaitingWork();
    void requireSteppedTransaction();
    void restoreWritten();
    void loadRelated(PersistentModel* owner, int toManyIndex);
    std::vector<std::shared_ptr<PersistentModel>> tagEntries(PersistentModel* tag);
    void deleteRecursively(const std::shared_ptr<PersistentModel>& model);
    void assertThread() const;

    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<SqliteDatabase> m_db;
    QThread* m_thread;
    QHash<qint64, std::weak_ptr<PersistentModel>> m_registry[entityKindCount];
    // Pending work, in the order it happened.
    PendingList m_inserted;
    PendingList m_changed;
    PendingList m_deleted;
    int m_pendingCount[entityKindCount] = {};
    quint64 m_pendingSequence = 0;
    std::vector<MarkState*> m_marks; // active marks, oldest first
    struct SteppedSave;
    std::unique_ptr<SteppedSave> m_steppedSave;
    bool m_othersWaiting = false;
    int m_checkpointHolds = 0;
    qint64 m_checkpointEvery = 1000; // the automatic checkpoint's own setting (SQLite's default until read)
    // For a record of the save in steps that others then edited: its values (and an entry's tags)
    // just before their first edit, so a discard can tell their edits from the steps' (kept past an
    // abandon).
    QHash<const PersistentModel*, OthersBase> m_othersBase;
};
