#pragma once

#include "entrylist/EntryRowBuilder.h"
#include "entrylist/EntryTableRows.h"
#include "entrylist/ShownRows.h"
#include "navigation/EntryListDTO.h"
#include "navigation/MonthSectionDTO.h"
#include "navigation/NavigationEnums.h"
#include "navigation/NavigationState.h"
#include "platform/DelayTimer.h"
#include "platform/LatestOnly.h"
#include "store/EntryChange.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Journal;
class JournalEntry;
class JournalMapQuery;
class ModelContainer;
class ModelContext;
class Tag;

// The data side of the entry column (EntryColumnView): one journal's rows, the column's view
// state, the loads, the filtering passes and the upkeep after entry changes. No widget here.
//
// Rows and lists:
// - allDTOs: every live row of the journal, newest first, unfiltered. Written into the window's
//   row cache (NavigationState::journalDTOCache) after each change, so the cache entry of the
//   shown journal holds the same rows.
// - groupedDTOs: the rows that pass the search text and the tag filter, by month, newest month
//   first; what the table and the calendar show.
// - sortedMediaDTOs: the rows that pass and carry a thumbnail, newest first; the media grid's.
//
// Loading: the rows come from the row cache when it holds the journal, else from a read on a
// worker thread over its own store connection (isLoading meanwhile). Such a read of a journal
// whose rows are not on screen reads its newest rows (firstPageSize) first, on their own: they
// are shown (showsFirstPage) while the whole read runs, unless a search text or a tag filter is
// set, which a part of the rows cannot answer. The whole read then takes their place; changes
// made meanwhile are applied to it. The first rows never go into the row cache. A load that a
// newer one (another journal, a reload) overtakes writes nothing. Filtering runs on a worker too; only
// the newest pass publishes. The lists only ever hold rows of the shown journal: a switch to a
// journal that must be read empties them, and a read that fails leaves them empty and sets
// loadFailure (retryLoad reads again); rows go into the cache only under their own journal.
//
// Change handling: a changed entry ("journalEntryUpdated" with the entry, or with the list of a
// bulk job's stretch or a sync's merge) replaces, moves, places or removes its row without reading
// the journal again, a list of them all at once: the announcement becomes one change of the
// shown rows (ShownRows::apply), and what it changed becomes the signals. The months, the table's
// rows and the media grid follow in the same turn, as a pass would leave them (only a pass or a
// read already running makes them wait for another pass). The column's own writes (a new entry,
// a move to the trash) go through the store's door and are placed by their announcement like
// any other. A change of possibly every entry (no list) reloads while the old rows stay on
// screen.
//
// The tag filter follows the tags: a filter on a tag that is gone is cleared, one on a tag merged
// into another moves to that tag.
//
// Main thread only.
class EntryColumnState : public QObject {
    Q_OBJECT
public:
    static constexpr int searchDebounceMs = 150;
    static constexpr int mediaPageSize = 60;

    // Runs after a new entry was made (the location-and-weather fill, say).
    using NewEntryFollowUp = std::function<void(const std::shared_ptr<JournalEntry>&)>;
    // Reads a journal's rows on a worker thread; EntryRowBuilder::fetchEntryDTOs unless replaced.
    using RowFetcher = std::function<EntryRowBuilder::JournalRows(const std::shared_ptr<ModelContainer>&,
                                                                  const QUuid& journalID)>;
    // Reads the first `count` of those rows on a worker thread, or none;
    // EntryRowBuilder::fetchNewestEntryDTOs unless replaced.
    using FirstPageFetcher = std::function<std::optional<EntryRowBuilder::JournalRows>(
        const std::shared_ptr<ModelContainer>&, const QUuid& journalID, int count)>;
    // How many of the newest rows a read of a journal not on screen shows before the rest.
    static constexpr int firstPageSize = 200;
    // The most rows a pass without a search or tag filter groups on the main thread.
    static constexpr int inlinePassRows = firstPageSize;
    // A change of at least this many entries (a phone's sync, a bulk job's stretch) is applied to
    // a copy of the rows on a worker thread; the lists, the cache and the views take the result
    // together, in one turn. Smaller ones are applied in the turn of their announcement.
    static constexpr int workerChangeEntries = 512;

