/*
 * Holds a journal entry's column values, its link to one journal, and its lists of attachments and
 * tags, which are loaded on first use. Edits go through setters that call willChange() first and
 * signal afterwards, while values coming from the store are written without willChange(). The
 * journal link is a pair of row id and object, and the object may be absent until it is needed.
 * setJournal() also keeps the loaded lists of the old and the new journal in step. Attachments
 * hold their own link to the entry, whereas tag edits are marked here with markLinksDirty(). The
 * order of the columns is shared by the entity description, bindColumns() and readColumns().
 */
#include "store/JournalEntry.h"

#include "store/Attachment.h"
#include "store/ColumnCodec.h"
#include "store/Journal.h"
#include "store/Tag.h"

using namespace ColumnCodec;

// Writes the members directly, so making an entry emits no signal and calls no willChange().
// Optional values not passed in, such as the trashed date and the mood, stay unset.
std::shared_ptr<JournalEntry> JournalEntry::make(const QString& title, const QString& bodyText,
                                                 const QDateTime& creationDate,
                                                 const std::optional<QDateTime>& modifiedDate,
                                                 const std::shared_ptr<Journal>& journal) {
    auto entry = std::make_shared<JournalEntry>(Key{});
    entry->m_id = QUuid::createUuid();
    entry->m_title = title;
    entry->m_bodyText = bodyText;
    entry->m_creationDate = creationDate;
    entry->m_modifiedDate = modifiedDate;
    entry->m_isStarred = false;
    entry->m_isPinned = false;
    // The journal's list gains the entry when the entry is inserted, not before.
    entry->m_journal.object = journal;
    // The row id is the one the journal has at this moment; forgetRelationships() takes it anew
    // before it lets go of the object.
    entry->m_journal.rowid = journal ? journal->m_rowid : 0;
    // A new entry has nothing stored to look up, so both empty lists count as complete and are not
    // read from the store.
    entry->m_attachments.loaded = true;
    entry->m_tags.loaded = true;
    return entry;
}

// Built once, on the first call. The position in the field list is also the column's offset in
// bindColumns() and readColumns(): the journal is at 15 and moodRaw at 16, so a field inserted in
// the middle shifts the offsets after it in both.
const EntityDescription& JournalEntry::entityDescription() {
    static const EntityDescription description{
        EntityKind::JournalEntry,
        "JournalEntry",
        {
            {"id", FieldType::Uuid, false},
            {"title", FieldType::String, false},
            {"bodyText", FieldType::String, false},
            {"creationDate", FieldType::Date, false},
            {"modifiedDate", FieldType::Date, true},
            {"trashedDate", FieldType::Date, true},
            {"previewSnippet", FieldType::String, true},
            {"isStarred", FieldType::Bool, false},
            {"isPinned", FieldType::Bool, false},
            {"weatherSummary", FieldType::String, true},
            {"deviceInfo", FieldType::String, true},
            {"originalUUID", FieldType::String, true},
            {"latitude", FieldType::Double, true},
            {"longitude", FieldType::Double, true},
            {"locationName", FieldType::String, true},
            {"journal", FieldType::ToOne, true, EntityKind::Journal},
            {"moodRaw", FieldType::String, true},
        },
        {
            {"attachments", EntityKind::Attachment, false, "entry", nullptr},
            {"tags", EntityKind::Tag, true, "entry", "tag"},
        },
        []() -> std::shared_ptr<PersistentModel> { return std::make_shared<JournalEntry>(Key{}); },
    };
    return description;
}

// Generates the setters of the plain columns. willChange() comes before the assignment so that it
// runs while the old value is still in the member; storedWords() relies on a snapshot of the old
// values once the entry is changed.
#define QN_SETTER(Name, member, Type, signal)                                                                \
    void JournalEntry::Name(Type value) {                                                                    \
        willChange();                                                                                        \
        member = value;                                                                                      \
        emit signal();                                                                                       \
        emit changed();                                                                                      \
    }

