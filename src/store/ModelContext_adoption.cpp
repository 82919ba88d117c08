// Taking over the records another context of this thread has just committed.
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/Tag.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The record that stands here for `record`, which came from the other context: the one held here
// already, or `record` itself once it came over; none for a record that did not come over.
template <class T>
std::shared_ptr<T> adoptedAs(const ModelContext::Adoption& adoption, const std::shared_ptr<T>& record,
                             const ModelContext* here) {
    if (!record)
        return nullptr;
    const auto standIn = adoption.standIns.constFind(record.get());
    if (standIn != adoption.standIns.constEnd())
        return std::static_pointer_cast<T>(standIn.value());
    return record->modelContext() == here ? record : nullptr;
}

template <class T>
void relinkOne(ToOneLink<T>& link, const ModelContext::Adoption& adoption, const ModelContext* here) {
    if (link.object)
        link.object = adoptedAs(adoption, link.object, here);
}

// A list that names a record that did not come over is read again when next used. Most lists name
// records that came over themselves: those stay as they are.
template <class T>
void relinkList(ToManyLink<T>& list, const ModelContext::Adoption& adoption, const ModelContext* here) {
    if (!list.loaded)
        return;
    const bool same = std::all_of(list.items.begin(), list.items.end(), [&](const std::shared_ptr<T>& item) {
        return item->modelContext() == here && !adoption.standIns.contains(item.get());
    });
    if (same)
        return;
    std::vector<std::shared_ptr<T>> items;
    items.reserve(list.items.size());
    for (const auto& item : list.items) {
        auto adopted = adoptedAs(adoption, item, here);
        if (!adopted) {
            list.reset();
            return;
        }
        items.push_back(std::move(adopted));
    }
    list.assign(std::move(items));
}

} // namespace

void ModelContext::relink(PersistentModel& model, const Adoption& adoption, bool readListsAgain) const {
    switch (model.entityKind()) {
    case EntityKind::Journal: {
        // A journal's entries may have changed here meanwhile: read again when used.
        static_cast<Journal&>(model).m_entries.reset();
        break;
    }
    case EntityKind::JournalEntry: {
        auto& entry = static_cast<JournalEntry&>(model);
        relinkOne(entry.m_journal, adoption, this);
        if (readListsAgain) {
            entry.m_attachments.reset();
            entry.m_tags.reset();
        } else {
            relinkList(entry.m_attachments, adoption, this);
            relinkList(entry.m_tags, adoption, this);
        }
        break;
    }
    case EntityKind::Attachment:
        relinkOne(static_cast<Attachment&>(model).m_entry, adoption, this);
        break;
    case EntityKind::Tag:
        break;
    }
}

void ModelContext::takeStoredValues(PersistentModel& held, const PersistentModel& stored) {
    const int count = static_cast<int>(held.entity().fields.size());
    const bool pending = held.m_state == PersistentModel::State::Changed && held.m_snapshot;
    if (pending)
        recordForMarks(&held);
    if (!pending && held.entityKind() == EntityKind::JournalEntry) {
        // The common case, and the many one (a journal whose entries are all held): field by field
        // in their own types.
        static_cast<JournalEntry&>(held).takeStoredValues(static_cast<const JournalEntry&>(stored));
    } else {
        takeStoredFieldValues(held, stored, pending, count);
    }
    takeStoredLists(held);
}

void ModelContext::takeStoredFieldValues(PersistentModel& held, const PersistentModel& stored, bool pending,
                                         int count) {
    for (int i = 0; i < count; ++i) {
        const QVariant value = stored.fieldValue(i);
        if (pending) {
            // A field the pending change set keeps its value; it starts from the stored one now.
            QVariant& base = (*held.m_snapshot)[i];
            if (held.fieldValue(i) == base && held.fieldValue(i) != value)
                held.restoreFieldValue(i, value);
            base = value;
        } else if (held.fieldValue(i) != value) {
            held.restoreFieldValue(i, value);
        }
    }
}

