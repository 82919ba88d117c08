/*
 * Holds one window's navigation values and tells observers when they change. Each plain setter
 * goes through assignIfChanged(), which writes the field before the signal goes out, so a slot
 * that reads the getter finds the new value. The three ways of editing the row cache end in
 * cacheDidChange(), which derives the entry index again and then emits up to two signals, for the
 * rows and for the index.
 */
#include "window/NavigationState.h"

namespace {

// Stores `value` and reports whether it differed from what was there.
template <class T> bool assignIfChanged(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

NavigationState::NavigationState(QObject* parent) : QObject(parent) {}

void NavigationState::setSelectedEntryID(const std::optional<QUuid>& value) {
    if (assignIfChanged(m_selectedEntryID, value))
        emit selectedEntryIDChanged(m_selectedEntryID);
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

// Equal sizes plus every key of `a` found in `b` prove that the key sets match, so `b` needs no
// second pass. With journals {1, 2} against {1, 3} the sizes agree, but 2 is not found and the
// result is false.
bool NavigationState::sameCache(const JournalDTOCache& a, const JournalDTOCache& b) {
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        auto other = b.constFind(it.key());
        if (other == b.cend() || !EntryListRowsEquality::sameRows(it.value(), other.value()))
            return false;
    }
    return true;
}

void NavigationState::setJournalDTOCache(const JournalDTOCache& value) {
    // Compared before the assignment below, which overwrites the old rows. When the rows count as
    // equal but carry other ids, journalDTOCacheChanged() stays silent while entryIndexChanged()
    // can still go out.
    const bool changed = !sameCache(m_journalDTOCache, value);
    // Stored either way: equal rows may still be newer objects (other ids, other file names).
    m_journalDTOCache = value;
    cacheDidChange(changed);
}

std::optional<EntryListRows> NavigationState::journalRows(const QUuid& journalID) const {
    auto it = m_journalDTOCache.constFind(journalID);
    if (it == m_journalDTOCache.cend())
        return std::nullopt;
    return it.value();
}

void NavigationState::setJournalRows(const QUuid& journalID, const EntryListRows& rows) {
    m_journalDTOCache.insert(journalID, rows);
    cacheDidChange(true);
}

void NavigationState::removeJournalRows(const QUuid& journalID) {
    m_journalDTOCache.remove(journalID);
    cacheDidChange(true);
}

void NavigationState::cacheDidChange(bool announce) {
    // The index is rebuilt before anyone hears of the change, so an observer of either signal
    // always reads a cache and an index that agree.
    const bool indexChanged = rebuildEntryIndex();
    if (announce)
        emit journalDTOCacheChanged();
    if (indexChanged)
        emit entryIndexChanged();
}

bool NavigationState::rebuildEntryIndex() {
    // Sizes the hash once for the largest index possible. Null rows and repeated entry ids make
    // the real one smaller.
    qsizetype rowCount = 0;
    for (const EntryListRows& rows : std::as_const(m_journalDTOCache))
        rowCount += rows.size();
    EntryIndex index;
    index.reserve(rowCount);
    for (const EntryListRows& rows : std::as_const(m_journalDTOCache)) {
        for (const EntryListDTORef& row : rows) {
            if (row)
                index.insert(row->uuid, row->id);
        }
    }
    // Compares the whole index, so rows replaced by others with the same ids and records cause no
    // signal.
    return assignIfChanged(m_entryIndex, index);
}
