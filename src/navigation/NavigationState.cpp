/*
 * Holds what the window is showing and, per journal, the cached entry rows with an index from
 * entry UUID to record id. The two maps have the same journals as keys: a change to the rows
 * updates the index too, through storeIndex or by a patch in place, and is then reported by
 * cacheDidChange. Changes announced by AppEvents arrive in followEntryChange, which drops the
 * cached rows of the journals concerned, except those a caller asked to keep when the change lists
 * its entries.
 */
#include "navigation/NavigationState.h"

#include "store/AppEvents.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"

#include <QSet>

namespace {

// Stores `value` and reports whether it differed from what was there.
template <class T> bool assignIfChanged(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

NavigationState::NavigationState(QObject* parent) : QObject(parent) {
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this,
            &NavigationState::followEntryChange);
}

void NavigationState::setSelectedEntryID(const std::optional<QUuid>& value) {
    if (assignIfChanged(m_selectedEntryID, value))
        emit selectedEntryIDChanged(m_selectedEntryID);
}

// Nothing is stored: a second request for the same entry is sent again, and one that nobody
// listens to is lost.
void NavigationState::requestWriting(const QUuid& entryID, CaretPlacement caret) {
    emit writingRequested(entryID, caret);
}

void NavigationState::setViewMode(MainViewMode value) {
    if (assignIfChanged(m_viewMode, value))
        emit viewModeChanged(m_viewMode);
}

void NavigationState::setIsTrashSelected(bool value) {
    if (assignIfChanged(m_isTrashSelected, value))
        emit isTrashSelectedChanged(value);
}

void NavigationState::setIsThisDayInHistorySelected(bool value) {
    if (assignIfChanged(m_isThisDayInHistorySelected, value))
        emit isThisDayInHistorySelectedChanged(value);
}

void NavigationState::setIsMoodDotReviewSelected(bool value) {
    if (assignIfChanged(m_isMoodDotReviewSelected, value))
        emit isMoodDotReviewSelectedChanged(value);
}

void NavigationState::setIsShowingFortunix(bool value) {
    if (assignIfChanged(m_isShowingFortunix, value))
        emit isShowingFortunixChanged(value);
}

void NavigationState::setAuditFilter(const std::optional<AuditFilterType>& value) {
    if (assignIfChanged(m_auditFilter, value))
        emit auditFilterChanged(m_auditFilter);
}

bool NavigationState::sameCache(const JournalDTOCache& a, const JournalDTOCache& b) {
    if (a.size() != b.size())
        return false;
    // With equal sizes, finding each key of one in the other proves the key sets equal: J1, J2
    // against J1, J3 fails at J2.
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        auto other = b.constFind(it.key());
        if (other == b.cend() || !EntryListRowsEquality::sameRows(it.value(), other.value()))
            return false;
    }
    return true;
}

void NavigationState::setJournalDTOCache(const JournalDTOCache& value) {
    const bool changed = !sameCache(m_journalDTOCache, value);
    // Stored either way: equal rows may still be newer objects (other ids, other file names).
    bool indexChanged = false;
    // Runs while the old cache is still there, as its keys tell which indexes to remove. With ||
    // instead of |=, storeIndex would be skipped once a change was found.
    for (const QUuid& journal : m_journalDTOCache.keys()) {
        if (!value.contains(journal))
            indexChanged |= storeIndex(journal, std::nullopt);
    }
    m_journalDTOCache = value;
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        indexChanged |= storeIndex(it.key(), indexOf(it.value()));
    // The two can differ: rows that compare the same but carry other ids give only
    // entryIndexChanged.
    cacheDidChange(changed, indexChanged);
}

// No value means the journal isn't cached; an empty list means it is cached and has no rows.
std::optional<EntryListRows> NavigationState::journalRows(const QUuid& journalID) const {
    auto it = m_journalDTOCache.constFind(journalID);
    if (it == m_journalDTOCache.cend())
        return std::nullopt;
    return it.value();
}

