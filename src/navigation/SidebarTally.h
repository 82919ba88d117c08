#pragma once

#include "navigation/NavigationEnums.h"
#include "store/SidebarLedger.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

class JournalEntry;
class ModelContainer;

inline size_t qHash(AuditFilterType filter, size_t seed = 0) {
    return ::qHash(static_cast<int>(filter), seed);
}

// The numbers of one count of the whole library, as the sidebar shows them beside its rows.
struct SidebarCountsResult {
    // Live entries created on today's month and day, in any year.
    int todayMatchesCount = 0;
    // Entries in the trash.
    int trashedCount = 0;
    // Live entries per journal id, for the journals asked about (0 included).
    QHash<QUuid, int> initialJournalCounts;
    // Live entries each audit filter picks; all five keys once counted.
    QHash<AuditFilterType, int> auditCounts;
    // Each entry's standing behind these numbers; none when a read failed (the numbers are then
    // only counted, never followed).
    std::shared_ptr<SidebarLedger> ledger;
};

// The sidebar's numbers as sums of the entries' standings: a count reads every standing from the
// store and adds them up, and a change of entries takes each one's standing before out and adds
// its standing now, so a count and a followed change cannot differ in what they count.
namespace SidebarTally {

// The count, on the calling thread, over a context of its own, every number from one snapshot of
// the store. Each number falls back on its own when the store fails (0, or no key for the
// journals). `betweenReads` runs between two of the reads (tests save there).
SidebarCountsResult count(const std::shared_ptr<ModelContainer>& container, const QDateTime& now,
                          const QList<QUuid>& journalIDs, const std::function<void()>& betweenReads = {});

// Moves the entries' standings in `counts` (which holds a ledger) to what they are now; whether a
// number changed.
bool follow(SidebarCountsResult& counts, const std::vector<std::shared_ptr<JournalEntry>>& entries);

} // namespace SidebarTally
