/*
 * Holds a journal's column values and a list of its entries that is read from the store on first
 * use. The setters call willChange() while the old value is still in place, then write, then emit
 * the field's signal and changed(). Restoring and reading write the members without willChange().
 * Field positions 0 to 5 are one order shared by the entity description, fieldValue(),
 * restoreFieldValue(), bindColumns() and readColumns(), so a new or moved field has to change in
 * all five.
 */
#include "store/Journal.h"

#include "platform/Clock.h"
#include "store/ColumnCodec.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

using namespace ColumnCodec;

std::shared_ptr<Journal> Journal::make(const QString& name, const QString& colorHex,
                                       const std::optional<QString>& iconName, qint64 sortOrder) {
    auto journal = std::make_shared<Journal>(Key{});
    journal->m_id = QUuid::createUuid();
    journal->m_name = name;
    journal->m_colorHex = colorHex;
    journal->m_iconName = iconName;
    journal->m_sortOrder = sortOrder;
    journal->m_creationDate = Clock::now();
    // Nothing can be stored for a fresh journal yet, so its empty list counts as complete and
    // entries() does not go to the store.
    journal->m_entries.loaded = true;
    return journal;
}

const EntityDescription& Journal::entityDescription() {
    static const EntityDescription description{
        EntityKind::Journal,
        "Journal",
        {
            {"id", FieldType::Uuid, false},
            {"name", FieldType::String, false},
            {"colorHex", FieldType::String, false},
            {"iconName", FieldType::String, true},
            {"sortOrder", FieldType::Int, false},
            {"creationDate", FieldType::Date, false},
        },
        {{"entries", EntityKind::JournalEntry, false, "journal", nullptr}},
        []() -> std::shared_ptr<PersistentModel> { return std::make_shared<Journal>(Key{}); },
    };
    return description;
}

// Neither this setter nor those below compare with the old value: setting an equal one still
// counts as a change and emits both signals.
void Journal::setId(const QUuid& value) {
    willChange();
    m_id = value;
    emit idChanged();
    emit changed();
}

void Journal::setName(const QString& value) {
    willChange();
    m_name = value;
    emit nameChanged();
    emit changed();
}

void Journal::setColorHex(const QString& value) {
    willChange();
    m_colorHex = value;
    emit colorHexChanged();
    emit changed();
}

void Journal::setIconName(const std::optional<QString>& value) {
    willChange();
    m_iconName = value;
    emit iconNameChanged();
    emit changed();
}

void Journal::setSortOrder(qint64 value) {
    willChange();
    m_sortOrder = value;
    emit sortOrderChanged();
    emit changed();
}

void Journal::setCreationDate(const QDateTime& value) {
    willChange();
    m_creationDate = value;
    emit creationDateChanged();
    emit changed();
}

// The reference is to the live list, from which JournalEntry::setJournal() removes entries; copy
// it before moving entries in a loop.
const std::vector<std::shared_ptr<JournalEntry>>& Journal::entries() {
    if (!m_entries.loaded)
        loadRelated(0);
    return m_entries.items;
}

void Journal::releaseLoadedEntries() {
    if (isStored() && !hasChanges())
        m_entries.reset();
}

qint64 Journal::entryCount() {
    // Without a context there is no store to ask, so the list in memory is counted even if it was
    // never loaded.
    if (m_entries.loaded || !modelContext())
        return qint64(m_entries.items.size());
    try {
        return modelContext()->fetchCount(FetchDescriptor<JournalEntry>(
            Predicate::equal(QStringLiteral("journal"), QVariant::fromValue(persistentModelID()))));
    } catch (const StoreError&) {
        // A caller cannot tell this 0 from that of an empty journal.
        return 0;
    }
}

// The entry holds the link, so setJournal() also takes it out of its former journal's list.
void Journal::appendEntry(const std::shared_ptr<JournalEntry>& entry) {
    if (entry)
        entry->setJournal(sharedSelf<Journal>());
}

QVariant Journal::fieldValue(int index) const {
    switch (index) {
    case 0:
        return QVariant::fromValue(m_id);
    case 1:
        return m_name;
    case 2:
        return m_colorHex;
    case 3:
        return variantFromOptional(m_iconName);
    case 4:
        return QVariant(m_sortOrder);
    case 5:
        return m_creationDate;
    default:
        return {};
    }
}

// Puts a value back without willChange(), but still signals so that listeners follow. An index
// outside 0 to 5 returns before changed().
void Journal::restoreFieldValue(int index, const QVariant& value) {
    switch (index) {
    case 0:
        m_id = value.toUuid();
        emit idChanged();
        break;
    case 1:
        m_name = value.toString();
        emit nameChanged();
        break;
    case 2:
        m_colorHex = value.toString();
        emit colorHexChanged();
        break;
    case 3:
        m_iconName = optionalFromVariant<QString>(value);
        emit iconNameChanged();
        break;
    case 4:
        m_sortOrder = value.toLongLong();
        emit sortOrderChanged();
        break;
    case 5:
        m_creationDate = value.toDateTime();
        emit creationDateChanged();
        break;
    default:
        return;
    }
    emit changed();
}

std::vector<std::shared_ptr<PersistentModel>> Journal::relatedModels(int) {
    const auto& items = entries();
    return {items.begin(), items.end()};
}

void Journal::setRelatedModels(int, std::vector<std::shared_ptr<PersistentModel>> models) {
    m_entries.assign(models);
}

void Journal::forgetRelationships() {
    m_entries.reset();
}

// p is the parameter of the first column: with p = 2, the name is bound at 3 and the creation date
// at 7.
void Journal::bindColumns(SqliteStatement& s, int p) const {
    bindUuid(s, p, m_id);
    bindText(s, p + 1, m_name);
    bindText(s, p + 2, m_colorHex);
    bindOptional(s, p + 3, m_iconName);
    s.bind(p + 4, m_sortOrder);
    bindDate(s, p + 5, m_creationDate, "creationDate");
}

void Journal::readColumns(const SqliteStatement& s, int c) {
    m_id = readUuid(s, c);
    m_name = readText(s, c + 1);
    m_colorHex = readText(s, c + 2);
    m_iconName = readOptionalText(s, c + 3);
    m_sortOrder = s.columnInt(c + 4);
    m_creationDate = readDate(s, c + 5);
}