void ModelContext::takeStoredLists(PersistentModel& held) {
    // Lists are read again when next used, unless a pending change edited them.
    switch (held.entityKind()) {
    case EntityKind::Journal: {
        auto& journal = static_cast<Journal&>(held);
        if (journal.m_entries.loaded) {
            journal.m_entries.reset();
            emit journal.entriesChanged();
        }
        break;
    }
    case EntityKind::JournalEntry: {
        auto& entry = static_cast<JournalEntry&>(held);
        if (entry.m_journal.object && entry.m_journal.object->m_rowid != entry.m_journal.rowid)
            entry.m_journal.object.reset();
        if (entry.m_attachments.loaded) {
            entry.m_attachments.reset();
            emit entry.attachmentsChanged();
        }
        if (entry.m_tags.loaded && !entry.m_linksDirty) {
            entry.m_tags.reset();
            emit entry.tagsChanged();
        }
        break;
    }
    case EntityKind::Attachment: {
        auto& attachment = static_cast<Attachment&>(held);
        if (attachment.m_entry.object && attachment.m_entry.object->m_rowid != attachment.m_entry.rowid)
            attachment.m_entry.object.reset();
        break;
    }
    case EntityKind::Tag:
        break;
    }
}

void ModelContext::forgetStoredDeletion(const std::shared_ptr<PersistentModel>& model) {
    if (model->isDeleted())
        return;
    if (model->m_state == PersistentModel::State::Changed) {
        // A pending change of a record the store no longer has would write nothing.
        m_changed.remove(model.get());
        --m_pendingCount[static_cast<int>(model->entityKind())];
        for (MarkState* mark : m_marks)
            mark->touched.remove(model.get());
    }
    model->unlinkFromRelated();
    unregisterModel(model.get());
    model->m_snapshot.reset();
    model->m_linksDirty = false;
    model->m_stateBeforeDelete = PersistentModel::State::Clean;
    model->m_state = PersistentModel::State::Deleted;
    model->m_context = nullptr;
}

void ModelContext::refreshFromStore(PersistentModel& held) {
    const EntityDescription& entity = held.entity();
    auto stmt = m_db->prepare(QStringLiteral("SELECT %1 FROM %2 t WHERE t.pk = ?")
                                  .arg(entity.selectColumns(QStringLiteral("t")), entity.tableName()));
    stmt->bind(1, held.m_rowid);
    if (stmt->step()) {
        const auto stored = entity.create();
        stored->readColumns(*stmt, 1);
        stmt->reset();
        takeStoredValues(held, *stored);
        return;
    }
    stmt->reset();
}

