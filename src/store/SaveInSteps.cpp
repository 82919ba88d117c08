#include "store/SaveInSteps.h"

#include "platform/ConsoleLine.h"
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/ReleaseInTurns.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "store/Tag.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

// One save in steps, from its begin to its commit or abandon.
struct SaveInSteps::Run {
    // From the transaction's begin to its end (declared first: let go after the transaction).
    ModelContainer::WriteHold writeHold;
    std::unique_ptr<SqliteTransaction> transaction; // open from the first step on
    std::vector<Written> written;
    bool tagsTouched = false;
    bool inLog = false;                // everything written is in the write-ahead log
    bool lost = false;                 // SQLite ended the transaction itself after a failure
    bool claiming = false;             // a Work claim lives
    qint64 cacheSize = 0;              // the connection's own page cache size, put back at the end
    std::optional<qint64> tempStore;   // where the connection keeps its temporary files, while in memory
    bool callerSyncs = false;          // LogSync::byCaller
    std::optional<qint64> synchronous; // the connection's own sync level, while the steps' is set
};

// A record a step wrote, as it was before, so an abandon can make it pending again.
struct SaveInSteps::Written {
    std::shared_ptr<PersistentModel> model;
    PersistentModel::State before;
    PersistentModel::State beforeDelete; // for a deletion: the state the record had before it
    std::unique_ptr<QVariantList> snapshot;
    bool linksDirty;
    quint8 owners;          // whose work it held
    bool tagsKnown = false; // an entry's tags as the step wrote them
    std::vector<std::shared_ptr<PersistentModel>> tags;
};

// The pending records one write took, in the order written, and where the deletions stood.
struct SaveInSteps::PendingSlice {
    std::vector<std::shared_ptr<PersistentModel>> pendingDeletions; // m_deleted as it was
    std::vector<size_t> deletions;                                  // the written ones among them
    std::vector<std::shared_ptr<PersistentModel>> inserted;
    std::vector<std::shared_ptr<PersistentModel>> changed;
    bool more = false; // accepted records are left

    bool empty() const { return deletions.empty() && inserted.empty() && changed.empty(); }
};

