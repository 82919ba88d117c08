#include "navigation/SidebarTally.h"

#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"

#include <exception>
#include <optional>

namespace {

// Which standing each audit filter picks a live entry by: a flag set, or a flag not set.
struct AuditPick {
    AuditFilterType filter;
    bool SidebarEntryStanding::*flag;
    bool picksWhenSet;
};
constexpr AuditPick auditPicks[] = {
    {AuditFilterType::noText, &SidebarEntryStanding::withoutText, true},
    {AuditFilterType::noMood, &SidebarEntryStanding::withoutMood, true},
    {AuditFilterType::conflicted, &SidebarEntryStanding::conflictedCopy, true},
    {AuditFilterType::noMedia, &SidebarEntryStanding::withMedia, false},
    {AuditFilterType::noTags, &SidebarEntryStanding::withTags, false},
};

// Adds (sign 1) or takes away (sign -1) what one entry adds to the numbers.
void addStanding(SidebarCountsResult& counts, const SidebarLedger& ledger,
                 const SidebarEntryStanding& standing, int sign, bool withAudits = true) {
    if (standing.trashed) {
        counts.trashedCount += sign;
        return;
    }
    if (standing.today)
        counts.todayMatchesCount += sign;
    if (standing.journalRow > 0) {
        const auto id = ledger.journalIDs.constFind(standing.journalRow);
        if (id != ledger.journalIDs.cend()) {
            const auto count = counts.initialJournalCounts.find(id.value());
            if (count != counts.initialJournalCounts.end())
                count.value() += sign;
        }
    }
    if (!withAudits)
        return;
    for (const AuditPick& pick : auditPicks) {
        if (standing.*pick.flag == pick.picksWhenSet)
            counts.auditCounts[pick.filter] += sign;
    }
}

} // namespace

namespace SidebarTally {

SidebarCountsResult count(const std::shared_ptr<ModelContainer>& container, const QDateTime& now,
                          const QList<QUuid>& journalIDs, const std::function<void()>& betweenReads) {
    SidebarCountsResult counts;
    std::unique_ptr<ModelContext> context;
    try {
        context = std::make_unique<ModelContext>(container);
    } catch (const std::exception&) {
        return counts;
    }
    // Counts read indexes only: no memory map, whose page faults cost more than the reads here.

    // Every number from one snapshot of the store: a job saving meanwhile (an import commits
    // every few hundred entries) must not land between two reads, or an entry could be counted
    // in one number and not in another.
    std::optional<SqliteTransaction> snapshot;
    try {
        snapshot.emplace(context->database(), false);
    } catch (const std::exception&) {
        return counts;
    }

    // A failed read counts as no entries, for all five audit counts together.
    for (AuditFilterType filter : AuditFilterTypeRaw::allCases())
        counts.auditCounts.insert(filter, 0);
    auto ledger = std::make_shared<SidebarLedger>();
    bool journalsRead = true;
    try {
        ledger->readJournals(*context);
    } catch (const std::exception&) {
        ledger->journalIDs.clear();
        journalsRead = false;
    }
    try {
        ledger->readEntries(*context, now.toLocalTime().date());
    } catch (const std::exception&) {
        return counts;
    }
    if (betweenReads)
        betweenReads();
    bool conditionsRead = true;
    try {
        ledger->readConditions(*context);
    } catch (const std::exception&) {
        conditionsRead = false;
    }

    // Journal ids are not unique: entries of every journal carrying the id count for it.
    if (journalsRead) {
        for (const QUuid& id : journalIDs)
            counts.initialJournalCounts.insert(id, 0);
    }
    ledger->forEach([&](const SidebarEntryStanding& standing) {
        addStanding(counts, *ledger, standing, 1, conditionsRead);
    });
    // Standings missing a read could not be followed to the numbers a later count finds.
    if (journalsRead && conditionsRead)
        counts.ledger = std::move(ledger);
    return counts;
}

bool follow(SidebarCountsResult& counts, const std::vector<std::shared_ptr<JournalEntry>>& entries) {
    SidebarLedger& ledger = *counts.ledger;
    bool changed = false;
    for (const auto& [row, now] : ledger.standingsNow(entries)) {
        const std::optional<SidebarEntryStanding> before = ledger.find(row);
        if (before == now)
            continue;
        if (before)
            addStanding(counts, ledger, *before, -1);
        if (now)
            addStanding(counts, ledger, *now, 1);
        ledger.set(row, now);
        changed = true;
    }
    return changed;
}

} // namespace SidebarTally
