// Taking pending work back: all of it (rollback()), or only what one piece of work made pending
// since its mark (rollback(mark)).
//
// The rule: a mark takes back exactly the work that became pending after it, and leaves what was
// pending before it as it was then. Records inserted since leave the context; records first
// edited since get their stored values back; records already pending at the mark get the values
// they had at the mark (noted the first time each is edited after it); deletions since come back,
// and records inserted before the mark and deleted since are pending inserts again. So a job whose
// save fails takes back its own changes without discarding the user's edits pending beside them,
// and never leaves them to ride along in someone else's save.
#include "store/ModelContext.h"

#include "store/JournalEntry.h"

#include <algorithm>

void ModelContext::rollback() {
    assertThread();
    if (!hasChanges())
        return;
    const auto inserted = m_inserted.take();
    const auto changed = m_changed.take();
    const auto deleted = m_deleted.take();
    std::fill(std::begin(m_pendingCount), std::end(m_pendingCount), 0);
    resetMarks();

    const auto restore = &ModelContext::restoreSnapshot;
    for (const auto& model : inserted) {
        unregisterModel(model.get());
        model->m_context = nullptr;
        model->m_state = PersistentModel::State::Detached;
        model->m_rowid = 0;
        model->m_linksDirty = false;
    }
    for (const auto& model : changed) {
        model->m_linksDirty = false;
        restore(*model);
        model->m_state = PersistentModel::State::Clean;
    }
    for (const auto& model : deleted) {
        model->m_linksDirty = false;
        restore(*model);
        model->m_state = PersistentModel::State::Clean;
    }
    // Lists edited by the discarded work are read again from the store on next use.
    forgetRelationshipsAndAnnounceRollback();
}

void ModelContext::forgetRelationshipsAndAnnounceRollback() {
    // Every record held meanwhile: one released by another's list would leave the identity map
    // inside the loop.
    for (const auto& model : liveRegisteredModels())
        model->forgetRelationships();
    emit didRollback();
    emit tagListChanged();
}

void ModelContext::restoreSnapshot(PersistentModel& model) {
    if (!model.m_snapshot)
        return;
    const QVariantList snapshot = *model.m_snapshot;
    model.m_snapshot.reset();
    for (int i = 0; i < snapshot.size(); ++i) {
        if (model.fieldValue(i) != snapshot.at(i))
            model.restoreFieldValue(i, snapshot.at(i));
    }
}

ModelContext::PendingMark::PendingMark(ModelContext* context, std::shared_ptr<MarkState> state)
    : m_context(context), m_state(std::move(state)) {}

ModelContext::PendingMark::PendingMark(PendingMark&& other) noexcept
    : m_context(std::move(other.m_context)), m_state(std::move(other.m_state)) {
    other.m_context = nullptr;
}

ModelContext::PendingMark& ModelContext::PendingMark::operator=(PendingMark&& other) noexcept {
    if (this != &other) {
        release();
        m_context = std::move(other.m_context);
        m_state = std::move(other.m_state);
        other.m_context = nullptr;
    }
    return *this;
}

ModelContext::PendingMark::~PendingMark() {
    release();
}

void ModelContext::PendingMark::release() {
    if (m_context && m_state) {
        auto& marks = m_context->m_marks;
        marks.erase(std::remove(marks.begin(), marks.end(), m_state.get()), marks.end());
    }
    m_state.reset();
    m_context = nullptr;
}

ModelContext::PendingMark ModelContext::markPendingChanges() {
    assertThread();
    auto state = std::make_shared<MarkState>();
    state->sequence = m_pendingSequence + 1;
    state->deletedCount = m_deleted.size();
    m_marks.push_back(state.get());
    return PendingMark(this, std::move(state));
}

void ModelContext::resetMarks() {
    for (MarkState* mark : m_marks) {
        mark->sequence = m_pendingSequence + 1;
        mark->deletedCount = m_deleted.size();
        mark->touched.clear();
        mark->droppedInserts.clear();
    }
}