    EntryColumnState(NavigationState* navState, ModelContext& modelContext, QObject* parent = nullptr);
    ~EntryColumnState() override;

    NavigationState* navState() const { return m_navState; }
    ModelContext& modelContext() const { return m_modelContext; }

    // --- Inputs from the window ---
    std::shared_ptr<Journal> activeJournal() const { return m_activeJournal; }
    // Shows another journal: the view state (mode, search, tag filter, scroll trigger) stays,
    // the rows load afresh (from the cache when it holds them).
    void setActiveJournal(const std::shared_ptr<Journal>& journal);
    // Every tag of the store, in the order the chips show them.
    const std::vector<std::shared_ptr<Tag>>& allTags() const { return m_allTags; }
    void setAllTags(std::vector<std::shared_ptr<Tag>> tags);
    void setNewEntryFollowUp(NewEntryFollowUp followUp) { m_newEntryFollowUp = std::move(followUp); }
    // Replaces the read of a journal's rows (tests slow it down or make it fail). No first rows
    // are read before it then, unless setFirstPageFetcher gives a read that agrees with it.
    void setRowFetcher(RowFetcher fetcher) {
        m_fetcher = std::move(fetcher);
        m_firstPageFetcher = nullptr;
    }
    void setFirstPageFetcher(FirstPageFetcher fetcher) { m_firstPageFetcher = std::move(fetcher); }
    // The zone in which rows are grouped into months; the system's unless set (tests).
    void setCalendarTimeZone(const std::optional<QTimeZone>& zone) { m_timeZone = zone; }
    QTimeZone calendarTimeZone() const;

    // --- View state ---
    Column2ViewMode column2Mode() const { return m_column2Mode; }
    void selectColumnMode(Column2ViewMode mode);
    QString searchText() const { return m_searchText; }
    // Every change re-filters once the text has rested for searchDebounceMs.
    void setSearchText(const QString& text);
    void clearSearch() { setSearchText(QString()); }
    std::shared_ptr<Tag> selectedTagFilter() const { return m_selectedTagFilter; }
    // A change re-filters at once.
    void setSelectedTagFilter(const std::shared_ptr<Tag>& tag);
    // A tag chip's click: selects the tag, or clears the filter when it is the selected one.
    void toggleTagFilter(const std::shared_ptr<Tag>& tag);
    bool isTagSelected(const std::shared_ptr<Tag>& tag) const;
    bool isLoading() const { return m_isLoading; }
    // While the journal is being read: its newest rows are shown meanwhile (allDTOs holds only
    // them). The column shows its rows instead of the progress indicator.
    bool showsFirstPage() const { return m_showsFirstPage; }
    // Why the shown journal's entries could not be read, while they could not; none otherwise.
    const std::optional<QString>& loadFailure() const { return m_loadFailure; }
    // Reads the shown journal again after a failed read.
    void retryLoad();
    // Raised by one on every "Scroll to Today"; the shown mode scrolls to its top on each change.
    qint64 scrollToTopTrigger() const { return m_scrollToTopTrigger; }
    void scrollToToday();
    // How many media rows the grid shows: 60 at first, 60 more each time one of the last six
    // shown cells comes on screen while more rows exist.
    int visibleMediaCount() const { return m_visibleMediaCount; }
    void mediaCellShown(int index);
    // Flips the detail column between the entry and the journal's map.
    void toggleMapMode();

    // --- Rows ---
    const EntryListRows& allDTOs() const { return m_shown.all(); }
    const QList<MonthSectionDTO>& groupedDTOs() const { return m_shown.months(); }
    // groupedDTOs as the table's rows: made with the filtering pass (off the main thread, unless
    // the pass is a small one), and edited from the first changed month on as rows are put in,
    // moved or taken out. Rows replaced in place since are announced by groupedRowReplaced and
    // not in these.
    std::shared_ptr<const EntryTableRows> tableRows() const { return m_shown.tableRows(); }
    const EntryListRows& sortedMediaDTOs() const { return m_shown.media(); }
    // The places the journal's map shows: the distinct places (coordinates to five decimals) of
    // the journal's live entries that have both coordinates, whatever the filters. Read in the
    // background, like the map's markers, and kept current with the store.
    qint64 locationCount() const { return m_locationCount; }
    // The shown row of an entry, or null.
    EntryListDTORef rowOf(const QUuid& entryID) const { return m_shown.rowOf(entryID); }