// The setters do not compare with the old value, so setting an equal one still marks a change and
// emits both signals. The journal and the tags have setters of their own because other objects or
// links are involved.
QN_SETTER(setId, m_id, const QUuid&, idChanged)
QN_SETTER(setTitle, m_title, const QString&, titleChanged)
QN_SETTER(setBodyText, m_bodyText, const QString&, bodyTextChanged)
QN_SETTER(setCreationDate, m_creationDate, const QDateTime&, creationDateChanged)
QN_SETTER(setModifiedDate, m_modifiedDate, const std::optional<QDateTime>&, modifiedDateChanged)
QN_SETTER(setTrashedDate, m_trashedDate, const std::optional<QDateTime>&, trashedDateChanged)
QN_SETTER(setPreviewSnippet, m_previewSnippet, const std::optional<QString>&, previewSnippetChanged)
QN_SETTER(setIsStarred, m_isStarred, bool, isStarredChanged)
QN_SETTER(setIsPinned, m_isPinned, bool, isPinnedChanged)
QN_SETTER(setWeatherSummary, m_weatherSummary, const std::optional<QString>&, weatherSummaryChanged)
QN_SETTER(setDeviceInfo, m_deviceInfo, const std::optional<QString>&, deviceInfoChanged)
QN_SETTER(setOriginalUUID, m_originalUUID, const std::optional<QString>&, originalUUIDChanged)
QN_SETTER(setLatitude, m_latitude, const std::optional<double>&, latitudeChanged)
QN_SETTER(setLongitude, m_longitude, const std::optional<double>&, longitudeChanged)
QN_SETTER(setLocationName, m_locationName, const std::optional<QString>&, locationNameChanged)
QN_SETTER(setMoodRaw, m_moodRaw, const std::optional<QString>&, moodRawChanged)

#undef QN_SETTER

void JournalEntry::noteUsersWriting(qint64 mark, const QByteArray& wordsBefore) {
    // The mark and the earlier words are not among the columns bound below, yet noting them counts
    // as a change of the entry. No field signal is emitted, as no column value is altered.
    willChange();
    m_writingMark = mark;
    m_writingBefore = wordsBefore;
}

// Gives the title, body and mood as they were before unsaved edits. For example, if a clean entry
// titled "Trip" is renamed "Trip 2", the member holds the new title while the snapshot still
// yields "Trip".
std::optional<JournalEntry::Words> JournalEntry::storedWords() const {
    switch (m_state) {
    case State::Clean:
        return Words{m_title, m_bodyText, m_moodRaw};
    case State::Changed:
        if (m_snapshot)
            return Words{m_snapshot->value(fTitle).toString(), m_snapshot->value(fBodyText).toString(),
                         optionalFromVariant<QString>(m_snapshot->value(fMoodRaw))};
        // With no snapshot to read from, the members are the only source of the words.
        return Words{m_title, m_bodyText, m_moodRaw};
    // In the remaining states there are no stored words to give, so callers must handle an empty
    // result.
    default:
        return std::nullopt;
    }
}

// Reading the mood leaves m_moodRaw alone, so the text that came from the store is bound again as
// it was until setMood() or setMoodRaw() replaces it.
std::optional<Mood> JournalEntry::mood() const {
    if (!m_moodRaw)
        return std::nullopt;
    return MoodRaw::fromRawValue(*m_moodRaw);
}

void JournalEntry::setMood(const std::optional<Mood>& value) {
    setMoodRaw(value ? std::optional<QString>(MoodRaw::rawValue(*value)) : std::nullopt);
}

// The link may hold a row id without an object, as after readColumns(), so the object has to be
// resolved here rather than read from the member.
std::shared_ptr<Journal> JournalEntry::journal() {
    return resolveLink(m_journal);
}

qint64 JournalEntry::journalRowid() const {
    return linkRowid(m_journal);
}

// Moves the entry between journals and keeps their lists right. If A's list is loaded and holds
// the entry while B's is not loaded, a move from A to B shrinks A's list and signals it, but
// leaves B's alone: B reads its entries when they are next asked for.
void JournalEntry::setJournal(const std::shared_ptr<Journal>& value) {
    // Taken before the link is overwritten below, after which the former journal could no longer
    // be found from here.
    const std::shared_ptr<Journal> old = peekLink(m_journal);
    willChange();
    // Setting the same journal again skips this removal, and a former journal whose list did not
    // hold the entry emits nothing.
    if (old && old != value && old->m_entries.removeItem(this))
        emit old->entriesChanged();
    m_journal.object = value;
    m_journal.rowid = value ? value->m_rowid : 0;
    if (value) {
        adopt(value.get());
        value->adopt(this);
        // Appending to a list that is not loaded would make a partial list, so only a loaded one
        // gains the entry. The other checks keep out a duplicate and an entry that is deleted.
        if (value != old && value->m_entries.loaded && !value->m_entries.containsItem(this) && !isDeleted()) {
            value->m_entries.append(sharedSelf<JournalEntry>());
            emit value->entriesChanged();
        }
    }
    // Emitted even when the journal is the same as before, as with the other setters.
    emit journalChanged();
    emit changed();
}

