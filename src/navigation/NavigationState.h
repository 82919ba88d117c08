#pragma once

#include "navigation/EntryListDTO.h"
#include "navigation/NavigationEnums.h"
#include "store/EntryChange.h"
#include "store/PersistentIdentifier.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>

#include <memory>
#include <optional>

class JournalEntry;

// The selection and view state of one main window, shared by the window and the views in its
// three columns: which entry the detail column shows, list or map, which special list replaces
// the journal's entries, the topic-picker overlay, and two caches — the entry-list rows of every
// journal already loaded, and the index from entry id to stored record derived from them.
//
// Main thread only. Every field has its own change signal, emitted only when an assignment
// really changes the value (so an equal assignment costs no refresh); editing the row cache of
// one journal is always announced. The selected journal is not part of this state: the window
// keeps it and hands it to the columns.
//
// The row cache follows every "journalEntryUpdated": a change of possibly every entry (none
// given) drops every journal's rows; a change of listed entries drops, once, the rows of each
// journal one of them belongs to or shows a row in, except the journals an entry column keeps up to date
// itself (keepJournalRowsCurrent), so no journal keeps rows the store no longer holds.
//
// Nothing here keeps the flags consistent with each other: the writers (the sidebar and the
// window's selection handling) keep at most one special list active, and the columns resolve any
// overlap by a fixed precedence.
class NavigationState : public QObject {
    Q_OBJECT
public:
    using JournalDTOCache = QHash<QUuid, EntryListRows>;
    using EntryIndex = QHash<QUuid, PersistentIdentifier>;

    explicit NavigationState(QObject* parent = nullptr);

    std::optional<QUuid> selectedEntryID() const { return m_selectedEntryID; }
    void setSelectedEntryID(const std::optional<QUuid>& value);

    MainViewMode viewMode() const { return m_viewMode; }
    void setViewMode(MainViewMode value);

    bool isTrashSelected() const { return m_isTrashSelected; }
    void setIsTrashSelected(bool value);
    bool isThisDayInHistorySelected() const { return m_isThisDayInHistorySelected; }
    void setIsThisDayInHistorySelected(bool value);
    bool isMoodDotReviewSelected() const { return m_isMoodDotReviewSelected; }
    void setIsMoodDotReviewSelected(bool value);
    bool isShowingFortunix() const { return m_isShowingFortunix; }
    void setIsShowingFortunix(bool value);

    std::optional<AuditFilterType> auditFilter() const { return m_auditFilter; }
    void setAuditFilter(const std::optional<AuditFilterType>& value);

    // A view's action leaves the user about to write in this entry (one made just now, one
    // restored from the trash): the window opens it at once and gives its body the keyboard.
    // Views ask here and never move the keyboard themselves: the window alone decides where it
    // goes.
    void requestWriting(const QUuid& entryID, CaretPlacement caret);

    // Journal id → that journal's rows, in the entry list's own order.
    const JournalDTOCache& journalDTOCache() const { return m_journalDTOCache; }
    // Replaces the whole cache; announced only when some journal's rows differ.
    void setJournalDTOCache(const JournalDTOCache& value);
    // The rows of one journal, or none when they are not cached.
    std::optional<EntryListRows> journalRows(const QUuid& journalID) const;
    // Stores one journal's rows (an empty list included); always announced. `index` is the
    // rows' index (entry id → record, a later row of an entry winning) when the caller made it
    // already, off the main thread; else it is made here.
    void setJournalRows(const QUuid& journalID, const EntryListRows& rows,
                        std::optional<EntryIndex> index = std::nullopt);
    // Stores one journal's rows after a change of one entry: `rows` differs from the stored list
    // only in the rows of `entryID`, which now shows as `row` (null when its rows left the list).
    // The index is brought up to date for that entry alone, so a change costs the same in a
    // journal of any size. Always announced.
    void setJournalRows(const QUuid& journalID, const EntryListRows& rows, const QUuid& entryID,
                        const EntryListDTORef& row);
    // The same after a change of several entries: each entry with its row (null: its rows left).
    void setJournalRows(const QUuid& journalID, const EntryListRows& rows,
                        const QHash<QUuid, EntryListDTORef>& changedRows);
    // Edits one journal's rows where their owner (the entry list) keeps them, in place: the cache
    // lets go of its share of them while `edit` runs, so the edit copies nothing, and holds
    // `rows` again as soon as it returns. `edit` changes `rows` and gives each entry it changed
    // with its row now (null: its rows left); a change is announced as setJournalRows does,
    // none is not. No signal can come in between: nothing here emits before the rows are back.
    void editJournalRows(const QUuid& journalID, const EntryListRows& rows,
                         const std::function<QHash<QUuid, EntryListDTORef>()>& edit);
    // Drops one journal's rows so its entry list loads afresh; always announced, also when the
    // journal had no rows cached.
    void removeJournalRows(const QUuid& journalID);
    // Drops the rows of several journals at once, announced once (a batch of changes, such as
    // emptying the trash, restyles the views that follow the cache once, not per entry).
    void removeJournalRows(const QSet<QUuid>& journalIDs);

