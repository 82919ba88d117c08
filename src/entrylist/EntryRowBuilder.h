#pragma once

#include "navigation/EntryListDTO.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class JournalEntry;
class ModelContainer;

// Builds the rows of the entry list from stored entries. Both ways below give equal rows for the
// same stored entry: the same fields, the same thumbnail attachment, the tags in the same order.
namespace EntryRowBuilder {

// One attachment as the row's thumbnail choice sees it.
struct AttachmentFacts {
    QUuid id;
    QString typeRaw;
    QString filename;
};

// The attachment whose picture stands for the entry: the first photo or video (any type other
// than "video" and "pdf" reads as a photo, "gif" included), else the first attachment; none
// without attachments. `attachments` in the order the entry yields them.
const AttachmentFacts* thumbnailAttachment(const std::vector<AttachmentFacts>& attachments);

// The row of one entry, read through its model context (on that context's thread): the
// snippet and word count of its current body, its attachments and tags as the entry yields
// them. Reads the entry's media and tags from the store when they are not loaded yet.
EntryListDTORef makeEntryListDTO(JournalEntry& entry);

// What a background read of one journal gives: its live rows newest first (equal dates: the
// later-inserted entry first), with two indexes made beside them so the main thread need not:
// entry id to the first row of that entry, and entry id to its record (the row cache's index).
struct JournalRows {
    EntryListRows rows;
    QHash<QUuid, EntryListDTORef> rowByUuid;
    QHash<QUuid, PersistentIdentifier> entryIndex;
    // Set when the store could not be read; `rows` is then empty and means nothing.
    std::optional<QString> failure;
};

// Reads the rows of every live entry of the journal(s) with this id on a context of the calling
// thread: one query for the entries, one for their media and one for their tags, whatever the
// number of entries. Never throws.
JournalRows fetchEntryDTOs(const std::shared_ptr<ModelContainer>& container, const QUuid& journalID);

// The first `count` rows that fetchEntryDTOs gives, read without reading the rest: a quick
// first look at a large journal while its whole read runs. None when they cannot be read so:
// several journals share the id, or the store could not be read (the whole read tells why).
std::optional<JournalRows> fetchNewestEntryDTOs(const std::shared_ptr<ModelContainer>& container,
                                                const QUuid& journalID, int count);

// The index of a list of rows: entry id to the first row of that entry.
QHash<QUuid, EntryListDTORef> indexRows(const EntryListRows& rows);

} // namespace EntryRowBuilder
