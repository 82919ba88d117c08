#pragma once

#include "entrylist/EntryListDTO.h"
#include "store/PersistentIdentifier.h"
#include "window/NavigationEnums.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <optional>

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

    // Journal id → that journal's rows, in the entry list's own order.
    const JournalDTOCache& journalDTOCache() const { return m_journalDTOCache; }
    // Replaces the whole cache; announced only when some journal's rows differ.
    void setJournalDTOCache(const JournalDTOCache& value);
    // The rows of one journal, or none when they are not cached.
    std::optional<EntryListRows> journalRows(const QUuid& journalID) const;
    // Stores one journal's rows (an empty list included); always announced.
    void setJournalRows(const QUuid& journalID, const EntryListRows& rows);
    // Drops one journal's rows so its entry list loads afresh; always announced, also when the
    // journal had no rows cached.
    void removeJournalRows(const QUuid& journalID);

    // Entry id → stored record, for every cached row. Derived from the row cache after each of
    // its changes; never edited otherwise.
    const EntryIndex& entryIndex() const { return m_entryIndex; }

signals:
    void selectedEntryIDChanged(const std::optional<QUuid>& value);
    void viewModeChanged(MainViewMode value);
    void isTrashSelectedChanged(bool value);
    void isThisDayInHistorySelectedChanged(bool value);
    void isMoodDotReviewSelectedChanged(bool value);
    void isShowingFortunixChanged(bool value);
    void auditFilterChanged(const std::optional<AuditFilterType>& value);
    void journalDTOCacheChanged();
    void entryIndexChanged();

private:
    static bool sameCache(const JournalDTOCache& a, const JournalDTOCache& b);
    void cacheDidChange(bool announce);
    // Builds the index from nothing over every cached row; a later row with the same entry id
    // wins. Returns whether the index really changed.
    bool rebuildEntryIndex();

    std::optional<QUuid> m_selectedEntryID;
    MainViewMode m_viewMode = MainViewMode::list;
    bool m_isTrashSelected = false;
    bool m_isThisDayInHistorySelected = false;
    bool m_isMoodDotReviewSelected = false;
    bool m_isShowingFortunix = false;
    std::optional<AuditFilterType> m_auditFilter;
    JournalDTOCache m_journalDTOCache;
    EntryIndex m_entryIndex;
};
