/*
 * Holds each entry's standing in compact form, fills it from the store and updates it as entries
 * change. readEntries comes first: it sets the day, then appends and sorts the entries;
 * readConditions looks them up by binary search, so it needs that order. Later standingsNow works
 * out fresh standings for changed entries without touching the ledger, and set puts standings in.
 * Those that fit are packed into m_entries, the others lie in the map m_aside, and a row is held
 * in one of the two at most.
 */
#include "store/SidebarLedger.h"

#include "platform/LocalDayWatch.h"
#include "platform/SameDayMatcher.h"
#include "store/ColumnCodec.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"

#include <QSet>

#include <exception>
#include <limits>

namespace {

// The low byte of Kept::journalRowAndFlags. All eight bits are taken, so another flag would need a
// wider mask, a larger shift in pack and unpack and a lower journal limit in fits. The last bit is
// no part of a standing: it marks a slot whose entry was forgotten.
enum LedgerFlag : quint32 {
    trashedFlag = 1 << 0,
    todayFlag = 1 << 1,
    withoutTextFlag = 1 << 2,
    withoutMoodFlag = 1 << 3,
    conflictedCopyFlag = 1 << 4,
    withMediaFlag = 1 << 5,
    withTagsFlag = 1 << 6,
    forgottenFlag = 1 << 7,
};

quint32 ledgerFlagsOf(quint32 journalRowAndFlags) {
    return journalRowAndFlags & 0xffu;
}

// The earliest and latest creation of all live entries, and every live creation date (for
// entries whose dates span too many years to list the day in each).
const QString liveSpanSql =
    QStringLiteral("SELECT min(creationDate), max(creationDate) FROM JournalEntry WHERE trashedDate IS NULL");
const QString liveDatesSql =
    QStringLiteral("SELECT creationDate FROM JournalEntry WHERE trashedDate IS NULL");

// Which of the entry rows meet each rule on other records (by its place among the rules), as the
// store holds them: a few reads for a whole change of many entries. None when a read fails.
using RowsMeeting = std::vector<QSet<qint64>>;
// Each set stands at its rule's index in all(). Sets of rules on the entry's own row stay empty,
// so an absence means something only where isOnOtherRecords holds.
std::optional<RowsMeeting> rowsMeetingOtherRules(ModelContext& context, const std::vector<qint64>& rows) {
    const auto& rules = SidebarStandingRule::all();
    RowsMeeting found(rules.size());
    try {
        const QVariantList bound{ColumnCodec::rowList(rows)};
        for (size_t rule = 0; rule < rules.size(); ++rule) {
            if (!rules[rule].isOnOtherRecords())
                continue;
            for (const QVariantList& row : context.query(rules[rule].rowsAmongSql(), bound))
                found[rule].insert(row.value(0).toLongLong());
        }
    } catch (const std::exception&) {
        // Half-filled sets would read as entries without media or tags, so the whole result is
        // given up and standingsNow asks each entry instead.
        return std::nullopt;
    }
    return found;
}

} // namespace

void SidebarLedger::readJournals(ModelContext& context) {
    context.queryEach(QStringLiteral("SELECT pk, id FROM Journal"), {}, [&](const SqliteStatement& row) {
        journalIDs.insert(row.columnInt(0), QUuid::fromString(row.columnText(1)));
    });
}

void SidebarLedger::readEntries(ModelContext& context, const QDate& day) {
    // Kept because standingsNow judges later changes by the same day.
    today = day;
    zoneID = LocalDayWatch::currentZoneID();
    // "Today" by the local days of the years the live entries span; over too many years, of the
    // years they fall in.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::optional<SameDayMatcher> onToday;
    bool anyLive = false;
    context.queryEach(liveSpanSql, {}, [&](const SqliteStatement& row) {
        // min() over no rows still yields one row, holding NULL: there is no live entry.
        if (row.isNull(0))
            return;
        anyLive = true;
        onToday = SameDayMatcher::between(day.month(), day.day(), row.columnInt(0), row.columnInt(1), zone);
    });
    // Still empty when there is no live entry or when between() gave no matcher for the span. In
    // the first case the list of moments stays empty too.
    if (!onToday) {
        std::vector<qint64> moments;
        if (anyLive)
            context.queryEach(liveDatesSql, {}, [&moments](const SqliteStatement& row) {
                moments.push_back(row.columnInt(0));
            });
        onToday.emplace(day.month(), day.day(), moments, zone);
    }
    // Trashed entries are counted as well, since they are appended too.
    context.queryEach(QStringLiteral("SELECT count(*) FROM JournalEntry"), {},
                      [&](const SqliteStatement& row) { reserve(row.columnInt(0)); });
    // Every entry from the entries-by-journal index, which holds all the columns read here.
    context.queryEach(QStringLiteral("SELECT pk, journal, trashedDate IS NOT NULL, creationDate "
                                     "FROM JournalEntry INDEXED BY JournalEntry_byJournal"),
                      {}, [&](const SqliteStatement& row) {
                          SidebarEntryStanding standing;
                          standing.journalRow = row.isNull(1) ? 0 : row.columnInt(1);
                          standing.trashed = row.columnInt(2) != 0;
                          // Only live dates are tested, the ones the matcher was built from.
                          if (!standing.trashed)
                              standing.today = onToday->matches(row.columnInt(3));
                          append(row.columnInt(0), standing);
                      });
    // The index yields entries by journal, while find and set search by row.
    putInOrder();
}