// The returned reference is to the live list; copy it before a loop that removes attachments from
// the entry.
const std::vector<std::shared_ptr<Attachment>>& JournalEntry::attachments() {
    if (!m_attachments.loaded)
        loadRelated(rAttachments);
    return m_attachments.items;
}

// The link is held by the attachment, so the work is left to setEntry(); a null attachment is
// ignored.
void JournalEntry::appendAttachment(const std::shared_ptr<Attachment>& attachment) {
    if (attachment)
        attachment->setEntry(sharedSelf<JournalEntry>());
}

void JournalEntry::removeAttachment(const std::shared_ptr<Attachment>& attachment) {
    if (!attachment)
        return;
    // Detaches only an attachment that belongs to this entry, known by the linked object or, when
    // that is not present, by row id. The test for a positive row id matters: an entry not yet
    // stored has 0, and so does a link to nothing, and the two would otherwise match.
    if (attachment->m_entry.object.get() == this || (m_rowid > 0 && attachment->m_entry.rowid == m_rowid))
        attachment->setEntry(nullptr);
}

const std::vector<std::shared_ptr<Tag>>& JournalEntry::tags() {
    if (!m_tags.loaded)
        loadRelated(rTags);
    return m_tags.items;
}

// Replaces the whole list, so the former tags need not be loaded first.
void JournalEntry::setTags(const std::vector<std::shared_ptr<Tag>>& tags) {
    willChange();
    markLinksDirty();
    m_tags.reset();
    // Marks the list as complete; otherwise tags() would go to the store and not use the new list.
    m_tags.loaded = true;
    // Nulls and repeats are dropped and the first occurrence keeps its place: work, null, work,
    // home becomes work, home.
    for (const auto& tag : tags) {
        if (tag && !m_tags.containsItem(tag.get())) {
            adopt(tag.get());
            m_tags.append(tag);
        }
    }
    emit tagsChanged();
    emit changed();
}

void JournalEntry::addTag(const std::shared_ptr<Tag>& tag) {
    if (!tag)
        return;
    // Loads the stored tags first, so that the test for a duplicate sees them and the tag is added
    // to the full list.
    tags();
    willChange();
    markLinksDirty();
    // A tag already present is not added twice, but the entry still counts as changed and signals.
    if (!m_tags.containsItem(tag.get())) {
        adopt(tag.get());
        m_tags.append(tag);
    }
    emit tagsChanged();
    emit changed();
}

void JournalEntry::removeTag(const std::shared_ptr<Tag>& tag) {
    if (!tag)
        return;
    // The tag can only be taken out of a loaded list. Removing one that is not there leaves the
    // list as it is, though the change is still marked and signalled.
    tags();
    willChange();
    markLinksDirty();
    m_tags.removeItem(tag.get());
    emit tagsChanged();
    emit changed();
}

QVariant JournalEntry::fieldValue(int index) const {
    switch (index) {
    case fId:
        return QVariant::fromValue(m_id);
    case fTitle:
        return m_title;
    case fBodyText:
        return m_bodyText;
    case fCreationDate:
        return m_creationDate;
    case fModifiedDate:
        return variantFromOptional(m_modifiedDate);
    case fTrashedDate:
        return variantFromOptional(m_trashedDate);
    case fPreviewSnippet:
        return variantFromOptional(m_previewSnippet);
    case fIsStarred:
        return m_isStarred;
    case fIsPinned:
        return m_isPinned;
    case fWeatherSummary:
        return variantFromOptional(m_weatherSummary);
    case fDeviceInfo:
        return variantFromOptional(m_deviceInfo);
    case fOriginalUUID:
        return variantFromOptional(m_originalUUID);
    case fLatitude:
        return variantFromOptional(m_latitude);
    case fLongitude:
        return variantFromOptional(m_longitude);
    case fLocationName:
        return variantFromOptional(m_locationName);
    case fJournal:
        // The journal is given as its row, not as an object; restoreFieldValue() reads the same
        // form back.
        return rowVariant(linkRowid(m_journal));
    case fMoodRaw:
        return variantFromOptional(m_moodRaw);
    default:
        return {};
    }
}

