#include "store/Tag.h"

#include "store/ColumnCodec.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

using namespace ColumnCodec;

namespace {

QString tagExistsMessage(const QString& name) {
    return QStringLiteral("A tag named “%1” already exists.").arg(name);
}

} // namespace

std::shared_ptr<Tag> Tag::make(const QString& name) {
    auto tag = std::make_shared<Tag>(Key{});
    tag->m_name = name;
    return tag;
}

std::shared_ptr<Tag> Tag::findOrCreate(ModelContext& context, const QString& name) {
    // Pending tags first: a name inserted but not yet saved must not be inserted again.
    for (const auto& pending : context.pendingModels(EntityKind::Tag)) {
        auto tag = std::static_pointer_cast<Tag>(pending);
        if (!tag->isDeleted() && tag->m_name == name)
            return tag;
    }
    FetchDescriptor<Tag> byName(Predicate::equal(QStringLiteral("name"), name));
    byName.fetchLimit = 1;
    auto found = context.fetch(byName);
    if (!found.empty())
        return found.front();
    auto tag = make(name);
    context.insert(tag);
    return tag;
}

const EntityDescription& Tag::entityDescription() {
    static const EntityDescription description{
        EntityKind::Tag,
        "Tag",
        {{"name", FieldType::String, false}},
        {{"entries", EntityKind::JournalEntry, true, "tag", "entry"}},
        []() -> std::shared_ptr<PersistentModel> { return std::make_shared<Tag>(Key{}); },
    };
    return description;
}

void Tag::setName(const QString& value) {
    // Two tags of one name would make every later save of the context fail; refuse before
    // anything is pending.
    if (ModelContext* owner = context(); owner && value != m_name) {
        for (const auto& pending : owner->pendingModels(EntityKind::Tag)) {
            if (pending.get() != this && !pending->isDeleted() &&
                static_cast<const Tag*>(pending.get())->m_name == value)
                throw StoreError(StoreError::Kind::Constraint, tagExistsMessage(value));
        }
        const auto named =
            owner->fetch(FetchDescriptor<Tag>(Predicate::equal(QStringLiteral("name"), value)));
        for (const auto& other : named) {
            if (other.get() != this)
                throw StoreError(StoreError::Kind::Constraint, tagExistsMessage(value));
        }
    }
    willChange();
    m_name = value;
    emit nameChanged();
    emit changed();
    if (ModelContext* owner = context())
        emit owner->tagListChanged();
}

std::vector<std::shared_ptr<JournalEntry>> Tag::entries() {
    std::vector<std::shared_ptr<JournalEntry>> result;
    if (!context())
        return result;
    for (auto& model : context()->tagEntries(this))
        result.push_back(std::static_pointer_cast<JournalEntry>(std::move(model)));
    return result;
}

QVariant Tag::fieldValue(int index) const {
    return index == 0 ? QVariant(m_name) : QVariant();
}

std::vector<std::shared_ptr<PersistentModel>> Tag::relatedModels(int) {
    if (!context())
        return {};
    return context()->tagEntries(this);
}

void Tag::restoreFieldValue(int index, const QVariant& value) {
    if (index != 0)
        return;
    m_name = value.toString();
    emit nameChanged();
    emit changed();
}

void Tag::bindColumns(SqliteStatement& s, int p) const {
    bindText(s, p, m_name);
}

void Tag::readColumns(const SqliteStatement& s, int c) {
    m_name = readText(s, c);
}