void ModelContext::recordForMarks(PersistentModel* model) {
    for (MarkState* mark : m_marks) {
        if (model->m_pendingSequence >= mark->sequence || mark->touched.contains(model))
            continue;
        if (model->m_state != PersistentModel::State::Inserted &&
            model->m_state != PersistentModel::State::Changed)
            continue;
        MarkState::Recorded recorded;
        recorded.model = model->shared_from_this();
        const int count = static_cast<int>(model->entity().fields.size());
        recorded.values.reserve(count);
        for (int i = 0; i < count; ++i)
            recorded.values.append(model->fieldValue(i));
        recorded.linksDirty = model->m_linksDirty;
        if (model->entityKind() == EntityKind::JournalEntry) {
            const auto* entry = static_cast<const JournalEntry*>(model);
            recorded.tagsLoaded = entry->m_tags.loaded;
            recorded.tags = entry->m_tags.items;
        }
        mark->touched.insert(model, std::move(recorded));
    }
}

void ModelContext::rollback(const PendingMark& mark) {
    assertThread();
    if (mark.m_context != this || !mark.m_state)
        return;
    MarkState& state = *mark.m_state;
    bool tookBack = false;

    // Deletions since the mark, newest first: the records come back as they were before.
    while (m_deleted.size() > state.deletedCount) {
        auto model = m_deleted.back();
        m_deleted.popBack();
        const int kind = static_cast<int>(model->entityKind());
        model->m_state = model->m_stateBeforeDelete;
        if (model->m_state == PersistentModel::State::Changed)
            m_changed.append(model);
        else
            --m_pendingCount[kind];
        tookBack = true;
    }
    // Records inserted before the mark and deleted since are pending inserts again, in their
    // original order.
    bool reinserted = false;
    for (const auto& model : state.droppedInserts) {
        if (model->m_context || model->m_state != PersistentModel::State::Deleted)
            continue;
        model->m_context = this;
        model->m_state = PersistentModel::State::Inserted;
        registerModel(model);
        m_inserted.append(model);
        ++m_pendingCount[static_cast<int>(model->entityKind())];
        reinserted = true;
        tookBack = true;
    }
    if (reinserted)
        m_inserted.sortBy([](const PersistentModel& model) { return model.m_pendingSequence; });
    // Takes the records of `list` that became pending since the mark out of it, after `undo`.
    auto takeBackSince = [&](PendingList& list, auto undo) {
        list.removeIf([&](const PersistentModel& model) { return model.m_pendingSequence >= state.sequence; },
                      [&](PersistentModel& model) {
                          undo(model);
                          model.m_linksDirty = false;
                          --m_pendingCount[static_cast<int>(model.entityKind())];
                          tookBack = true;
                      });
    };
    // Records inserted since leave.
    takeBackSince(m_inserted, [this](PersistentModel& model) {
        unregisterModel(&model);
        model.m_context = nullptr;
        model.m_state = PersistentModel::State::Detached;
        model.m_rowid = 0;
    });
    // Records first edited since get their stored values back.
    takeBackSince(m_changed, [](PersistentModel& model) {
        restoreSnapshot(model);
        model.m_state = PersistentModel::State::Clean;
    });
    // Records already pending at the mark get the values they had then.
    for (auto it = state.touched.begin(); it != state.touched.end(); ++it) {
        MarkState::Recorded& recorded = it.value();
        PersistentModel& model = *recorded.model;
        for (int i = 0; i < recorded.values.size(); ++i) {
            if (model.fieldValue(i) != recorded.values.at(i))
                model.restoreFieldValue(i, recorded.values.at(i));
        }
        model.m_linksDirty = recorded.linksDirty;
        if (model.entityKind() == EntityKind::JournalEntry) {
            auto& entry = static_cast<JournalEntry&>(model);
            if (recorded.tagsLoaded)
                entry.m_tags.assign(recorded.tags);
            else
                entry.m_tags.reset();
            emit entry.tagsChanged();
        }
        tookBack = true;
    }
    state.touched.clear();
    state.droppedInserts.clear();
    state.deletedCount = m_deleted.size();
    state.sequence = m_pendingSequence + 1;
    if (!tookBack)
        return;
    // Lists that the taken-back work edited are read again on next use (they merge what is
    // still pending); lists of tags being edited keep their pending contents.
    forgetRelationshipsAndAnnounceRollback();
}