// Copies the columns that differ from another instance of the entry, without willChange(), so this
// is not recorded as an edit. If only the title differs, titleChanged() and one changed() are
// emitted and the result is true; if nothing differs, there is no signal and the result is false.
// Tags and attachments are not compared.
bool JournalEntry::takeStoredValues(const JournalEntry& stored) {
    bool any = false;
#define QN_TAKE(member, signal)                                                                              \
    if (!(member == stored.member)) {                                                                        \
        member = stored.member;                                                                              \
        emit signal();                                                                                       \
        any = true;                                                                                          \
    }
    QN_TAKE(m_id, idChanged)
    QN_TAKE(m_title, titleChanged)
    QN_TAKE(m_bodyText, bodyTextChanged)
    QN_TAKE(m_creationDate, creationDateChanged)
    QN_TAKE(m_modifiedDate, modifiedDateChanged)
    QN_TAKE(m_trashedDate, trashedDateChanged)
    QN_TAKE(m_previewSnippet, previewSnippetChanged)
    QN_TAKE(m_isStarred, isStarredChanged)
    QN_TAKE(m_isPinned, isPinnedChanged)
    QN_TAKE(m_weatherSummary, weatherSummaryChanged)
    QN_TAKE(m_deviceInfo, deviceInfoChanged)
    QN_TAKE(m_originalUUID, originalUUIDChanged)
    QN_TAKE(m_latitude, latitudeChanged)
    QN_TAKE(m_longitude, longitudeChanged)
    QN_TAKE(m_locationName, locationNameChanged)
    QN_TAKE(m_moodRaw, moodRawChanged)
#undef QN_TAKE
    if (linkRowid(m_journal) != linkRowid(stored.m_journal)) {
        // The old object is dropped along with the old row id, so journal() cannot return the
        // former journal. The journals' own lists are not touched here.
        m_journal = {linkRowid(stored.m_journal), nullptr};
        emit journalChanged();
        any = true;
    }
    if (any)
        emit changed();
    return any;
}

// Puts one value back without willChange(), then signals as a setter would. An unknown index
// returns before changed().
void JournalEntry::restoreFieldValue(int index, const QVariant& v) {
    switch (index) {
    case fId:
        m_id = v.toUuid();
        emit idChanged();
        break;
    case fTitle:
        m_title = v.toString();
        emit titleChanged();
        break;
    case fBodyText:
        m_bodyText = v.toString();
        emit bodyTextChanged();
        break;
    case fCreationDate:
        m_creationDate = v.toDateTime();
        emit creationDateChanged();
        break;
    case fModifiedDate:
        m_modifiedDate = optionalFromVariant<QDateTime>(v);
        emit modifiedDateChanged();
        break;
    case fTrashedDate:
        m_trashedDate = optionalFromVariant<QDateTime>(v);
        emit trashedDateChanged();
        break;
    case fPreviewSnippet:
        m_previewSnippet = optionalFromVariant<QString>(v);
        emit previewSnippetChanged();
        break;
    case fIsStarred:
        m_isStarred = v.toBool();
        emit isStarredChanged();
        break;
    case fIsPinned:
        m_isPinned = v.toBool();
        emit isPinnedChanged();
        break;
    case fWeatherSummary:
        m_weatherSummary = optionalFromVariant<QString>(v);
        emit weatherSummaryChanged();
        break;
    case fDeviceInfo:
        m_deviceInfo = optionalFromVariant<QString>(v);
        emit deviceInfoChanged();
        break;
    case fOriginalUUID:
        m_originalUUID = optionalFromVariant<QString>(v);
        emit originalUUIDChanged();
        break;
    case fLatitude:
        m_latitude = optionalFromVariant<double>(v);
        emit latitudeChanged();
        break;
    case fLongitude:
        m_longitude = optionalFromVariant<double>(v);
        emit longitudeChanged();
        break;
    case fLocationName:
        m_locationName = optionalFromVariant<QString>(v);
        emit locationNameChanged();
        break;
    case fJournal:
        // Only the row id can be restored from the value, so the object is left empty. Unlike
        // setJournal(), this does not update the lists of the journals involved.
        m_journal = {rowFromVariant(v), nullptr};
        emit journalChanged();
        break;
    case fMoodRaw:
        m_moodRaw = optionalFromVariant<QString>(v);
        emit moodRawChanged();
        break;
    default:
        return;
    }
    emit changed();
}