    // --- Operations ---
    // Starts a filtering pass over the current rows, search text and tag; an earlier pass will
    // not publish. `done` runs when this pass has published or been overtaken.
    // When a pass made at once is taken up: on a later turn, or at once (by a caller that runs on
    // a turn of its own, not inside one of the column's inputs).
    enum class PassTaking { laterTurn, atOnce };
    void applyFilters(std::function<void()> done = {}, PassTaking taking = PassTaking::laterTurn);
    // Reads the journal again, keeping the shown rows until the new ones are published.
    void loadEntries();
    // "journalEntryUpdated": one entry changed, the listed entries of a bulk job's stretch, or
    // possibly all (none listed). One change is handled as one: one pass, at most one read.
    void handleEntryUpdated(const EntryChange& change);
    // Brings the rows in line with one changed entry.
    void refreshUpdatedEntry(const std::shared_ptr<JournalEntry>& entry);
    // A new, empty entry dated now in the shown journal, saved and selected.
    void createNewEntry();
    // Moves the row's entry to the trash (saved) and takes its row out of the lists.
    void deleteEntry(const EntryListDTORef& row);
    // A media cell's click: opens the row's entry (leaving the map). An entry that is no longer
    // live (trashed or deleted since the rows were read) is not opened: its row leaves the lists.
    void openMediaRow(const EntryListDTORef& row);

    // Filtering passes started so far (tests count them), and whether the latest is still to
    // publish.
    int filterPassCount() const { return m_filterPassCount; }
    bool isFilterPassRunning() const { return m_isFilterPassRunning; }
    // Whether a large change is being applied on a worker thread (the lists show the rows before
    // it meanwhile).
    bool isApplyingChange() const { return m_applyInFlight; }

signals:
    void activeJournalChanged();
    void allTagsChanged();
    void column2ModeChanged(Column2ViewMode mode);
    void searchTextChanged(const QString& text);
    void selectedTagFilterChanged();
    void isLoadingChanged(bool isLoading);
    void showsFirstPageChanged(bool shows);
    void loadFailureChanged();
    void scrollToTopTriggerChanged(qint64 value);
    void visibleMediaCountChanged(int count);
    void allDTOsChanged();
    void locationCountChanged(qint64 count);
    // groupedDTOs was replaced (a published pass, a load) or lost rows.
    void groupedDTOsChanged();
    // One row of groupedDTOs was replaced in place by `row` (same entry, same place).
    void groupedRowReplaced(const EntryListDTORef& row);
    void sortedMediaDTOsChanged();
    void filterPassStarted();
    // A change of the column (a new entry, a move to the trash) could not be stored and was
    // taken back: `what` failed, for `reason` (in the user's words).
    void saveFailed(const QString& what, const QString& reason);

private:
    void loadEntriesTask();
    // Reads the shown journal; `withFirstPage`: its newest rows first, to show meanwhile.
    void fetch(LatestOnly::Ticket ticket, bool withFirstPage);
    // Whether the first rows are read as FirstPageAhead reads them (tests may read otherwise).
    bool readsFirstPageAsTheWindowDoes() const;
    void useFirstPage(LatestOnly::Ticket ticket, const QUuid& journalID,
                      std::optional<EntryRowBuilder::JournalRows> page);
    void setIsLoading(bool value);
    void setShowsFirstPage(bool value);
    void setLoadFailure(const std::optional<QString>& failure);
    // Empties allDTOs, groupedDTOs and sortedMediaDTOs: they hold no journal's rows.
    void clearRows();
    // Empties groupedDTOs (a pass over the rows to come fills them).
    void clearMonths();
    void handleTagMerged(const std::shared_ptr<Tag>& source, const std::shared_ptr<Tag>& target);
    // The cache entry the rows may be written to: the shown journal's, while the rows are its.
    std::optional<QUuid> cacheKey() const;
    // Replaces allDTOs; `rowByUuid` is their index when made already (a worker made it).
    void setAllDTOs(EntryListRows rows, std::optional<QHash<QUuid, EntryListDTORef>> rowByUuid);
    // What changed entries do to the rows: each leaves them, or comes with its row now. While the
    // journal is read, they are also kept to be applied to what the read gives.
    ShownRows::Change changeOf(const std::vector<std::shared_ptr<JournalEntry>>& entries);
    // Applies a change to the rows, writes the row cache and tells the views, all in this turn.
    // `placeNow`: places the months and the grid here, or by a pass when it cannot (without it,
    // the caller runs a pass).
    void applyChange(const ShownRows::Change& change, bool placeNow);
    // Applies a large change to a copy of the rows on a worker, and takes the result in one turn.
    // Applies `changes` in turn to `rows` (the rows shown, or a worker's result not shown yet)
    // on a worker; `before` is what the results not shown yet changed.
    void applyOnWorker(std::vector<ShownRows::Change> changes, ShownRows rows,
                       ShownRows::Applied before = {});
    // After a change was applied to m_shown (in `edit`, which only computes): the row cache and
    // the views follow, and a pass when one is wanted.
    void takeApplied(const std::function<ShownRows::Applied()>& edit, bool placeNow);
    // Drops a change being applied on a worker and those waiting for it (the rows are read or
    // replaced afresh, with them in).
    void dropPendingChanges();
    // Holds the views that follow a change by themselves while a change is placed on a worker
    // (NavigationState::holdFollowedViews), or lets them go.
    void holdFollowedViews(bool hold);
    // Takes every row of an entry out of the lists (and the cache).
    void takeOutRowsOf(const QUuid& entryID);
    bool belongsToShownJournal(JournalEntry& entry) const;
    // Deleted, in the trash or in another journal: no row of it belongs in the lists.
    bool leavesShownJournal(JournalEntry& entry) const;
    void countPlaces();