ModelContext::Adoption ModelContext::adoptStored(ModelContext& from, const ModelChanges& committed,
                                                 const QSet<PersistentIdentifier>& changedHere) {
    assertThread();
    from.assertThread();
    if (&from == this || &from.container() != &container())
        throw std::logic_error("Records are adopted from another context of the same store");
    if (from.hasChanges() || from.isSavingInSteps())
        throw std::logic_error("Only stored records are adopted");

    // Only a record `from` wrote holds what the store holds now. One it merely read is as old as
    // that read: this context may have saved a newer version since (the user typing on while a
    // merge worked), so it lends no values, and comes over only when this context has not
    // changed that record meanwhile.
    QSet<PersistentIdentifier> written;
    written.reserve(qsizetype(committed.inserted.size() + committed.updated.size()));
    for (const auto* ids : {&committed.inserted, &committed.updated}) {
        for (const PersistentIdentifier& id : *ids)
            written.insert(id);
    }
    // Every record held here until the end: one let go in a loop would edit a map it walks.
    Adoption adoption;
    adoption.records = from.liveRegisteredModels();
    std::vector<std::pair<std::shared_ptr<PersistentModel>, std::shared_ptr<PersistentModel>>> updated;
    std::vector<PersistentModel*> leftBehind;
    std::vector<std::shared_ptr<PersistentModel>> onlyRead;
    for (int kind = 0; kind < entityKindCount; ++kind)
        m_registry[kind].reserve(m_registry[kind].size() + from.m_registry[kind].size());
    bool tagsCame = false;
    QHash<QString, std::shared_ptr<PersistentModel>> newTags;
    for (const auto& record : adoption.records) {
        const PersistentIdentifier id = record->persistentModelID();
        const bool wrote = written.contains(id);
        // One look into the identity map per record: the one held here stands for it, or it takes
        // the place (an entry whose record has gone is taken over).
        auto& registry = m_registry[static_cast<int>(record->entityKind())];
        auto place = registry.find(record->m_rowid);
        if (place != registry.end()) {
            if (auto held = place.value().lock(); held && !held->isDeleted()) {
                adoption.standIns.insert(record.get(), held);
                if (wrote)
                    updated.emplace_back(std::move(held), record);
                else
                    onlyRead.push_back(std::move(held)); // its lists may have gained what it wrote
                continue;
            }
        }
        if (!wrote && changedHere.contains(id)) {
            leftBehind.push_back(record.get()); // read from the store again when used here
            continue;
        }
        if (place != registry.end())
            place.value() = record;
        else
            registry.insert(record->m_rowid, record);
        record->m_registered = true;
        record->m_registeredKind = record->entityKind();
        record->m_context = this;
        if (record->entityKind() == EntityKind::Tag && wrote) {
            tagsCame = true;
            newTags.insert(static_cast<Tag&>(*record).m_name, record);
        }
    }
    for (auto& registry : from.m_registry)
        registry.clear();
    // Stood for here, or left behind: no one's record any more.
    for (const auto& [standingFor, held] : adoption.standIns.asKeyValueRange())
        const_cast<PersistentModel*>(standingFor)->m_context = nullptr;
    for (PersistentModel* record : leftBehind)
        record->m_context = nullptr;
    for (const auto& record : adoption.records) {
        if (record->m_context == this)
            relink(*record, adoption,
                   record->entityKind() == EntityKind::JournalEntry &&
                       changedHere.contains(record->persistentModelID()));
    }
    QSet<const PersistentModel*> taken;
    taken.reserve(qsizetype(updated.size()));
    for (const auto& [held, stored] : updated) {
        takeStoredValues(*held, *stored);
        taken.insert(held.get());
    }
    for (const auto& held : onlyRead)
        takeStoredLists(*held);
    // A record `from` changed and no longer holds: what this context holds of it reads the store.
    for (const PersistentIdentifier& id : committed.updated) {
        if (auto held = registered(id.entity, id.rowid);
            held && !held->isDeleted() && !taken.contains(held.get()))
            refreshFromStore(*held);
    }

    for (const PersistentIdentifier& id : committed.deleted) {
        if (auto held = registered(id.entity, id.rowid))
            forgetStoredDeletion(held);
    }

    // A tag made here and not saved yet whose name came stored meanwhile is that tag: the store
    // takes one tag of a name, and the save would be refused for ever.
    if (!newTags.isEmpty()) {
        std::vector<std::shared_ptr<PersistentModel>> pendingTags;
        m_inserted.forEach([&](const std::shared_ptr<PersistentModel>& model) {
            if (model->entityKind() == EntityKind::Tag && newTags.contains(static_cast<Tag&>(*model).m_name))
                pendingTags.push_back(model);
        });
        for (const auto& pending : pendingTags) {
            const auto stored =
                std::static_pointer_cast<Tag>(newTags.value(static_cast<Tag&>(*pending).m_name));
            for (const auto& model : pendingModels(EntityKind::JournalEntry)) {
                auto& entry = static_cast<JournalEntry&>(*model);
                if (!entry.m_tags.loaded || !entry.m_tags.containsItem(pending.get()))
                    continue;
                std::vector<std::shared_ptr<Tag>> tags;
                for (const auto& tag : entry.m_tags.items)
                    tags.push_back(tag.get() == pending.get() ? stored : tag);
                entry.setTags(tags);
            }
            remove(pending);
        }
    }
    if (tagsCame)
        emit tagListChanged();
    const auto namesJournal = [](const std::vector<PersistentIdentifier>& ids) {
        return std::any_of(ids.cbegin(), ids.cend(),
                           [](const PersistentIdentifier& id) { return id.entity == EntityKind::Journal; });
    };
    if (namesJournal(committed.inserted) || namesJournal(committed.updated) ||
        namesJournal(committed.deleted))
        emit journalsAdopted();
    return adoption;
}