// Loads the list if needed and copies it into pointers of the base type. An index other than
// rAttachments is taken to mean the tags, here and in the two methods below.
std::vector<std::shared_ptr<PersistentModel>> JournalEntry::relatedModels(int toManyIndex) {
    if (toManyIndex == rAttachments) {
        const auto& items = attachments();
        return {items.begin(), items.end()};
    }
    const auto& items = tags();
    return {items.begin(), items.end()};
}

// Fills the list without signals or willChange(), since no edit is being made.
void JournalEntry::setRelatedModels(int toManyIndex, std::vector<std::shared_ptr<PersistentModel>> models) {
    if (toManyIndex == rAttachments) {
        m_attachments.assign(models);
    } else {
        m_tags.assign(models);
    }
}

bool JournalEntry::isRelatedLoaded(int toManyIndex) const {
    return toManyIndex == rAttachments ? m_attachments.loaded : m_tags.loaded;
}

void JournalEntry::forgetRelationships() {
    // The row id is taken while the object is still there. A link made to a journal before that
    // journal had a row would otherwise be left with the old 0 once the object is gone.
    m_journal.rowid = linkRowid(m_journal);
    m_journal.object.reset();
    m_attachments.reset();
    // Tags edited but not yet saved exist only in this list, so it is kept while the links are
    // dirty.
    if (!m_linksDirty)
        m_tags.reset();
}

// Takes the entry out of its journal's list but keeps the link to the journal itself, so
// journalRowid() still answers afterwards. The signal is sent only if the list held the entry.
void JournalEntry::unlinkFromRelated() {
    if (auto owner = peekLink(m_journal); owner && owner->m_entries.removeItem(this))
        emit owner->entriesChanged();
}

// p is the parameter of the first column: with p = 2, the title is bound at 3, the journal's row
// at 17 and the mood at 18.
void JournalEntry::bindColumns(SqliteStatement& s, int p) const {
    bindUuid(s, p, m_id);
    bindText(s, p + 1, m_title);
    bindText(s, p + 2, m_bodyText);
    bindDate(s, p + 3, m_creationDate, "creationDate");
    bindOptionalDate(s, p + 4, m_modifiedDate, "modifiedDate");
    bindOptionalDate(s, p + 5, m_trashedDate, "trashedDate");
    bindOptional(s, p + 6, m_previewSnippet);
    s.bind(p + 7, m_isStarred);
    s.bind(p + 8, m_isPinned);
    bindOptional(s, p + 9, m_weatherSummary);
    bindOptional(s, p + 10, m_deviceInfo);
    bindOptional(s, p + 11, m_originalUUID);
    bindOptional(s, p + 12, m_latitude);
    bindOptional(s, p + 13, m_longitude);
    bindOptional(s, p + 14, m_locationName);
    bindRow(s, p + 15, linkRowid(m_journal));
    bindOptional(s, p + 16, m_moodRaw);
}

// Must read in the order bindColumns() writes. It emits no signals; takeStoredValues() is the way
// to bring such values into an entry that others are watching.
void JournalEntry::readColumns(const SqliteStatement& s, int c) {
    m_id = readUuid(s, c);
    m_title = readText(s, c + 1);
    m_bodyText = readText(s, c + 2);
    m_creationDate = readDate(s, c + 3);
    m_modifiedDate = readOptionalDate(s, c + 4);
    m_trashedDate = readOptionalDate(s, c + 5);
    m_previewSnippet = readOptionalText(s, c + 6);
    m_isStarred = s.columnInt(c + 7) != 0;
    m_isPinned = s.columnInt(c + 8) != 0;
    m_weatherSummary = readOptionalText(s, c + 9);
    m_deviceInfo = readOptionalText(s, c + 10);
    m_originalUUID = readOptionalText(s, c + 11);
    m_latitude = readOptionalDouble(s, c + 12);
    m_longitude = readOptionalDouble(s, c + 13);
    m_locationName = readOptionalText(s, c + 14);
    // Only the row id is read; the object is filled in later by setToOneTarget() or looked up
    // through journal().
    m_journal = {readRow(s, c + 15), nullptr};
    m_moodRaw = readOptionalText(s, c + 16);
}

void JournalEntry::setToOneTarget(int index, std::shared_ptr<PersistentModel> target) {
    // Accepts the object only if its row is the one the link names: with the link at row 7, a
    // journal of row 9 is ignored. The cast relies on the index check, as this field links to
    // journals only.
    if (index == fJournal && target && target->persistentModelID().rowid == m_journal.rowid)
        m_journal.object = std::static_pointer_cast<Journal>(std::move(target));
}
