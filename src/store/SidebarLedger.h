#pragma once

#include "store/SidebarEntryStanding.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class JournalEntry;
class ModelContext;

// Every stored entry's standing at the moment of one count, read in one snapshot of the store:
// the numbers are its sums, and an announced change of entries is followed from it, so that the
// numbers change in the turn the change is announced, as the lists and pages do.
//
// An entry takes 8 bytes, in one list ascending by row: 800 KB for 100,000 entries.
class SidebarLedger {
public:
    QHash<qint64, QUuid> journalIDs; // the journals' ids by their rows
    QDate today;                     // the day whose month and day "today" means
    QByteArray zoneID;               // the zone whose local days these are (LocalDayWatch)

    // The reads of a count, in this order, each in the snapshot open on `context` and each
    // throwing when the store fails. Every read goes row by row straight into the ledger: nothing
    // of the rows is held besides it.
    // The journals' ids.
    void readJournals(ModelContext& context);
    // Every entry, with its journal, whether it is trashed and whether it was created "today" (in
    // the system's zone); today and the zone are set here.
    void readEntries(ModelContext& context, const QDate& day);
    // The conditions each live entry meets, every rule from its own index, marked in place.
    void readConditions(ModelContext& context);

    // The standings of `entries` as they are now (none for an entry the store no longer holds),
    // with "today" as this ledger has it; an entry never stored is left out. The media and tags
    // of many entries of one context are read in a few queries rather than twice per entry.
    std::vector<std::pair<qint64, std::optional<SidebarEntryStanding>>>
    standingsNow(const std::vector<std::shared_ptr<JournalEntry>>& entries) const;

    // Whether an entry's standing takes the ledger's 8 bytes: its row fits 32 bits and its
    // journal's row 24 (rows are numbered from 1 as records are added: a store would need billions
    // of entries or millions of journals to go beyond). One that does not is kept aside, whole.
    static bool fits(qint64 row, const SidebarEntryStanding& standing);
    // The entry's standing; none for a row the ledger does not hold.
    std::optional<SidebarEntryStanding> find(qint64 row) const;
    // Keeps the entry's standing, or forgets the entry.
    void set(qint64 row, const std::optional<SidebarEntryStanding>& standing);
    // Room for `count` entries, so that reading them in grows the list no further.
    void reserve(qsizetype count) { m_entries.reserve(size_t(std::max<qsizetype>(count, 0))); }
    // Reading a store in: entries in any order (each row once), then put in order once all are
    // in. find() and set() only after that.
    void append(qint64 row, const SidebarEntryStanding& standing);
    void putInOrder();
    // Every standing held, in the order of the rows.
    void forEach(const std::function<void(const SidebarEntryStanding&)>& each) const;
    qsizetype size() const { return qsizetype(m_entries.size()) - m_forgotten + qsizetype(m_aside.size()); }

private:
    struct Kept {
        quint32 row;
        quint32 journalRowAndFlags; // the journal's row above the low 8 bits of flags
    };
    static Kept pack(qint64 row, const SidebarEntryStanding& standing);
    static SidebarEntryStanding unpack(const Kept& kept);
    std::vector<Kept>::iterator at(qint64 row);
    std::vector<Kept>::const_iterator at(qint64 row) const;
    void forgetKept(qint64 row);

    std::vector<Kept> m_entries;
    // Entries forgotten in place (a flag), dropped from the list once they are many.
    qsizetype m_forgotten = 0;
    // The standings that do not fit, by row.
    std::map<qint64, SidebarEntryStanding> m_aside;
};
