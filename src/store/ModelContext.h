#pragma once

#include "store/EntityDescription.h"
#include "store/PendingList.h"
#include "store/PersistentIdentifier.h"
#include "store/PersistentModel.h"
#include "store/Predicate.h"
#include "store/SaveInSteps.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BulkJobQueue;
class CancellationToken;
class ModelContainer;
class SqliteDatabase;
class SqliteStatement;
class Tag;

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
    // The records with these identities, in the order given, each as model(id) gives it (null
    // where it gives null); those not in memory are read from the store a block of rows per
    // statement, not one by one. Throws StoreError when a read fails.
    template <class T> std::vector<std::shared_ptr<T>> models(const std::vector<PersistentIdentifier>& ids) {
        std::vector<std::shared_ptr<T>> result;
        result.reserve(ids.size());
        for (auto& model : modelsOf(ids))
            result.push_back(model && model->entityKind() == T::staticEntityKind
                                 ? std::static_pointer_cast<T>(std::move(model))
                                 : nullptr);
        return result;
    }
    std::vector<std::shared_ptr<PersistentModel>> modelsOf(const std::vector<PersistentIdentifier>& ids);

    // Inserts a new record (and the new records linked to it) into this context.
    void insert(const std::shared_ptr<PersistentModel>& model);
    // Deletes a record, following the delete rules. Deleting a never-saved record just drops it.
    void remove(const std::shared_ptr<PersistentModel>& model);

    bool hasChanges() const;
    // The records that are pending (inserted, changed or deleted, not saved).
    QSet<PersistentIdentifier> pendingIdentifiers() const;
    // Writes every pending change in one transaction. Throws StoreError on failure, with the
    // store unchanged and the pending changes still pending. While another context of the thread
    // holds the store's writes, the changes stay pending and are written once it lets go
    // (hasWorkWaitingForSteppedSave tells).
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

    // A save spread over several turns of the event loop, written only with the save's own work
    // (see SaveInSteps for the rule): beginSteppedSave(), then saveStep() until it reports that
    // nothing is left (yielding in between), then commitSteppedSave().
    using LogSync = SaveInSteps::LogSync;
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
    // Abandons the transaction (when still open) and takes back the save's own work, keeping
    // everything of others; what waited is written in a transaction of its own. For a failed job.
    void discardSteppedSave();
    bool isSavingInSteps() const { return m_stepped->isRunning(); }
    // Work that a save() left to wait for the end of a save in steps: this context's own, or
    // another context's that holds the store's writes (ModelContainer::WriteHold).
    bool hasWorkWaitingForSteppedSave() const { return m_stepped->hasWorkWaiting() || m_waitsForWriteHold; }
    // While it lives, what becomes pending is the save in steps' own work.
    using SteppedWork = SaveInSteps::Work;
    // While one lives, no commit of this context copies the write-ahead log into the store file.
    using CheckpointHold = SaveInSteps::CheckpointHold;

    // The queue the jobs that change many records through this context take turns in (see
    // BulkJobQueue); the user's own saves never go through it.
    BulkJobQueue& bulkJobs() { return *m_bulkJobs; }

    // Takes over what `from`, another context of this thread over the same store, has just
    // committed (a sync merge works on a context of its own and decides at its commit):
    // - a record `from` wrote (`committed` says which) that this context holds takes the stored
    //   values, but in the fields its own pending change set, and reads its lists again when next
    //   used; one it does not hold comes over as it is, its links pointing at the records that
    //   stand for theirs here (the lists of an entry in `changedHere` are read again instead);
    // - a record `from` only read is as old as that read: it lends nothing to one held here, and
    //   comes over only when this context has not changed it meanwhile (`changedHere`: what this
    //   context saved since `from` began, and what it holds pending);
    // - a record `committed` says was changed that `from` no longer holds is read from the store;
    // - the records `committed` says were deleted are gone here too, pending changes of them
    //   dropped; a pending new tag whose name came stored is that tag.
    // `from` holds nothing afterwards.
    // Returns what came over: every record `from` held, and for those this context held already,
    // the record that stands for them here.
    struct Adoption {
        std::vector<std::shared_ptr<PersistentModel>> records;
        QHash<const PersistentModel*, std::shared_ptr<PersistentModel>> standIns;
    };
    Adoption adoptStored(ModelContext& from, const ModelChanges& committed,
                         const QSet<PersistentIdentifier>& changedHere);

    // Read-only query for aggregates the model has no words for (counts grouped by journal, say).
    // The SQL is the caller's constant text; values go in as parameters only.
    std::vector<QVariantList> query(const QString& sql, const QVariantList& parameters = {});
    // The same, one row at a time as the store gives it (nothing is kept between rows): for reads
    // of every entry, where holding each row's values at once would cost far more than the result.
    void queryEach(const QString& sql, const QVariantList& parameters,
                   const std::function<void(const SqliteStatement& row)>& each);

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
    // Journals another context stored came, changed or went here (adoptStored): lists of the
    // journals read them again, as after a save of this context.
    void journalsAdopted();
    // A save that waited (for a save in steps, or another context's hold) could not be written
    // when its turn came: the work stays pending. `reason` is in the user's words.
    void waitedSaveFailed(const QString& reason);

