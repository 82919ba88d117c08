#pragma once

#include "navigation/SidebarTally.h"
#include "platform/Cancellation.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EntryChange;
class JournalEntry;
class ModelContainer;
class NavigationState;

// The sidebar's counts: computed off the main thread on a context of their own, from the entries'
// standings as the store's indexes give them (no entry is loaded, SidebarTally), published on the
// main thread, and followed there through announced changes of entries.
//
// At most one count runs and at most one waits: a refresh asked for while a count runs stops it
// where it reads and starts once it has stopped, and a newer request replaces the waiting one. A
// burst of changes thus costs one count after the last. A count that finishes while another
// waits is not published: its numbers are already out of date.
class SidebarCounts : public QObject {
    Q_OBJECT
public:
    explicit SidebarCounts(QObject* parent = nullptr);
    ~SidebarCounts() override;

    int todayMatchesCount() const { return m_shown.todayMatchesCount; }
    int trashedCount() const { return m_shown.trashedCount; }
    const QHash<QUuid, int>& initialJournalCounts() const { return m_shown.initialJournalCounts; }
    const QHash<AuditFilterType, int>& auditCounts() const { return m_shown.auditCounts; }
    // The filter's count, 0 before the first refresh.
    int auditCount(AuditFilterType filter) const { return m_shown.auditCounts.value(filter, 0); }

    // The number on a journal's row: its counted live entries; a journal the last count did not
    // know (added since), its cached entry-list rows, else 0. None before the first count: the
    // rows would show numbers of different moments side by side.
    std::optional<int> journalCount(const QUuid& journalID, const NavigationState& navState) const;
    // Whether a count has been published yet; until then no number is known.
    bool hasCounts() const { return m_hasShown; }

    // Asks for a count in the background and returns at once: it starts now, or after the count
    // that runs. `now` fixes "today"; `journalIDs` are the journals to count.
    void refresh(const std::shared_ptr<ModelContainer>& container, const QDateTime& now,
                 const QList<QUuid>& journalIDs);

    // Entries just left the trash in a change that was announced (a stretch of Empty Trash):
    // the trash count shows it at once, as the trash list shows the emptying's progress. The
    // refresh that follows the announcement replaces it; any count begun before the change stops
    // unpublished, so none brings the old number back.
    void noteLeftTheTrash(qsizetype count);

    // Follows an announced change in this turn from each changed entry's standing before (as
    // counted or followed) and after (as it is now): the numbers change at once, with no count.
    // False when the change cannot be followed so (every entry may have changed, no counted
    // standings to follow from, or the day changed since the count): a refresh is then needed.
    // A count running meanwhile gets the change again on top of its numbers before they show.
    bool follow(const EntryChange& change, const QDateTime& now);

    // The count itself, on the calling thread (SidebarTally::count).
    static SidebarCountsResult compute(const std::shared_ptr<ModelContainer>& container, const QDateTime& now,
                                       const QList<QUuid>& journalIDs,
                                       const std::function<void()>& betweenReads = {}) {
        return SidebarTally::count(container, now, journalIDs, betweenReads);
    }

    // Whether a count is running.
    bool isCounting() const { return m_isCounting; }

    // While held, numbers that change are kept back: what is read stays as last shown, and
    // countsChanged() comes at the last release (so that the sidebar shows a change in the turn
    // the other views show it). Calls pair up.
    void hold();
    void release();

signals:
    // A count started in the background.
    void countStarted();
    // The numbers changed: a finished refresh published others than those shown, or followed
    // changes moved them.
    void countsChanged();

private:
    struct Request {
        std::shared_ptr<ModelContainer> container;
        QDateTime now;
        QList<QUuid> journalIDs;
    };
    void startWaiting();
    void publish(const SidebarCountsResult& counts);
    // The numbers changed: shown now, or at the last release.
    void announce();

    SidebarCountsResult m_counts;
    bool m_hasCounts = false;
    // The numbers as last shown: what is read.
    SidebarCountsResult m_shown;
    bool m_hasShown = false;
    int m_holds = 0;
    bool m_keptBack = false;
    bool m_isCounting = false;
    CancellationToken m_running;
    std::optional<Request> m_waiting;
    std::optional<Request> m_lastRequest;
    // Entries changed while a count runs: followed again on top of its numbers.
    std::vector<std::shared_ptr<JournalEntry>> m_changedWhileCounting;
};