namespace {

// The page cache of a connection saving in steps, set by what the save mostly does.
//
// A save that mostly adds records (a restore, a large sync) writes fresh pages that no later step
// reads back. Its cache is the most its last step writes into the log at once
// (sqlite3_db_cacheflush writes every page still dirty in one call: about 2,000 frames at 8 MiB). A
// larger one goes into the log while the steps run: once the cache is full, each page SQLite
// needs room for first puts the least recently used dirty page into the log, a page at a time
// inside the step that dirtied the new one. Those are pages no step has touched for a while (full
// table leaves, long texts), so pages still being changed stay in memory and most pages reach the
// log once. (A page written to the log twice in one transaction is overwritten in place, and the
// commit then reads back and re-checksums every frame after the first one overwritten.)
//
// A save that mostly changes stored records (the repairs) reads the store between its steps (the
// next entries to repair) as it writes: room for tens of thousands of records keeps those reads in
// memory and the changed pages out of the log until the end.
constexpr qint64 addingSaveCacheKiB = 8 * 1024;
constexpr qint64 changingSaveCacheKiB = 64 * 1024;

// Puts back the connection's own settings that a save in steps changed.
void restoreSettings(SqliteDatabase& db, qint64 cacheSize, std::optional<qint64> synchronous,
                     std::optional<qint64> tempStore) {
    try {
        db.exec(QStringLiteral("PRAGMA cache_size = %1").arg(cacheSize));
        if (synchronous)
            db.exec(QStringLiteral("PRAGMA synchronous = %1").arg(*synchronous));
        if (tempStore)
            db.exec(QStringLiteral("PRAGMA temp_store = %1").arg(*tempStore));
    } catch (const StoreError&) {
        // The connection is failing; its next statement reports it.
    }
}

// Each step is a savepoint inside the save's transaction, so SQLite keeps a copy of every page a
// step changes for the first time (the step's own journal), to take the step back on a failure.
// In a file, that copy is a write to the disk cache for every page of every step: kept in memory,
// it costs a copy. Its size is what one step touches, a few hundred pages at most. What the
// connection had is kept to be put back; none when it cannot be changed now (a temporary table
// in a transaction), and the steps then write their journals to files as before.
std::optional<qint64> keepStepJournalsInMemory(SqliteDatabase& db) {
    try {
        const qint64 was = db.scalar(QStringLiteral("PRAGMA temp_store")).toLongLong();
        if (was == 2)
            return std::nullopt;
        db.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
        return was;
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

} // namespace

SaveInSteps::SaveInSteps(ModelContext& context) : m_context(context) {}

SaveInSteps::~SaveInSteps() = default;

bool SaveInSteps::isStepWork(const PersistentModel& model) {
    return model.m_steppedOwners & ownedBySteps;
}

bool SaveInSteps::isOthersOnly(const PersistentModel& model) {
    return (model.m_steppedOwners & (ownedBySteps | ownedByOthers)) == ownedByOthers;
}

SaveInSteps::Work::Work(ModelContext& context) : m_context(&context) {
    if (const auto& run = context.m_stepped->m_run) {
        m_was = run->claiming;
        run->claiming = true;
    }
}

SaveInSteps::Work::~Work() {
    if (m_context && m_context->m_stepped->m_run)
        m_context->m_stepped->m_run->claiming = m_was;
}

SaveInSteps::CheckpointHold::CheckpointHold(ModelContext& context) : m_context(&context) {
    context.assertThread();
    SaveInSteps& stepped = *context.m_stepped;
    if (stepped.m_checkpointHolds++ > 0)
        return;
    try {
        SqliteDatabase& db = *context.m_db;
        stepped.m_checkpointEvery = db.scalar(QStringLiteral("PRAGMA wal_autocheckpoint")).toLongLong();
        db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    } catch (const StoreError&) {
        // The connection is failing; its next statement reports it.
    }
}

SaveInSteps::CheckpointHold::~CheckpointHold() {
    if (!m_context || --m_context->m_stepped->m_checkpointHolds > 0)
        return;
    try {
        m_context->m_db->exec(
            QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(m_context->m_stepped->m_checkpointEvery));
    } catch (const StoreError&) {
        // As above.
    }
}

void SaveInSteps::noteOwner(PersistentModel* model, bool fresh) {
    if (!m_run)
        return;
    if (fresh)
        model->m_steppedOwners = 0;
    if (m_run->claiming) {
        model->m_steppedOwners |= ownedBySteps;
        return;
    }
    if (isStepWork(*model) && !(model->m_steppedOwners & ownedByOthers) && !m_othersBase.contains(model))
        m_othersBase.insert(model, othersBase(*model, fieldValues(*model)));
    model->m_steppedOwners |= ownedByOthers;
}

void SaveInSteps::noteDeletion(PersistentModel* model) {
    if (m_run && m_run->claiming)
        model->m_steppedOwners |= deletedBySteps;
}

SaveInSteps::OthersBase SaveInSteps::othersBase(const PersistentModel& model, QVariantList values) {
    OthersBase base;
    base.values = std::move(values);
    if (model.entityKind() == EntityKind::JournalEntry) {
        const auto& entry = static_cast<const JournalEntry&>(model);
        base.tagsKnown = entry.m_tags.loaded;
        base.tags.assign(entry.m_tags.items.begin(), entry.m_tags.items.end());
    }
    return base;
}

QVariantList SaveInSteps::fieldValues(const PersistentModel& model) {
    const int count = static_cast<int>(model.entity().fields.size());
    QVariantList values;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values.append(model.fieldValue(i));
    return values;
}

void SaveInSteps::begin(LogSync sync) {
    if (m_run)
        throw std::logic_error("A save in steps is already under way");
    auto stepped = std::make_unique<Run>();
    stepped->cacheSize = m_context.m_db->scalar(QStringLiteral("PRAGMA cache_size")).toLongLong();
    const bool adding = m_context.m_inserted.size() > m_context.m_changed.size() + m_context.m_deleted.size();
    m_context.m_db->exec(
        QStringLiteral("PRAGMA cache_size = -%1").arg(adding ? addingSaveCacheKiB : changingSaveCacheKiB));
    stepped->tempStore = keepStepJournalsInMemory(*m_context.m_db);
    stepped->callerSyncs = sync == LogSync::byCaller;
    m_run = std::move(stepped);
    m_othersWaiting = false;
    m_othersBase.clear();
    // What is pending now is the save's own work.
    for (const auto* list : {&m_context.m_inserted, &m_context.m_changed, &m_context.m_deleted})
        list->forEach(
            [](const std::shared_ptr<PersistentModel>& model) { model->m_steppedOwners = ownedBySteps; });
}

SaveInSteps::PendingSlice SaveInSteps::writePending(const std::function<bool(const PersistentModel&)>& take,
                                                    std::optional<std::chrono::milliseconds> budget) {
    QElapsedTimer clock;
    clock.start();
    // At least one record per call, so every step gets somewhere.
    size_t count = 0;
    const auto timeUp = [&] { return budget && count > 0 && clock.elapsed() >= budget->count(); };

    PendingSlice slice;
    // Deletions first, children before owners, so a name freed by a deleted tag can be taken. The
    // list itself keeps its order (marks count positions in it).
    slice.pendingDeletions = m_context.m_deleted.items();
    std::vector<size_t> accepted;
    for (int order = 0; order <= ModelContext::deleteOrder(EntityKind::Journal); ++order) {
        for (size_t i = 0; i < slice.pendingDeletions.size(); ++i) {
            const PersistentModel& model = *slice.pendingDeletions[i];
            if (ModelContext::deleteOrder(model.entityKind()) == order && take(model))
                accepted.push_back(i);
        }
    }

    m_context.m_db->exec(QStringLiteral("SAVEPOINT qn_step"));
    try {
        size_t done = 0;
        for (; done < accepted.size() && !timeUp(); ++done, ++count)
            m_context.writeDeletion(*slice.pendingDeletions[accepted[done]]);
        slice.deletions.assign(accepted.begin(), accepted.begin() + ptrdiff_t(done));
        slice.more = done < accepted.size();
        for (auto [list, out] : {std::pair{&m_context.m_inserted, &slice.inserted},
                                 std::pair{&m_context.m_changed, &slice.changed}}) {
            if (slice.more)
                break;
            list->forEachWhile([&](const std::shared_ptr<PersistentModel>& model) {
                if (!take(*model))
                    return true;
                if (timeUp()) {
                    slice.more = true;
                    return false;
                }
                if (model->m_state == PersistentModel::State::Inserted)
                    m_context.writeInsertion(*model);
                else
                    m_context.writeUpdate(*model);
                m_context.writeTagLinks(*model);
                out->push_back(model);
                ++count;
                return true;
            });
        }
        m_context.m_db->exec(QStringLiteral("RELEASE qn_step"));
    } catch (...) {
        try {
            m_context.m_db->exec(QStringLiteral("ROLLBACK TO qn_step; RELEASE qn_step"));
        } catch (const StoreError&) {
            // The transaction itself is lost; its commit reports that.
        }
        throw;
    }
    return slice;
}

void SaveInSteps::leavePendingLists(const PendingSlice& slice) {
    const auto leave = [&](const std::shared_ptr<PersistentModel>& model) {
        --m_context.m_pendingCount[static_cast<int>(model->entityKind())];
        for (ModelContext::MarkState* mark : m_context.m_marks)
            mark->touched.remove(model.get());
    };
    if (!slice.deletions.empty()) {
        std::vector<bool> taken(slice.pendingDeletions.size(), false);
        for (const size_t i : slice.deletions) {
            taken[i] = true;
            leave(slice.pendingDeletions[i]);
        }
        // A mark's deletions are those after its position: the written ones before it move it.
        for (ModelContext::MarkState* mark : m_context.m_marks)
            mark->deletedCount -=
                size_t(std::count(taken.begin(), taken.begin() + ptrdiff_t(mark->deletedCount), true));
        for (const size_t i : slice.deletions)
            m_context.m_deleted.remove(slice.pendingDeletions[i].get());
    }
    for (const auto& model : slice.inserted) {
        m_context.m_inserted.remove(model.get());
        leave(model);
    }
    for (const auto& model : slice.changed) {
        m_context.m_changed.remove(model.get());
        leave(model);
    }
}

void SaveInSteps::requireTransaction() {
    const auto lost = [] {
        return StoreError(
            StoreError::Kind::Io,
            QStringLiteral("The store ended the transaction of the save in steps after a failure; "
                           "nothing of it was kept."));
    };
    if (m_run->lost)
        throw lost();
    if (!m_run->transaction) {
        if (m_run->callerSyncs && !m_run->synchronous) {
            // Only for the steps' own transaction: others' saves are written in transactions of
            // their own, never while it is open, and the level is back before they are. The log
            // is still synced before any checkpoint copies it into the store file, and its header
            // when it starts over; what is left out is the commit's sync.
            const qint64 level = m_context.m_db->scalar(QStringLiteral("PRAGMA synchronous")).toLongLong();
            m_context.m_db->exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
            m_run->synchronous = level;
        }
        // Other contexts of the thread must not write while this transaction waits across turns:
        // theirs would wait for its lock on the thread that is to end it. (Jobs take turns, so
        // another context's hold here is a fault; the step fails rather than wait for it.)
        if (m_context.container().areWritesHeldFrom(m_context))
            throw StoreError(
                StoreError::Kind::Busy,
                QStringLiteral("Another save in steps holds the store; this one waits its turn."));
        m_run->writeHold = m_context.container().holdWrites(m_context);
        m_run->transaction = std::make_unique<SqliteTransaction>(*m_context.m_db);
        return;
    }
    // A failure such as a full disk can make SQLite roll the whole transaction back itself: the
    // next savepoint would then open a transaction of its own and commit at its release.
    if (sqlite3_get_autocommit(m_context.m_db->handle())) {
        m_run->lost = true;
        throw lost();
    }
}

bool SaveInSteps::step(std::chrono::milliseconds budget) {
    if (!m_run)
        throw std::logic_error("No save in steps is under way");
    requireTransaction();
    PendingSlice slice;
    try {
        slice = writePending(isStepWork, budget);
    } catch (...) {
        if (sqlite3_get_autocommit(m_context.m_db->handle()))
            m_run->lost = true;
        throw;
    }
    if (slice.empty()) {
        if (!m_run->inLog) {
            // A step of its own: the pages still dirty in SQLite's cache (at most the cache set
            // at the begin) go into the log, so that the log can be put on the disk before the commit
            // (WriteAheadLog::syncToDisk). A failure here is the commit's to report: it writes
            // them anyway.
            sqlite3_db_cacheflush(m_context.m_db->handle());
            m_run->inLog = true;
        }
        return true;
    }
    m_run->inLog = false;
    leavePendingLists(slice);
    // All of the step is in: its records are written, as a save would leave them.
    auto& written = m_run->written;
    for (const size_t i : slice.deletions) {
        const auto& model = slice.pendingDeletions[i];
        m_run->tagsTouched = m_run->tagsTouched || model->entityKind() == EntityKind::Tag;
        written.push_back({model,
                           PersistentModel::State::Deleted,
                           model->m_stateBeforeDelete,
                           nullptr,
                           model->m_linksDirty,
                           model->m_steppedOwners,
                           false,
                           {}});
    }
    for (const auto* list : {&slice.inserted, &slice.changed}) {
        for (const auto& model : *list) {
            m_run->tagsTouched = m_run->tagsTouched || model->entityKind() == EntityKind::Tag;
            written.push_back({model,
                               model->m_state,
                               PersistentModel::State::Detached,
                               std::move(model->m_snapshot),
                               model->m_linksDirty,
                               model->m_steppedOwners,
                               false,
                               {}});
            if (model->entityKind() == EntityKind::JournalEntry) {
                const auto& entry = static_cast<const JournalEntry&>(*model);
                written.back().tagsKnown = entry.m_tags.loaded;
                written.back().tags.assign(entry.m_tags.items.begin(), entry.m_tags.items.end());
            }
            model->m_state = PersistentModel::State::Clean;
            model->m_linksDirty = false;
            model->m_steppedOwners = 0;
        }
    }
    return false;
}

void SaveInSteps::forEachTarget(const PersistentModel& model, bool storedLinksOnly,
                                const std::function<void(PersistentModel*)>& visit) {
    if (model.entityKind() == EntityKind::JournalEntry) {
        const auto& entry = static_cast<const JournalEntry&>(model);
        visit(entry.m_journal.object.get());
        // Tag links are written only when they changed.
        if (!storedLinksOnly || model.m_linksDirty) {
            for (const auto& tag : entry.m_tags.items)
                visit(tag.get());
        }
    } else if (model.entityKind() == EntityKind::Attachment) {
        visit(static_cast<const Attachment&>(model).m_entry.object.get());
    }
}

bool SaveInSteps::othersNeedStepWork() const {
    // A record of the steps that is not stored yet cannot be pointed at from the store.
    const auto unstoredStepWork = [](const PersistentModel* target) {
        return target && target->m_state == PersistentModel::State::Inserted && isStepWork(*target);
    };
    bool needs = false;
    for (const auto* list : {&m_context.m_inserted, &m_context.m_changed}) {
        list->forEachWhile([&](const std::shared_ptr<PersistentModel>& model) {
            if (!isOthersOnly(*model))
                return true;
            forEachTarget(*model, true,
                          [&](PersistentModel* target) { needs = needs || unstoredStepWork(target); });
            return !needs;
        });
        if (needs)
            break;
    }
    return needs;
}

void SaveInSteps::saveOthers() {
    bool any = false;
    bool shared = false;
    for (const auto* list : {&m_context.m_inserted, &m_context.m_changed, &m_context.m_deleted}) {
        list->forEach([&](const std::shared_ptr<PersistentModel>& model) {
            any = any || isOthersOnly(*model);
            shared = shared || (isStepWork(*model) && (model->m_steppedOwners & ownedByOthers));
        });
    }
    // Records both changed are written by the steps; should the steps be discarded, what others
    // made of them is saved then.
    if (shared)
        m_othersWaiting = true;
    if (!any)
        return;
    // The steps hold the store's write lock from their first write to their commit, and work that
    // points at their unsaved records must follow them: it waits, and is written once they end.
    if (m_run->transaction || othersNeedStepWork()) {
        m_othersWaiting = true;
        return;
    }
    PendingSlice slice;
    {
        SqliteTransaction transaction(*m_context.m_db);
        slice = writePending(isOthersOnly, std::nullopt);
        transaction.commit();
    }
    leavePendingLists(slice);
    std::vector<std::shared_ptr<PersistentModel>> deleted;
    for (const size_t i : slice.deletions)
        deleted.push_back(slice.pendingDeletions[i]);
    bool tagsTouched = false;
    for (const auto* list : {&slice.inserted, &slice.changed, &deleted}) {
        for (const auto& model : *list)
            tagsTouched = tagsTouched || model->entityKind() == EntityKind::Tag;
    }
    const ModelChanges changes = m_context.finishStored(slice.inserted, slice.changed, deleted);
    emit m_context.didSave(changes);
    if (tagsTouched)
        emit m_context.tagListChanged();
}

void SaveInSteps::saveWaitingWork() {
    if (!m_othersWaiting)
        return;
    m_othersWaiting = false;
    try {
        m_context.save();
    } catch (const StoreError& error) {
        // It stays pending, for the next save to try again; whoever kept its words says so.
        printConsoleLine(QStringLiteral("Saving the changes made during a sync failed: ") +
                         error.description());
        emit m_context.waitedSaveFailed(error.reasonForUser());
    }
}

void SaveInSteps::commit() {
    if (!m_run)
        throw std::logic_error("No save in steps is under way");
    // The log this commit leaves is as large as everything the steps wrote; copying it into the
    // store file (SQLite's checkpoint at a commit) would hold the thread for as long again. It is
    // left to a checkpoint elsewhere (WriteAheadLog::checkpoint) or to a later commit.
    const qint64 checkpointEvery =
        m_context.m_db->scalar(QStringLiteral("PRAGMA wal_autocheckpoint")).toLongLong();
    m_context.m_db->exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    const auto restoreCheckpoints = qScopeGuard([&] {
        try {
            m_context.m_db->exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(checkpointEvery));
        } catch (const StoreError&) {
            // The connection is failing; its next statement reports it.
        }
    });
    try {
        if (m_run->transaction || m_run->lost) {
            requireTransaction();
            m_run->transaction->commit();
        }
    } catch (...) {
        abandon();
        throw;
    }
    const std::unique_ptr<Run> stepped = std::move(m_run);
    restoreSettings(*m_context.m_db, stepped->cacheSize, stepped->synchronous, stepped->tempStore);
    ModelChanges changes;
    for (const auto& record : stepped->written) {
        PersistentModel& model = *record.model;
        switch (record.before) {
        case PersistentModel::State::Inserted:
            ModelContext::settleWritingMark(model);
            changes.inserted.push_back(model.persistentModelID());
            break;
        case PersistentModel::State::Deleted:
            changes.deleted.push_back(model.persistentModelID());
            m_context.unregisterModel(&model);
            model.m_snapshot.reset();
            model.m_linksDirty = false;
            model.m_context = nullptr;
            break;
        default:
            ModelContext::settleWritingMark(model);
            changes.updated.push_back(model.persistentModelID());
            break;
        }
    }
    emit m_context.didSave(changes);
    if (stepped->tagsTouched)
        emit m_context.tagListChanged();
    releaseInTurns(&m_context, std::make_shared<std::vector<Written>>(std::move(stepped->written)));
    m_othersBase.clear();
    saveWaitingWork();
}

void SaveInSteps::abandon() {
    if (!m_run)
        return;
    m_run->transaction.reset(); // rolls back
    restoreWritten();
    restoreSettings(*m_context.m_db, m_run->cacheSize, m_run->synchronous, m_run->tempStore);
    m_run.reset();
}

void SaveInSteps::discard() {
    abandon();
    using State = PersistentModel::State;
    const auto stepsOnly = [](const PersistentModel& model) {
        return isStepWork(model) && !(model.m_steppedOwners & ownedByOthers);
    };

    bool tookBack = false;
    // A record both changed: its stored values again, but for what others edited in it (an
    // entry's tags too, unless they changed them).
    m_context.m_changed.forEach([&](const std::shared_ptr<PersistentModel>& model) {
        const auto base = m_othersBase.constFind(model.get());
        if (!isStepWork(*model) || base == m_othersBase.constEnd() || !model->m_snapshot)
            return;
        const QVariantList stored = *model->m_snapshot;
        for (int i = 0; i < stored.size() && i < base->values.size(); ++i) {
            if (model->fieldValue(i) == base->values.at(i) && model->fieldValue(i) != stored.at(i))
                model->restoreFieldValue(i, stored.at(i));
        }
        if (model->entityKind() == EntityKind::JournalEntry && base->tagsKnown) {
            auto& entry = static_cast<JournalEntry&>(*model);
            const bool untouched =
                entry.m_tags.loaded && entry.m_tags.items.size() == base->tags.size() &&
                std::equal(entry.m_tags.items.begin(), entry.m_tags.items.end(), base->tags.begin());
            if (untouched) {
                entry.m_linksDirty = false;
                entry.m_tags.reset(); // read again from the store
            }
        }
        tookBack = true;
    });

    // New records of the steps that others' work points at stay, with it.
    QSet<const PersistentModel*> adopted;
    std::function<void(PersistentModel*)> adopt = [&](PersistentModel* target) {
        if (!target || target->m_context != &m_context || target->m_state != State::Inserted ||
            !stepsOnly(*target) || adopted.contains(target))
            return;
        adopted.insert(target);
        forEachTarget(*target, false, adopt);
    };
    for (const auto* list : {&m_context.m_inserted, &m_context.m_changed}) {
        list->forEach([&](const std::shared_ptr<PersistentModel>& model) {
            if (model->m_steppedOwners & ownedByOthers)
                forEachTarget(*model, false, adopt);
        });
    }

    const auto leave = [&](PersistentModel& model) {
        --m_context.m_pendingCount[static_cast<int>(model.entityKind())];
        model.m_linksDirty = false;
        tookBack = true;
    };
    // Deletions the steps made: the records come back, with any edit of others.
    std::vector<std::shared_ptr<PersistentModel>> undeleted;
    m_context.m_deleted.removeIf(
        [](const PersistentModel& model) { return model.m_steppedOwners & deletedBySteps; },
        [&](PersistentModel& model) {
            model.m_state = model.m_stateBeforeDelete;
            if (model.m_state == State::Changed)
                undeleted.push_back(model.shared_from_this());
            else
                --m_context.m_pendingCount[static_cast<int>(model.entityKind())];
            tookBack = true;
        });
    for (const auto& model : undeleted)
        m_context.m_changed.append(model);
    // New records of the steps alone leave; their edits of stored records are undone.
    m_context.m_inserted.removeIf(
        [&](const PersistentModel& model) { return stepsOnly(model) && !adopted.contains(&model); },
        [&](PersistentModel& model) {
            leave(model);
            m_context.unregisterModel(&model);
            model.m_context = nullptr;
            model.m_state = State::Detached;
            model.m_rowid = 0;
        });
    m_context.m_changed.removeIf([&](const PersistentModel& model) { return stepsOnly(model); },
                                 [&](PersistentModel& model) {
                                     leave(model);
                                     m_context.restoreSnapshot(model);
                                     model.m_state = State::Clean;
                                 });
    m_othersBase.clear();
    for (const auto* list : {&m_context.m_inserted, &m_context.m_changed, &m_context.m_deleted})
        list->forEach([](const std::shared_ptr<PersistentModel>& model) { model->m_steppedOwners = 0; });
    m_context.resetMarks();
    if (tookBack)
        m_context.forgetRelationshipsAndAnnounceRollback();
    saveWaitingWork();
}

// Puts every record the steps wrote back among the pending changes, each as it was before its
// step: an insert pending again (or, deleted since, simply gone), an edit pending with its
// original values to roll back to, a deletion pending again. They were pending before any mark
// taken during the save could see them written, so they come back ahead of every mark's own work.
void SaveInSteps::restoreWritten() {
    using State = PersistentModel::State;
    std::vector<std::shared_ptr<PersistentModel>> deleted;
    std::vector<std::shared_ptr<PersistentModel>> inserted;
    std::vector<std::shared_ptr<PersistentModel>> changed;
    // Newest first: a record written twice (inserted, then deleted) is seen at its deletion first.
    auto& written = m_run->written;
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        auto& record = *it;
        const auto& model = record.model;
        const int kind = static_cast<int>(model->entityKind());
        model->m_steppedOwners |= record.owners;
        if (record.before == State::Deleted) {
            model->m_state = State::Deleted;
            model->m_stateBeforeDelete = record.beforeDelete;
            model->m_linksDirty = record.linksDirty;
            deleted.push_back(model);
            ++m_context.m_pendingCount[kind];
            continue;
        }
        switch (model->m_state) {
        case State::Clean:
            model->m_state = record.before;
            model->m_snapshot = std::move(record.snapshot);
            model->m_linksDirty = record.linksDirty;
            model->m_pendingSequence = 0;
            (record.before == State::Inserted ? inserted : changed).push_back(model);
            ++m_context.m_pendingCount[kind];
            break;
        case State::Changed:
            // Edited again after its step: still pending, now against what it was before the step.
            // What the step wrote is what the later edit started from.
            if (model->m_snapshot && !m_othersBase.contains(model.get())) {
                OthersBase base = othersBase(*model, *model->m_snapshot);
                base.tagsKnown = record.tagsKnown;
                base.tags = record.tags;
                m_othersBase.insert(model.get(), std::move(base));
            }
            model->m_linksDirty = model->m_linksDirty || record.linksDirty;
            if (record.before == State::Inserted) {
                m_context.m_changed.remove(model.get());
                model->m_snapshot.reset();
                model->m_state = State::Inserted;
                model->m_pendingSequence = 0;
                inserted.push_back(model);
            } else {
                model->m_snapshot = std::move(record.snapshot);
            }
            break;
        case State::Deleted: {
            // Deleted after its step.
            if (record.before != State::Inserted) {
                model->m_stateBeforeDelete = State::Changed;
                model->m_snapshot = std::move(record.snapshot);
                break;
            }
            // Never stored after all: it simply leaves, as a deleted new record does.
            if (const auto restored = std::find(deleted.begin(), deleted.end(), model);
                restored != deleted.end()) {
                deleted.erase(restored);
            } else {
                const auto at = size_t(m_context.m_deleted.indexOf(model.get()));
                for (ModelContext::MarkState* mark : m_context.m_marks) {
                    if (at < mark->deletedCount)
                        --mark->deletedCount;
                }
                m_context.m_deleted.remove(model.get());
            }
            --m_context.m_pendingCount[kind];
            m_context.unregisterModel(model.get());
            model->m_context = nullptr;
            break;
        }
        default:
            break;
        }
    }
    for (ModelContext::MarkState* mark : m_context.m_marks)
        mark->deletedCount += deleted.size();
    // Back in the order they were written, ahead of what is pending now.
    m_context.m_deleted.prepend({deleted.rbegin(), deleted.rend()});
    m_context.m_inserted.prepend({inserted.rbegin(), inserted.rend()});
    m_context.m_changed.prepend({changed.rbegin(), changed.rend()});
    written.clear();
}