    // An entry column that patches this journal's rows after each change of one of its entries
    // says so while it shows the journal; the cache then leaves those changes to it. Calls pair
    // up (several columns may show one journal).
    void keepJournalRowsCurrent(const QUuid& journalID);
    void stopKeepingJournalRowsCurrent(const QUuid& journalID);

    // While the entry list places a large change of the journal it shows off the main thread,
    // views that follow the same change by themselves (the sidebar's numbers) hold what they show
    // until the rows are placed, so that every view shows the change in the same turn. Calls
    // pair up; the last release is announced.
    void holdFollowedViews();
    void releaseFollowedViews();
    bool areFollowedViewsHeld() const { return m_followedViewHolds > 0; }

    // The stored record of an entry that a cached row shows, or none. Kept per journal and
    // brought up to date with that journal's rows only, never rebuilt over the whole cache.
    std::optional<PersistentIdentifier> indexedEntry(const QUuid& entryID) const;
    // The index of one cached journal, or null.
    const EntryIndex* journalEntryIndex(const QUuid& journalID) const;

signals:
    void selectedEntryIDChanged(const std::optional<QUuid>& value);
    void viewModeChanged(MainViewMode value);
    void isTrashSelectedChanged(bool value);
    void isThisDayInHistorySelectedChanged(bool value);
    void isMoodDotReviewSelectedChanged(bool value);
    void isShowingFortunixChanged(bool value);
    void auditFilterChanged(const std::optional<AuditFilterType>& value);
    void writingRequested(const QUuid& entryID, CaretPlacement caret);
    void journalDTOCacheChanged();
    void entryIndexChanged();
    // The last hold of holdFollowedViews() was released: what they hold may show now.
    void followedViewsReleased();

private:
    // "journalEntryUpdated": drops the rows the change may have left out of date.
    void followEntryChange(const EntryChange& change);
    static bool sameCache(const JournalDTOCache& a, const JournalDTOCache& b);
    static EntryIndex indexOf(const EntryListRows& rows);
    // Stores (or, with none, drops) one journal's index; true when it changed.
    bool storeIndex(const QUuid& journalID, std::optional<EntryIndex> index);
    void cacheDidChange(bool announce, bool indexChanged);

    std::optional<QUuid> m_selectedEntryID;
    MainViewMode m_viewMode = MainViewMode::list;
    bool m_isTrashSelected = false;
    bool m_isThisDayInHistorySelected = false;
    bool m_isMoodDotReviewSelected = false;
    bool m_isShowingFortunix = false;
    std::optional<AuditFilterType> m_auditFilter;
    int m_followedViewHolds = 0;
    JournalDTOCache m_journalDTOCache;
    // Each cached journal's own index.
    QHash<QUuid, EntryIndex> m_journalIndexes;
    // Journals whose rows an entry column keeps current, with the number of such columns.
    QHash<QUuid, int> m_keptJournals;
};
