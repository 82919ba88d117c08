#pragma once

#include <QDate>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

class JournalEntry;

// What one stored entry adds to the sidebar's numbers.
struct SidebarEntryStanding {
    qint64 journalRow = 0; // 0: no journal
    bool trashed = false;
    // The rest only for a live entry.
    bool today = false; // created on today's month and day
    bool withoutText = false;
    bool withoutMood = false;
    bool conflictedCopy = false;
    bool withMedia = false;
    bool withTags = false;
    friend bool operator==(const SidebarEntryStanding&, const SidebarEntryStanding&) = default;

    // What `entry` adds as it is now, with "today" being `today`'s month and day in `zone`; none
    // for an entry the store does not hold. Without `withRelated`, the rules on other records
    // (media, tags) are left unset for the caller to decide.
    static std::optional<SidebarEntryStanding> of(JournalEntry& entry, const QDate& today,
                                                  const QTimeZone& zone = QTimeZone::systemTimeZone(),
                                                  bool withRelated = true);
};

// One condition of a live entry that its standing records, stated once for both ways the program
// decides it: the store's SQL, which a count reads for every entry at once, and the test on an
// entry in memory, which follows a change of a few. The two can only part where this table does.
struct SidebarStandingRule {
    bool SidebarEntryStanding::*flag;
    // A condition on the entry's own row: the rows (pk) of the live entries that meet it, read
    // through the partial index the store keeps for it (EntryConditions). Empty for a rule on
    // other records.
    QString liveRowsSql;
    // A rule on other records: the table whose records name the entry in their `entry` column
    // (media, tag links); the entry meets it when one does.
    QString namingTable;
    // The same condition on an entry in memory, as the SQL decides it on the stored records.
    bool (*holds)(JournalEntry& entry);

    bool isOnOtherRecords() const { return !namingTable.isEmpty(); }
    // The rows of the entries that meet it; for a rule on other records trashed entries are among
    // them.
    QString rowsSql() const;
    // A rule on other records: which of the entry rows bound as one list (ColumnCodec::rowList)
    // meet it. One statement for any number of rows: its text does not grow with them.
    QString rowsAmongSql() const;

    // Every rule, each once.
    static const std::vector<SidebarStandingRule>& all();
};
