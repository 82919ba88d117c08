/*
 * Keeps a media record's fields in step with its database row, its observers and the attachment
 * list of its entry. The setters call willChange() before they write and emit their signals
 * afterwards, while loading and restoring write the fields without it. The link to the entry is a
 * row id plus an object pointer that may be null until the entry is looked up. Field order is
 * shared by the description, the Field enum and the bound columns, so a new field has to go into
 * all of them at the same position.
 */
#include "store/Attachment.h"

#include "platform/Clock.h"
#include "store/ColumnCodec.h"
#include "store/JournalEntry.h"

using namespace ColumnCodec;

std::shared_ptr<Attachment> Attachment::make(const QString& filename, AttachmentType type) {
    auto attachment = std::make_shared<Attachment>(Key{});
    // The fields are written directly, without willChange() or signals, since nobody else holds
    // the new record yet.
    attachment->m_id = QUuid::createUuid();
    attachment->m_filename = filename;
    attachment->m_typeRaw = AttachmentTypeRaw::rawValue(type);
    attachment->m_creationDate = Clock::now();
    return attachment;
}

const EntityDescription& Attachment::entityDescription() {
    static const EntityDescription description{
        EntityKind::Attachment,
        "Attachment",
        {
            {"id", FieldType::Uuid, false},
            {"typeRaw", FieldType::String, false},
            {"filename", FieldType::String, false},
            {"creationDate", FieldType::Date, false},
            {"entry", FieldType::ToOne, true, EntityKind::JournalEntry},
        },
        {},
        []() -> std::shared_ptr<PersistentModel> { return std::make_shared<Attachment>(Key{}); },
    };
    return description;
}

void Attachment::setId(const QUuid& value) {
    willChange();
    m_id = value;
    emit idChanged();
    emit changed();
}

void Attachment::setTypeRaw(const QString& value) {
    willChange();
    m_typeRaw = value;
    emit typeRawChanged();
    emit changed();
}

void Attachment::setFilename(const QString& value) {
    willChange();
    m_filename = value;
    emit filenameChanged();
    emit changed();
}

void Attachment::setCreationDate(const QDateTime& value) {
    willChange();
    m_creationDate = value;
    emit creationDateChanged();
    emit changed();
}

AttachmentType Attachment::type() const {
    // The comparison is case-sensitive: "PDF" would read as a photo.
    if (m_typeRaw == QLatin1String("video"))
        return AttachmentType::video;
    if (m_typeRaw == QLatin1String("pdf"))
        return AttachmentType::pdf;
    return AttachmentType::photo;
}

std::shared_ptr<JournalEntry> Attachment::entry() {
    return resolveLink(m_entry);
}

qint64 Attachment::entryRowid() const {
    return linkRowid(m_entry);
}

// Keeps both sides of the relationship in step. Moving from entry A to entry B takes the record
// out of A's list, points the link at B and adds the record to B's list if that list is loaded.
void Attachment::setEntry(const std::shared_ptr<JournalEntry>& value) {
    // Fetched before m_entry is overwritten, since the old owner's list still has to lose this
    // record.
    const std::shared_ptr<JournalEntry> old = peekLink(m_entry);
    willChange();
    if (old && old != value && old->m_attachments.removeItem(this))
        emit old->attachmentsChanged();
    m_entry.object = value;
    m_entry.rowid = value ? value->m_rowid : 0;
    if (value) {
        adopt(value.get());
        value->adopt(this);
        // A list that is not loaded is left alone, and the containsItem() test keeps the record
        // from being listed twice.
        if (value != old && value->m_attachments.loaded && !value->m_attachments.containsItem(this)) {
            value->m_attachments.append(sharedSelf<Attachment>());
            emit value->attachmentsChanged();
        }
    }
    emit entryChanged();
    emit changed();
}

QVariant Attachment::fieldValue(int index) const {
    switch (index) {
    case fId:
        return QVariant::fromValue(m_id);
    case fTypeRaw:
        return m_typeRaw;
    case fFilename:
        return m_filename;
    case fCreationDate:
        return m_creationDate;
    case fEntry:
        // The entry is given as a row id, the form restoreFieldValue() takes back.
        return rowVariant(linkRowid(m_entry));
    default:
        return {};
    }
}

// Puts back a value in the form fieldValue() gives, without willChange(). The lists of the entries
// involved are not touched here.
void Attachment::restoreFieldValue(int index, const QVariant& value) {
    switch (index) {
    case fId:
        m_id = value.toUuid();
        emit idChanged();
        break;
    case fTypeRaw:
        m_typeRaw = value.toString();
        emit typeRawChanged();
        break;
    case fFilename:
        m_filename = value.toString();
        emit filenameChanged();
        break;
    case fCreationDate:
        m_creationDate = value.toDateTime();
        emit creationDateChanged();
        break;
    case fEntry:
        // Only the row id is known, so the pointer is cleared rather than left on the previous
        // entry.
        m_entry = {rowFromVariant(value), nullptr};
        emit entryChanged();
        break;
    default:
        // An unknown index changes nothing, so it must not reach changed() below.
        return;
    }
    emit changed();
}

void Attachment::forgetRelationships() {
    // The row id is taken while the object is still held; after the reset the link has only this
    // number to find the entry by.
    m_entry.rowid = linkRowid(m_entry);
    m_entry.object.reset();
}

// Takes the record out of its owner's list but leaves m_entry as it is, so entryRowid() still
// answers.
void Attachment::unlinkFromRelated() {
    if (auto owner = peekLink(m_entry); owner && owner->m_attachments.removeItem(this))
        emit owner->attachmentsChanged();
}

// Fills five consecutive parameters: with p = 1, the id goes to 1 and the entry's row to 5.
// readColumns() reads in the same order.
void Attachment::bindColumns(SqliteStatement& s, int p) const {
    bindUuid(s, p, m_id);
    bindText(s, p + 1, m_typeRaw);
    bindText(s, p + 2, m_filename);
    bindDate(s, p + 3, m_creationDate, "creationDate");
    bindRow(s, p + 4, linkRowid(m_entry));
}

void Attachment::readColumns(const SqliteStatement& s, int c) {
    m_id = readUuid(s, c);
    m_typeRaw = readText(s, c + 1);
    m_filename = readText(s, c + 2);
    m_creationDate = readDate(s, c + 3);
    m_entry = {readRow(s, c + 4), nullptr};
}

void Attachment::setToOneTarget(int index, std::shared_ptr<PersistentModel> target) {
    // The object is accepted only if it is the row the link names now, so a target fetched for an
    // earlier link is ignored. The index test is also what the unchecked cast relies on.
    if (index == fEntry && target && target->persistentModelID().rowid == m_entry.rowid)
        m_entry.object = std::static_pointer_cast<JournalEntry>(std::move(target));
}
