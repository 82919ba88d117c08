#pragma once

#include "navigation/NavigationEnums.h"
#include "platform/Cancellation.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EntryChange;
class JournalEntry;
class ModelContainer;
class NavigationState;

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
};

// Every stored entry's standing at the moment of one count, read in the same snapshot as its
// numbers: what an announced change of entries is followed from, so that the numbers change in
// the turn the change is announced, as the lists and pages do.
//
// An entry takes 8 bytes, in one list ascending by row: 800 KB for 100,000 entries.
class SidebarLedger {
public:
    QHash<qint64, QUuid> journalIDs; // the journals' ids by their rows
    QDate today;                     // the day whose month and day "today" means
    QByteArray zoneID;               // the zone whose local days these are (LocalDayWatch)

    // Whether an entry's standing can be kept: its row fits the ledger's 32 bits and its journal's
    // row 24 (rows are numbered from 1 as records are added: a store would need billions of
    // entries or millions of journals to go beyond). A count that meets one that does not keeps no
    // ledger, and its numbers are counted again after each change.
    static bool fits(qint64 row, const SidebarEntryStanding& standing);
    // The entry's standing; none for a row the ledger does not hold.
    std::optional<SidebarEntryStanding> find(qint64 row) const;
    // Keeps the entry's standing (that must fit), or forgets the entry.
    void set(qint64 row, const std::optional<SidebarEntryStanding>& standing);
    // Room for `count` entries, so that reading them in grows the list no further.
    void reserve(qsizetype count) { m_entries.reserve(size_t(std::max<qsizetype>(count, 0))); }
    // Reading a store in: entries in any order (each row once, each standing fitting), then put
    // in order once all are in. find() and set() only after that.
    void append(qint64 row, const SidebarEntryStanding& standing) {
        m_entries.push_back(pack(row, standing));
    }
    void putInOrder();
    // Every standing held, in the order of the rows.
    void forEach(const std::function<void(const SidebarEntryStanding&)>& each) const;
    qsizetype size() const { return qsizetype(m_entries.size()) - m_forgotten; }

private:
    struct Kept {
        quint32 row;
        quint32 journalRowAndFlags; // the journal's row above the low 8 bits of flags
    };
    static Kept pack(qint64 row, const SidebarEntryStanding& standing);
    static SidebarEntryStanding unpack(const Kept& kept);
    std::vector<Kept>::iterator at(qint64 row);
    std::vector<Kept>::const_iterator at(qint64 row) const;

    std::vector<Kept> m_entries;
    // Entries forgotten in place (a flag), dropped from the list once they are many.
    qsizetype m_forgotten = 0;
};

// The numbers of one count of the whole library, as the sidebar shows them beside its rows.
struct SidebarCountsResult {
    // Live entries created on today's month and day, in any year.
    int todayMatchesCount = 0;
    // Entries in the trash.
    int trashedCount = 0;
    // Live entries per journal id, for the journals asked about (0 included).
    QHash<QUuid, int> initialJournalCounts;
    // Live entries each audit filter picks; all five keys once counted.
    QHash<AuditFilterType, int> auditCounts;
    // Each entry's standing behind these numbers; none when it could not be read or did not add
    // up to them exactly (the numbers are then only counted, never followed).
    std::shared_ptr<SidebarLedger> ledger;
};

inline size_t qHash(AuditFilterType filter, size_t seed = 0) {
    return ::qHash(static_cast<int>(filter), seed);
}

// The sidebar's counts: computed off the main thread on a context of their own, by SQL
// aggregates over the store (no entry is loaded), and published on the main thread.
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

    int todayMatchesCount() const { return m_counts.todayMatchesCount; }
    int trashedCount() const { return m_counts.trashedCount; }
    const QHash<QUuid, int>& initialJournalCounts() const { return m_counts.initialJournalCounts; }
    const QHash<AuditFilterType, int>& auditCounts() const { return m_counts.auditCounts; }
    // The filter's count, 0 before the first refresh.
    int auditCount(AuditFilterType filter) const { return m_counts.auditCounts.value(filter, 0); }

    // The number on a journal's row: its counted live entries; a journal the last count did not
    // know (added since), its cached entry-list rows, else 0. None before the first count: the
    // rows would show numbers of different moments side by side.
    std::optional<int> journalCount(const QUuid& journalID, const NavigationState& navState) const;
    // Whether a count has been published yet; until then no number is known.
    bool hasCounts() const { return m_hasCounts; }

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

    // What `entry` adds to the numbers as it is now, with "today" being `today`'s month and day;
    // none for an entry the store does not hold.
    static std::optional<SidebarEntryStanding> standingOf(JournalEntry& entry, const QDate& today);

    // The count itself, on the calling thread, over a context of its own, every number from one
    // snapshot of the store. Each number falls back on its own when the store fails (0, or no
    // key for the journals). `betweenReads` runs between two of the reads (tests save there).
    static SidebarCountsResult compute(const std::shared_ptr<ModelContainer>& container, const QDateTime& now,
                                       const QList<QUuid>& journalIDs,
                                       const std::function<void()>& betweenReads = {});

    // Whether a count is running.
    bool isCounting() const { return m_isCounting; }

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
    // As standingOf above, in `zone` (the system's, found once for many entries), and without the
    // media and tags when not `withRelated` (the caller reads them).
    static std::optional<SidebarEntryStanding> standingOf(JournalEntry& entry, const QDate& today,
                                                          const QTimeZone& zone, bool withRelated);
    // Moves the entries' standings in `counts` to what they are now; whether a number changed.
    static bool followEntries(SidebarCountsResult& counts,
                              const std::vector<std::shared_ptr<JournalEntry>>& entries);

    SidebarCountsResult m_counts;
    bool m_hasCounts = false;
    bool m_isCounting = false;
    CancellationToken m_running;
    std::optional<Request> m_waiting;
    std::optional<Request> m_lastRequest;
    // Entries changed while a count runs: followed again on top of its numbers.
    std::vector<std::shared_ptr<JournalEntry>> m_changedWhileCounting;
};