// A given index is stored unchecked and must match the rows; without one it is built from them.
// The rows aren't compared with the old ones, so this always announces a change.
void NavigationState::setJournalRows(const QUuid& journalID, const EntryListRows& rows,
                                     std::optional<EntryIndex> index) {
    m_journalDTOCache.insert(journalID, rows);
    cacheDidChange(true, storeIndex(journalID, index ? std::move(index) : indexOf(rows)));
}

void NavigationState::setJournalRows(const QUuid& journalID, const EntryListRows& rows, const QUuid& entryID,
                                     const EntryListDTORef& row) {
    setJournalRows(journalID, rows, QHash<QUuid, EntryListDTORef>{{entryID, row}});
}

void NavigationState::setJournalRows(const QUuid& journalID, const EntryListRows& rows,
                                     const QHash<QUuid, EntryListDTORef>& changedRows) {
    // Patches the index instead of rebuilding it: one edited row among 5000 costs one lookup.
    // changedRows must therefore name each entry that was added, removed or given another id; a
    // null row removes its entry.
    const auto own = m_journalIndexes.find(journalID);
    if (own == m_journalIndexes.end()) {
        setJournalRows(journalID, rows);
        return;
    }
    m_journalDTOCache.insert(journalID, rows);
    bool indexChanged = false;
    for (auto it = changedRows.cbegin(); it != changedRows.cend(); ++it) {
        if (const EntryListDTORef& row = it.value()) {
            const auto at = own->find(it.key());
            // Only the record id counts here: a row with new text and the old id doesn't change
            // the index.
            indexChanged |= at == own->end() || at.value() != row->id;
            own->insert(it.key(), row->id);
        } else {
            indexChanged |= own->remove(it.key());
        }
    }
    cacheDidChange(true, indexChanged);
}

void NavigationState::editJournalRows(const QUuid& journalID, const EntryListRows& rows,
                                      const std::function<QHash<QUuid, EntryListDTORef>()>& edit) {
    const auto cached = m_journalDTOCache.find(journalID);
    const bool wasCached = cached != m_journalDTOCache.end();
    // During edit() the cache doesn't hold these rows, and journalRows gives an empty list. The
    // rows argument is a reference read only after edit() returns, so it may be the very list that
    // edit() changes.
    if (wasCached)
        cached.value() = EntryListRows();
    const QHash<QUuid, EntryListDTORef> changed = edit();
    if (!changed.isEmpty())
        setJournalRows(journalID, rows, changed);
    else if (wasCached)
        m_journalDTOCache.insert(journalID, rows); // as it was: nothing to tell
}

void NavigationState::removeJournalRows(const QUuid& journalID) {
    m_journalDTOCache.remove(journalID);
    cacheDidChange(true, storeIndex(journalID, std::nullopt));
}

void NavigationState::removeJournalRows(const QSet<QUuid>& journalIDs) {
    if (journalIDs.isEmpty())
        return;
    bool indexChanged = false;
    for (const QUuid& journalID : journalIDs) {
        m_journalDTOCache.remove(journalID);
        indexChanged |= storeIndex(journalID, std::nullopt);
    }
    cacheDidChange(true, indexChanged);
}

// Counted, so two callers can keep the same journal: after one stops, the count is 1 and the
// journal is still kept.
void NavigationState::keepJournalRowsCurrent(const QUuid& journalID) {
    ++m_keptJournals[journalID];
}

void NavigationState::stopKeepingJournalRowsCurrent(const QUuid& journalID) {
    const auto kept = m_keptJournals.find(journalID);
    // Erased at zero, because followEntryChange asks only whether the journal is in the map. A
    // stop without a keep does nothing.
    if (kept != m_keptJournals.end() && --kept.value() <= 0)
        m_keptJournals.erase(kept);
}

