/*
 * Passes on to the record's context what the record cannot do alone (change tracking, insertion,
 * lookup, loading); a detached record has none, so its edits go unregistered, lookups give null
 * and lists come out empty.
 */
#include "store/PersistentModel.h"

#include "store/ModelContext.h"

PersistentModel::~PersistentModel() {
    // The kind comes from the map's side: entity() belongs to the part already destroyed.
    if (m_context && m_registered)
        m_context->forgetExpired(m_registeredKind, m_rowid);
}

QVariant PersistentModel::fieldValue(QStringView name) const {
    const int index = entity().fieldIndex(name);
    // An unknown name reads as an invalid QVariant, the same as a missing value.
    return index < 0 ? QVariant() : fieldValue(index);
}

void PersistentModel::willChange() {
    if (m_context)
        m_context->markChanged(this);
}

void PersistentModel::adopt(PersistentModel* other) {
    // The state test also keeps out a record that was deleted and has already left its context.
    if (m_context && other && !other->m_context && other->m_state == State::Detached)
        m_context->insert(other->shared_from_this());
}

std::shared_ptr<PersistentModel> PersistentModel::registeredModel(EntityKind kind, qint64 rowid) const {
    return m_context ? m_context->registered(kind, rowid) : nullptr;
}

std::shared_ptr<PersistentModel> PersistentModel::resolve(EntityKind kind, qint64 rowid) const {
    return m_context ? m_context->model(PersistentIdentifier{kind, rowid}) : nullptr;
}

void PersistentModel::loadRelated(int toManyIndex) {
    if (m_context)
        m_context->loadRelated(this, toManyIndex);
    else
        setRelatedModels(toManyIndex, {});
}

void PersistentModel::markLinksDirty() {
    m_linksDirty = true;
}
