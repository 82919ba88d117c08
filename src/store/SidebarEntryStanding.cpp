/*
 * Works out which sidebar groups a journal entry belongs to, from one table of rules that serves
 * both SQL and loaded objects. Each rule pairs a query source with a predicate, so a set of rows
 * can be found in the store while a single entry is judged in memory by `of`. The two sides of a
 * rule have to change together, or they would disagree about the same entry.
 */
#include "store/SidebarEntryStanding.h"

#include "platform/LocalCalendar.h"
#include "store/Attachment.h"
#include "store/EntryConditions.h"
#include "store/JournalEntry.h"
#include "store/Tag.h"

#include <QStringList>

#include <algorithm>

namespace {

// An empty list gives false, and so does one whose records are all deleted.
template <typename Records> bool holdsOneLive(const Records& records) {
    return std::any_of(records.begin(), records.end(),
                       [](const auto& record) { return !record->isDeleted(); });
}

} // namespace

// Each rule fills either the live-rows query or the naming table and leaves the other empty;
// rowsSql() picks between them.
const std::vector<SidebarStandingRule>& SidebarStandingRule::all() {
    static const std::vector<SidebarStandingRule> rules{
        {&SidebarEntryStanding::withoutText,
         EntryConditions::liveRowsWithoutTextSql(),
         {},
         [](JournalEntry& entry) { return EntryConditions::isWithoutText(entry.bodyText()); }},
        {&SidebarEntryStanding::withoutMood,
         EntryConditions::liveRowsWithoutMoodSql(),
         {},
         [](JournalEntry& entry) { return !entry.moodRaw().has_value(); }},
        {&SidebarEntryStanding::conflictedCopy,
         EntryConditions::liveRowsOfConflictedCopiesSql(),
         {},
         [](JournalEntry& entry) { return EntryConditions::isConflictedCopy(entry.title()); }},
        {&SidebarEntryStanding::withMedia,
         {},
         QStringLiteral("Attachment"),
         [](JournalEntry& entry) { return holdsOneLive(entry.attachments()); }},
        {&SidebarEntryStanding::withTags,
         {},
         QStringLiteral("JournalEntry_tags"),
         [](JournalEntry& entry) { return holdsOneLive(entry.tags()); }},
    };
    return rules;
}

QString SidebarStandingRule::rowsSql() const {
    if (!isOnOtherRecords())
        return liveRowsSql;
    // In order from the table's index on `entry`, so nothing is sorted.
    return QStringLiteral("SELECT DISTINCT entry FROM %1 WHERE entry IS NOT NULL").arg(namingTable);
}

// Needs a rule with a naming table, since the name goes straight into FROM. The ids are bound as
// one JSON array, such as [4,9], so the statement text stays the same for any number of them; an
// entry named by three rows comes back once.
QString SidebarStandingRule::rowsAmongSql() const {
    return QStringLiteral("SELECT DISTINCT entry FROM %1 WHERE entry IN (SELECT value FROM json_each(?))")
        .arg(namingTable);
}

std::optional<SidebarEntryStanding> SidebarEntryStanding::of(JournalEntry& entry, const QDate& today,
                                                             const QTimeZone& zone, bool withRelated) {
    if (entry.isDeleted() || !entry.isStored())
        return std::nullopt;
    SidebarEntryStanding standing;
    standing.journalRow = entry.journalRowid();
    standing.trashed = entry.trashedDate().has_value();
    // A trashed entry keeps its row and the trashed mark, but no rule is tried on it.
    if (standing.trashed)
        return standing;
    // The year is not compared: with today 14 March 2024, an entry of 14 March 2019 matches. The
    // zone matters because 23:30 UTC is already the next day at UTC+1.
    standing.today = LocalCalendar::isOnMonthDay(entry.creationDate().toMSecsSinceEpoch(), today.month(),
                                                 today.day(), zone);
    for (const SidebarStandingRule& rule : SidebarStandingRule::all()) {
        // Without withRelated, the media and tag flags keep their initial values, which says
        // nothing about whether the entry has any.
        if (withRelated || !rule.isOnOtherRecords())
            standing.*rule.flag = rule.holds(entry);
    }
    return standing;
}