// An entry that meets three rules is looked up and rewritten three times; reading its standing
// back each time preserves the flags of earlier rules.
void SidebarLedger::readConditions(ModelContext& context) {
    for (const SidebarStandingRule& rule : SidebarStandingRule::all()) {
        context.queryEach(rule.rowsSql(), {}, [&](const SqliteStatement& row) {
            const qint64 entry = row.columnInt(0);
            std::optional<SidebarEntryStanding> standing = find(entry);
            // Rules on other records also name trashed entries, whose live-only flags must stay
            // unset.
            if (!standing || standing->trashed)
                return;
            (*standing).*rule.flag = true;
            set(entry, standing);
        });
    }
}

// For more than one entry this takes two passes: the first gathers the live rows of one context
// for the bulk read, the second builds the standings in the order of `entries`. A pair without a
// standing, given to set, makes it forget the row.
std::vector<std::pair<qint64, std::optional<SidebarEntryStanding>>>
SidebarLedger::standingsNow(const std::vector<std::shared_ptr<JournalEntry>>& entries) const {
    // The rules on other records for the live entries of a large change, read at once from their
    // context: asking each entry for its media and tags could read the store twice per entry.
    std::optional<RowsMeeting> meeting;
    ModelContext* context = nullptr;
    if (entries.size() > 1) {
        std::vector<qint64> live;
        for (const auto& entry : entries) {
            if (!entry || entry->isDeleted() || entry->trashedDate() || entry->persistentModelID().rowid <= 0)
                continue;
            // The first live entry decides the context; entries of another one are asked singly
            // below.
            if (!context)
                context = entry->modelContext();
            if (entry->modelContext() == context)
                live.push_back(entry->persistentModelID().rowid);
        }
        if (context && !live.empty())
            meeting = rowsMeetingOtherRules(*context, live);
    }
    const auto& rules = SidebarStandingRule::all();
    // Found once: the system's zone is looked up anew at each call (a file system call).
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::vector<std::pair<qint64, std::optional<SidebarEntryStanding>>> standings;
    standings.reserve(entries.size());
    for (const auto& entry : entries) {
        // An entry never stored (an insertion taken back) adds nothing, before or after.
        const qint64 row = entry ? entry->persistentModelID().rowid : 0;
        if (row <= 0)
            continue;
        std::optional<SidebarEntryStanding> now;
        // These tests must match the gathering pass: an entry left out of the bulk read is in none
        // of its sets and would lose its media and tags flags here.
        if (meeting && entry->modelContext() == context && !entry->isDeleted() && !entry->trashedDate()) {
            now = SidebarEntryStanding::of(*entry, today, zone, false);
            for (size_t rule = 0; now && rule < rules.size(); ++rule) {
                if (rules[rule].isOnOtherRecords())
                    (*now).*rules[rule].flag = (*meeting)[rule].contains(row);
            }
        } else {
            // The entry is not null here: a null one has row 0 and was passed over above.
            now = SidebarEntryStanding::of(*entry, today, zone, true);
        }
        standings.emplace_back(row, std::move(now));
    }
    return standings;
}

// The limits follow from pack: after 8 bits of flags, 24 remain for the journal. Row 16,777,215
// fits; 16,777,216 would be shifted out to 0 and read back as no journal.
bool SidebarLedger::fits(qint64 row, const SidebarEntryStanding& standing) {
    return row > 0 && row <= std::numeric_limits<quint32>::max() && standing.journalRow >= 0 &&
           standing.journalRow < (qint64(1) << 24);
}

// Needs fits() to hold, as the casts drop higher bits silently. A live entry of journal 5 with
// today and withoutText set gives 5 << 8 | 2 | 4 = 1286.
SidebarLedger::Kept SidebarLedger::pack(qint64 row, const SidebarEntryStanding& standing) {
    quint32 flags = 0;
    const auto mark = [&flags](bool on, LedgerFlag flag) {
        if (on)
            flags |= flag;
    };
    mark(standing.trashed, trashedFlag);
    mark(standing.today, todayFlag);
    mark(standing.withoutText, withoutTextFlag);
    mark(standing.withoutMood, withoutMoodFlag);
    mark(standing.conflictedCopy, conflictedCopyFlag);
    mark(standing.withMedia, withMediaFlag);
    mark(standing.withTags, withTagsFlag);
    return Kept{quint32(row), (quint32(standing.journalRow) << 8) | flags};
}