void NavigationState::followEntryChange(const EntryChange& change) {
    if (m_journalDTOCache.isEmpty())
        return;
    if (change.isEverything()) {
        // Any entry of any journal may have changed (a journal deleted, an import or a restore, a
        // tag renamed or merged, a repair or a merge too large to list): every journal reads its
        // rows afresh at its next load.
        bool indexChanged = false;
        for (const EntryIndex& index : std::as_const(m_journalIndexes))
            indexChanged |= !index.isEmpty();
        m_journalDTOCache.clear();
        m_journalIndexes.clear();
        cacheDidChange(true, indexChanged);
        return;
    }
    // The journal each entry is in now (its row may be missing or old there) and every journal
    // that shows a row of it (it may have left them). An entry deleted from the trash had no row.
    QSet<QUuid> touched;
    for (const auto& entry : change.entries()) {
        if (!entry)
            continue;
        if (!entry->isDeleted()) {
            if (const auto journal = entry->journal())
                touched.insert(journal->id());
        }
        // An entry moved from A to B touches both: B through its journal, A through the index that
        // still lists it. A deleted entry is found only this way.
        const QUuid entryID = entry->id();
        for (auto it = m_journalIndexes.cbegin(); it != m_journalIndexes.cend(); ++it) {
            if (it.value().contains(entryID))
                touched.insert(it.key());
        }
    }
    QSet<QUuid> dropped;
    for (const QUuid& journalID : std::as_const(touched)) {
        if (!m_keptJournals.contains(journalID) && m_journalDTOCache.contains(journalID))
            dropped.insert(journalID);
    }
    // Once for the whole change, however many entries it holds.
    if (!dropped.isEmpty())
        removeJournalRows(dropped);
}

// Searches the cached journals only, so no value doesn't mean that the entry doesn't exist.
std::optional<PersistentIdentifier> NavigationState::indexedEntry(const QUuid& entryID) const {
    for (const EntryIndex& index : m_journalIndexes) {
        const auto found = index.constFind(entryID);
        if (found != index.cend())
            return found.value();
    }
    return std::nullopt;
}

// The pointer leads into m_journalIndexes: use it before the next change of the cache, and don't
// keep it.
const NavigationState::EntryIndex* NavigationState::journalEntryIndex(const QUuid& journalID) const {
    const auto found = m_journalIndexes.constFind(journalID);
    return found == m_journalIndexes.cend() ? nullptr : &found.value();
}

// Null rows are skipped, and if a UUID occurs twice the later row wins.
NavigationState::EntryIndex NavigationState::indexOf(const EntryListRows& rows) {
    EntryIndex index;
    index.reserve(rows.size());
    for (const EntryListDTORef& row : rows) {
        if (row)
            index.insert(row->uuid, row->id);
    }
    return index;
}

// Returns whether lookups can now give other answers, not whether the map changed: an empty index
// added or removed gives false.
bool NavigationState::storeIndex(const QUuid& journalID, std::optional<EntryIndex> index) {
    const auto old = m_journalIndexes.find(journalID);
    if (!index) {
        if (old == m_journalIndexes.end())
            return false;
        const bool hadEntries = !old->isEmpty();
        m_journalIndexes.erase(old);
        return hadEntries;
    }
    if (old == m_journalIndexes.end()) {
        const bool hasEntries = !index->isEmpty();
        m_journalIndexes.insert(journalID, std::move(*index));
        return hasEntries;
    }
    const bool changed = *old != *index;
    *old = std::move(*index);
    return changed;
}

void NavigationState::cacheDidChange(bool announce, bool indexChanged) {
    // The index is brought up to date before anyone hears of the change, so an observer of
    // either signal always reads a cache and an index that agree.
    if (announce)
        emit journalDTOCacheChanged();
    if (indexChanged)
        emit entryIndexChanged();
}

void NavigationState::holdFollowedViews() {
    ++m_followedViewHolds;
}

void NavigationState::releaseFollowedViews() {
    // Two holds need two releases: 2 to 1 is silent, 1 to 0 emits. A surplus release stops at the
    // first test, so the count doesn't go below zero.
    if (m_followedViewHolds > 0 && --m_followedViewHolds == 0)
        emit followedViewsReleased();
}
