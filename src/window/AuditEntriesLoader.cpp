/*
 * Reads audit rows with one joined SELECT, finished by a condition from AuditQueries and an
 * ordering, and maps each result to a plain DTO by column position. The conflicted filter takes
 * its own path, which runs one more query per copy to find its source. Grouping into sections
 * works purely on DTOs already loaded, so narrowing to another journal needs no new read. The two
 * public functions share no state: the rows of the first are the input of the second.
 */
#include "window/AuditEntriesLoader.h"

#include "store/EntryConditions.h"

#include "store/ColumnCodec.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "window/AuditQueries.h"

#include <QCollator>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>

namespace {

// Columns of a row, then the entry's own row and journal row (used to pair copies).
const QString rowColumns = QStringLiteral(
    "SELECT e.id, e.title, e.creationDate, j.id, j.name, j.colorHex, e.pk, e.journal"
    " FROM JournalEntry e JOIN Journal j ON j.pk = e.journal WHERE e.trashedDate IS NULL AND ");
// Goes straight after the condition, hence the leading space. Without the `pk` tie-break, entries
// with equal dates could change places between loads.
const QString newestFirst = QStringLiteral(" ORDER BY e.creationDate DESC, e.pk DESC");

// The source of one copy: same journal, same instant, not a copy, not the copy's own id; the
// first in list order.
const QString sourceSql =
    QStringLiteral("SELECT e.id, e.title, e.creationDate, j.id, j.name, j.colorHex, e.pk, e.journal"
                   " FROM JournalEntry e JOIN Journal j ON j.pk = e.journal"
                   " WHERE e.journal = ? AND e.trashedDate IS NULL AND e.creationDate = ? AND e.id <> ?"
                   " AND NOT (%1) ORDER BY e.pk DESC LIMIT 1")
        .arg(EntryConditions::conflictedCopy(QStringLiteral("e.")));

// Reads columns 0 to 5 by position, so both SELECT texts above must keep the same column order.
// Column 7, the journal's row key, is used only when pairing copies.
AuditEntryDTO rowToDTO(const QVariantList& row) {
    AuditEntryDTO dto;
    dto.uuid = QUuid::fromString(row.value(0).toString());
    dto.title = row.value(1).toString();
    dto.creationDate = ColumnCodec::dateFromMilliseconds(row.value(2).toLongLong());
    dto.journalID = QUuid::fromString(row.value(3).toString());
    dto.journalName = row.value(4).toString();
    dto.journalColorHex = row.value(5).toString();
    return dto;
}

// Copies A and B of one source S, all at the same instant in one journal, give A, S, B: the lookup
// for B finds S again, and `seen` drops it.
QList<AuditEntryDTO> pairCopiesWithSources(ModelContext& context) {
    const auto copies =
        context.query(rowColumns + AuditQueries::condition(AuditFilterType::conflicted) + newestFirst);
    QList<AuditEntryDTO> result;
    QSet<QUuid> seen;
    for (const QVariantList& copy : copies) {
        const AuditEntryDTO copyDTO = rowToDTO(copy);
        if (!seen.contains(copyDTO.uuid)) {
            seen.insert(copyDTO.uuid);
            result.append(copyDTO);
        }
        // Binds the three placeholders in order: journal key, date, id. The values go back as they
        // were read, not through the DTO, so no conversion can upset the equality tests.
        const auto sources = context.query(sourceSql, {copy.value(7), copy.value(2), copy.value(0)});
        // A copy without a source stays in the list alone.
        if (sources.empty())
            continue;
        const AuditEntryDTO sourceDTO = rowToDTO(sources.front());
        if (!seen.contains(sourceDTO.uuid)) {
            seen.insert(sourceDTO.uuid);
            result.append(sourceDTO);
        }
    }
    return result;
}

} // namespace

namespace AuditEntriesLoader {

QList<AuditEntryDTO> loadAuditEntries(const std::shared_ptr<ModelContainer>& container,
                                      AuditFilterType filter) {
    try {
        // Lives only for this call; the rows returned are plain values and don't depend on it.
        ModelContext context(container);
        AuditQueries::enableLargeReads(context);
        if (filter == AuditFilterType::conflicted)
            return pairCopiesWithSources(context);
        const QString condition = AuditQueries::condition(filter);
        QList<AuditEntryDTO> result;
        for (const QVariantList& row : context.query(rowColumns + condition + newestFirst))
            result.append(rowToDTO(row));
        return result;
    } catch (const std::exception&) {
        // Rows gathered before the failure are dropped, and the caller can't tell this result from
        // a filter that matches nothing.
        return {};
    }
}

QList<AuditJournalSectionDTO> journalSections(const QList<AuditEntryDTO>& allDTOs,
                                              const std::optional<QUuid>& selectedJournalFilter) {
    QList<AuditJournalSectionDTO> sections;
    QHash<QUuid, qsizetype> sectionOf;
    for (const AuditEntryDTO& dto : allDTOs) {
        if (selectedJournalFilter && dto.journalID != *selectedJournalFilter)
            continue;
        auto it = sectionOf.constFind(dto.journalID);
        if (it == sectionOf.cend()) {
            // The size before the append is the new section's index: 0 for the first journal, 1
            // for the second.
            sectionOf.insert(dto.journalID, sections.size());
            sections.append({dto.journalID, dto.journalName, dto.journalColorHex, {dto}});
        } else {
            sections[it.value()].dtos.append(dto);
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Must come after the grouping, because `sectionOf` holds positions that sorting makes stale.
    // Journals that share a name stay separate sections, since the grouping goes by id.
    std::stable_sort(sections.begin(), sections.end(),
                     [&collator](const AuditJournalSectionDTO& a, const AuditJournalSectionDTO& b) {
                         return collator.compare(a.journalName, b.journalName) < 0;
                     });
    return sections;
}

} // namespace AuditEntriesLoader