// Turns 1286 back into journal 5 with today and withoutText set. It ignores forgottenFlag, so
// callers test that first.
SidebarEntryStanding SidebarLedger::unpack(const Kept& kept) {
    const quint32 flags = ledgerFlagsOf(kept.journalRowAndFlags);
    SidebarEntryStanding standing;
    standing.journalRow = kept.journalRowAndFlags >> 8;
    standing.trashed = flags & trashedFlag;
    standing.today = flags & todayFlag;
    standing.withoutText = flags & withoutTextFlag;
    standing.withoutMood = flags & withoutMoodFlag;
    standing.conflictedCopy = flags & conflictedCopyFlag;
    standing.withMedia = flags & withMediaFlag;
    standing.withTags = flags & withTagsFlag;
    return standing;
}

// Gives the first slot whose row is not below `row`, which is also the place to insert it. Callers
// must compare the row themselves, and the slot may be a forgotten one.
std::vector<SidebarLedger::Kept>::iterator SidebarLedger::at(qint64 row) {
    return std::lower_bound(m_entries.begin(), m_entries.end(), row,
                            [](const Kept& kept, qint64 value) { return qint64(kept.row) < value; });
}

std::vector<SidebarLedger::Kept>::const_iterator SidebarLedger::at(qint64 row) const {
    return std::lower_bound(m_entries.begin(), m_entries.end(), row,
                            [](const Kept& kept, qint64 value) { return qint64(kept.row) < value; });
}

// Neither searches nor checks for duplicates, hence the demand that each row come once.
void SidebarLedger::append(qint64 row, const SidebarEntryStanding& standing) {
    if (fits(row, standing))
        m_entries.push_back(pack(row, standing));
    else
        m_aside[row] = standing;
}

// Returns a copy: a change to it reaches the ledger only through set.
std::optional<SidebarEntryStanding> SidebarLedger::find(qint64 row) const {
    const auto aside = m_aside.find(row);
    if (aside != m_aside.end())
        return aside->second;
    const auto found = at(row);
    // The search may land on a higher row: among rows 3 and 7, looking for 5 finds 7.
    if (found == m_entries.end() || qint64(found->row) != row ||
        (ledgerFlagsOf(found->journalRowAndFlags) & forgottenFlag))
        return std::nullopt;
    return unpack(*found);
}

// The slot keeps its row when forgotten, so the list stays sorted for the binary search. A slot
// already forgotten is not counted again, or size() would come out too low.
void SidebarLedger::forgetKept(qint64 row) {
    const auto found = at(row);
    if (found != m_entries.end() && qint64(found->row) == row &&
        !(ledgerFlagsOf(found->journalRowAndFlags) & forgottenFlag)) {
        found->journalRowAndFlags = forgottenFlag;
        ++m_forgotten;
    }
    // Many forgotten at once (the trash emptied) cost one pass, not one move each.
    if (m_forgotten > 1024 && m_forgotten > qsizetype(m_entries.size()) / 4) {
        // With 100,000 slots this happens at the 25,001st forgotten one, with 2,000 at the
        // 1,025th. The remaining slots keep their order.
        std::erase_if(m_entries, [](const Kept& kept) {
            return ledgerFlagsOf(kept.journalRowAndFlags) & forgottenFlag;
        });
        m_forgotten = 0;
    }
}

// Clears the row from the place its new standing does not belong in, so that it is never counted
// twice.
void SidebarLedger::set(qint64 row, const std::optional<SidebarEntryStanding>& standing) {
    if (!standing || !fits(row, *standing)) {
        forgetKept(row);
        if (standing)
            m_aside[row] = *standing;
        else
            m_aside.erase(row);
        return;
    }
    m_aside.erase(row);
    const auto found = at(row);
    if (found != m_entries.end() && qint64(found->row) == row) {
        // The forgotten slot comes back into use, so it must leave the count that size()
        // subtracts.
        if (ledgerFlagsOf(found->journalRowAndFlags) & forgottenFlag)
            --m_forgotten;
        *found = pack(row, *standing);
        return;
    }
    // New entries come with rows above every stored one: added at the end.
    m_entries.insert(found, pack(row, *standing));
}

void SidebarLedger::putInOrder() {
    std::sort(m_entries.begin(), m_entries.end(), [](const Kept& a, const Kept& b) { return a.row < b.row; });
}

// Merges two ordered sources: rows 2 and 9 in the list and 5 aside come out as 2, 5, 9. `each`
// must not change the ledger, as that could invalidate the iterators.
void SidebarLedger::forEach(const std::function<void(const SidebarEntryStanding&)>& each) const {
    auto aside = m_aside.begin();
    for (const Kept& kept : m_entries) {
        for (; aside != m_aside.end() && aside->first < qint64(kept.row); ++aside)
            each(aside->second);
        // A forgotten slot may share its row with a standing now aside; that one comes out before
        // the next slot or after the loop.
        if (!(ledgerFlagsOf(kept.journalRowAndFlags) & forgottenFlag))
            each(unpack(kept));
    }
    for (; aside != m_aside.end(); ++aside)
        each(aside->second);
}
