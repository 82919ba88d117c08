#pragma once

#include "navigation/NavigationEnums.h"
#include "window/AuditEntryDTO.h"

#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

class ModelContainer;

// What the audit lists show, computed by SQL on a context of the caller's thread (a worker):
// no entry object is loaded, only the few columns a row shows.
namespace AuditEntriesLoader {

// The live entries that fail the filter, newest first (equal dates: the newer record first),
// as rows. For `conflicted`: each copy, newest first, followed by its source — the first live
// entry of the same journal with the same creation instant that is not itself a copy — unless
// that source is already listed. Entries without a journal are never listed. A store that
// cannot be read gives no rows.
QList<AuditEntryDTO> loadAuditEntries(const std::shared_ptr<ModelContainer>& container,
                                      AuditFilterType filter);

// The rows grouped per journal (sections in first-seen order, then sorted stably by journal
// name, case-insensitively in the user's locale), narrowed to one journal when
// `selectedJournalFilter` is given. Rows keep their order inside a section.
QList<AuditJournalSectionDTO> journalSections(const QList<AuditEntryDTO>& allDTOs,
                                              const std::optional<QUuid>& selectedJournalFilter);

} // namespace AuditEntriesLoader