private:
    friend class PersistentModel;
    friend class Tag;
    friend class SaveInSteps;
    friend class SaveInSteps::Work;
    friend class SaveInSteps::CheckpointHold;

    // What a mark keeps: where the pending work stood, and how the records that were already
    // pending looked before the work after the mark touched them.
    struct MarkState {
        struct Recorded {
            std::shared_ptr<PersistentModel> model;
            QVariantList values;
            bool linksDirty = false;
            bool tagsLoaded = false;
            std::vector<std::shared_ptr<Tag>> tags;
        };
        quint64 sequence = 0;    // records that became pending at or after this are the mark's
        size_t deletedCount = 0; // deletions before the mark
        QHash<const PersistentModel*, Recorded> touched;
        std::vector<std::shared_ptr<PersistentModel>> droppedInserts; // inserted before, deleted since
    };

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
    std::vector<std::shared_ptr<PersistentModel>>
    liveRegisteredModels(std::optional<EntityKind> kind = std::nullopt) const;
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
    // An entry's mark of the user's writing, when its change carries one (UnsentWriting).
    void writeWritingMark(const PersistentModel& model);
    // After the commit that stored a record: its mark, when the commit stored it, is no longer pending.
    static void settleWritingMark(PersistentModel& model);
    // Marks stored records as a save leaves them and says what it stored.
    ModelChanges finishStored(const std::vector<std::shared_ptr<PersistentModel>>& inserted,
                              const std::vector<std::shared_ptr<PersistentModel>>& changed,
                              const std::vector<std::shared_ptr<PersistentModel>>& deleted);
    // The order a save deletes records of each kind in.
    static int deleteOrder(EntityKind kind);
    void loadRelated(PersistentModel* owner, int toManyIndex);
    std::vector<std::shared_ptr<PersistentModel>> tagEntries(PersistentModel* tag);
    void deleteRecursively(const std::shared_ptr<PersistentModel>& model);
    void assertThread() const;
    // The save that waited for another context's hold on the store's writes.
    void saveAfterWriteHold();
    // For adoptStored: a record that came over points at the records that stand for its links
    // here (or reads its lists again); a record held here takes another's stored values; a
    // record the store no longer has leaves.
    void relink(PersistentModel& model, const Adoption& adoption, bool readListsAgain) const;
    void takeStoredValues(PersistentModel& held, const PersistentModel& stored);
    void takeStoredFieldValues(PersistentModel& held, const PersistentModel& stored, bool pending, int count);
    static void takeStoredLists(PersistentModel& held);
    void forgetStoredDeletion(const std::shared_ptr<PersistentModel>& model);
    void refreshFromStore(PersistentModel& held);

    std::shared_ptr<ModelContainer> m_container;
    // The request a context made on a background load works for (BackgroundWork::run): its reads
    // stop once a newer request cancels it. Declared before the connection, which uses it.
    std::unique_ptr<CancellationToken> m_cancellation;
    std::unique_ptr<SqliteDatabase> m_db;
    QThread* m_thread;
    QHash<qint64, std::weak_ptr<PersistentModel>> m_registry[entityKindCount];
    // Pending work, in the order it happened.
    PendingList m_inserted;
    PendingList m_changed;
    PendingList m_deleted;
    int m_pendingCount[entityKindCount] = {};
    quint64 m_pendingSequence = 0;
    std::vector<MarkState*> m_marks;        // active marks, oldest first
    std::unique_ptr<SaveInSteps> m_stepped; // after m_db: its open transaction goes first
    std::unique_ptr<BulkJobQueue> m_bulkJobs;
    bool m_waitsForWriteHold = false;
};
