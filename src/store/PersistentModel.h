#pragma once

#include "store/EntityDescription.h"
#include "store/PersistentIdentifier.h"

#include <QObject>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <vector>

class ModelContext;
class SqliteStatement;

// A to-one reference: the target's row, and the target itself once it has been looked up (or
// while it is new and has no row yet).
template <class T> struct ToOneLink {
    qint64 rowid = 0;
    std::shared_ptr<T> object;
};

// A to-many list, loaded from the store on first use unless prefetched or new. Membership is
// answered from a set, so linking thousands of records to one owner stays linear.
template <class T> struct ToManyLink {
    bool loaded = false;
    std::vector<std::shared_ptr<T>> items;
    QSet<const void*> members;

    void append(std::shared_ptr<T> item) {
        members.insert(item.get());
        items.push_back(std::move(item));
    }
    template <class Source> void assign(Source&& source) {
        items.clear();
        members.clear();
        items.reserve(source.size());
        for (auto& item : source)
            append(std::static_pointer_cast<T>(std::move(item)));
        loaded = true;
    }
    void reset() {
        items.clear();
        members.clear();
        loaded = false;
    }
    bool removeItem(const void* item) {
        if (!members.remove(item))
            return false;
        // From the back: cascades remove a list's records last to first.
        auto it =
            std::find_if(items.rbegin(), items.rend(), [item](const auto& p) { return p.get() == item; });
        items.erase(std::next(it).base());
        return true;
    }
    bool containsItem(const void* item) const { return members.contains(item); }
};

// Base of the four record classes. A record lives in at most one model context and is used only
// on that context's thread. It is always owned by std::shared_ptr (make one with the class's
// make() function); the context keeps the pending ones alive and tracks the rest weakly.
//
// Every assignment to a field is announced through the field's own signal and changed(), also
// when the value is equal: observers of model objects see every write.
class PersistentModel : public QObject, public std::enable_shared_from_this<PersistentModel> {
    Q_OBJECT
public:
    ~PersistentModel() override;

    virtual const EntityDescription& entity() const = 0;
    EntityKind entityKind() const { return entity().kind; }

    // (entity, row); the row is 0 while the record has never been inserted.
    PersistentIdentifier persistentModelID() const { return {entityKind(), m_rowid}; }
    ModelContext* modelContext() const { return m_context; }
    // True from the moment the record is deleted in its context, before and after the save.
    bool isDeleted() const { return m_state == State::Deleted; }
    // True while the record belongs to `context` and is not deleted there: what a long job that
    // yields checks before it touches a record it looked up earlier.
    bool isLiveIn(const ModelContext& context) const { return m_context == &context && !isDeleted(); }
    // True while the record is inserted or changed and not yet saved.
    bool hasChanges() const { return m_state == State::Inserted || m_state == State::Changed; }
    // True while the store holds the record: saved and not yet deleted by a saved deletion.
    bool isStored() const {
        return m_state == State::Clean || m_state == State::Changed ||
               (m_state == State::Deleted && m_context && m_stateBeforeDelete != State::Inserted);
    }

    // Generic access used by predicates, sorting and rollback. To-one fields read as the
    // target's row (qint64) or a null QVariant.
    virtual QVariant fieldValue(int index) const = 0;
    QVariant fieldValue(QStringView name) const;

    // The loaded (or newly loaded) records of a to-many relationship.
    virtual std::vector<std::shared_ptr<PersistentModel>> relatedModels(int toManyIndex) = 0;

signals:
    void changed();

protected:
    PersistentModel() = default;

    // Call before every assignment: records the original values for rollback and registers the
    // record as changed in its context.
    void willChange();
    // The context that related records resolve through; null while detached.
    ModelContext* context() const { return m_context; }
    // Inserts `other` into this record's context when this record has one and `other` has none,
    // so linking a new record to a stored one brings it into the store on the next save.
    void adopt(PersistentModel* other);
    // Looks up a registered (live in memory) record without touching the store.
    std::shared_ptr<PersistentModel> registeredModel(EntityKind kind, qint64 rowid) const;
    // Resolves a to-one reference, loading the target from the store when needed.
    std::shared_ptr<PersistentModel> resolve(EntityKind kind, qint64 rowid) const;
    void loadRelated(int toManyIndex);
    void markLinksDirty();

    template <class T> std::shared_ptr<T> resolveLink(ToOneLink<T>& link) const {
        if (!link.object && link.rowid > 0)
            link.object = std::static_pointer_cast<T>(resolve(T::staticEntityKind, link.rowid));
        return link.object;
    }
    // The target if it is in memory, without loading it.
    template <class T> std::shared_ptr<T> peekLink(const ToOneLink<T>& link) const {
        if (link.object)
            return link.object;
        if (link.rowid > 0)
            return std::static_pointer_cast<T>(registeredModel(T::staticEntityKind, link.rowid));
        return nullptr;
    }
    template <class T> static qint64 linkRowid(const ToOneLink<T>& link) {
        return link.object ? link.object->m_rowid : link.rowid;
    }

    template <class T> std::shared_ptr<T> sharedSelf() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

private:
    friend class ModelContext;
    friend class SaveInSteps;
    friend class PendingList;
    friend class Journal;
    friend class JournalEntry;
    friend class Attachment;
    friend class Tag;

    enum class State : quint8 { Detached, Clean, Inserted, Changed, Deleted };

    // Used by the context: fast typed column access (columns in field order) and rollback.
    virtual void bindColumns(SqliteStatement& statement, int firstParameter) const = 0;
    virtual void readColumns(const SqliteStatement& statement, int firstColumn) = 0;
    virtual void restoreFieldValue(int index, const QVariant& value) = 0;
    virtual void setRelatedModels(int toManyIndex, std::vector<std::shared_ptr<PersistentModel>> models) = 0;
    virtual bool isRelatedLoaded(int toManyIndex) const = 0;
    virtual void forgetRelationships() = 0; // drops loaded lists and resolved targets
    virtual void setToOneTarget(int, std::shared_ptr<PersistentModel>) {} // prefetched target
    virtual void unlinkFromRelated() {} // on deletion: leaves the related records' lists

    ModelContext* m_context = nullptr;
    qint64 m_rowid = 0;
    bool m_registered = false; // in its context's identity map, under m_registeredKind
    EntityKind m_registeredKind = EntityKind::Journal;
    size_t m_pendingSlot = 0; // place in the context's pending list it is in
    State m_state = State::Detached;
    State m_stateBeforeDelete = State::Detached;
    quint64 m_pendingSequence = 0; // when the record last became pending (insert or first edit)
    bool m_linksDirty = false;     // entry–tag links to rewrite on save
    // While a save in steps runs: whose work the pending record holds (ModelContext::Owner bits).
    quint8 m_steppedOwners = 0;
    std::unique_ptr<QVariantList> m_snapshot; // field values before the first unsaved change
};

// Reads an optional value from a QVariant (null QVariant → no value).
template <class V> std::optional<V> optionalFromVariant(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.value<V>();
}
template <class V> QVariant variantFromOptional(const std::optional<V>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}