    QPointer<NavigationState> m_navState; // the window may let go of it before its columns
    ModelContext& m_modelContext;
    std::shared_ptr<Journal> m_activeJournal;
    std::vector<std::shared_ptr<Tag>> m_allTags;
    QStringList m_allTagNames;
    // The tag whose filter was cleared when it went away, in case it went into another (a merge
    // is announced after the tag list has followed the deletion).
    std::weak_ptr<Tag> m_vanishedTagFilter;
    NewEntryFollowUp m_newEntryFollowUp;
    RowFetcher m_fetcher = &EntryRowBuilder::fetchEntryDTOs;
    FirstPageFetcher m_firstPageFetcher = &EntryRowBuilder::fetchNewestEntryDTOs;
    std::optional<QTimeZone> m_timeZone;

    Column2ViewMode m_column2Mode = Column2ViewMode::list;
    QString m_searchText;
    std::shared_ptr<Tag> m_selectedTagFilter;
    bool m_isLoading = true;
    bool m_showsFirstPage = false;
    // allDTOs holds only the newest rows of the journal being read.
    bool m_rowsAreFirstPage = false;
    std::optional<QString> m_loadFailure;
    // The journal whose rows the lists hold; none while they hold none (a read under way after
    // a switch, a failed read).
    std::optional<QUuid> m_rowsJournalID;
    qint64 m_scrollToTopTrigger = 0;
    int m_visibleMediaCount = mediaPageSize;

    // The journal's rows and what the filters make of them.
    ShownRows m_shown;
    JournalMapQuery* m_places;
    qint64 m_locationCount = 0;

    DelayTimer m_searchDebounce;
    LatestOnly m_loads;
    LatestOnly m_filterPasses;
    int m_filterPassCount = 0;
    bool m_isFilterPassRunning = false; // the newest pass has not published yet
    // While the journal is being read, changes wait and are applied to the rows the read gives.
    bool m_fetchInFlight = false;
    std::vector<std::weak_ptr<JournalEntry>> m_changesDuringFetch;
    // A large change being applied on a worker, and the changes announced meanwhile, applied on
    // top of its result in their order.
    LatestOnly m_applies;
    bool m_applyInFlight = false;
    bool m_holdingFollowedViews = false;
    struct QueuedChange {
        ShownRows::Change change;
        bool placeNow = true;
    };
    std::vector<QueuedChange> m_queuedChanges;
    // Passes published so far: a change applied on a worker over months a pass replaced since
    // leaves the placing to another pass.
    quint64 m_passesPublished = 0;
};
