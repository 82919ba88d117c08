#include "entrylist/EntryColumnState.h"

#include "entrylist/EntryFilter.h"
#include "entrylist/EntryRowBuilder.h"
#include "entrylist/EntryRows.h"
#include "entrylist/map/JournalMapQuery.h"
#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/ConsoleLine.h"
#include "platform/LocalDayWatch.h"
#include "store/AppEvents.h"
#include "store/EntryChanges.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"

#include <QFutureWatcher>
#include <QScopedValueRollback>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <iterator>
#include <utility>

EntryColumnState::EntryColumnState(NavigationState* navState, ModelContext& modelContext, QObject* parent)
    : QObject(parent), m_navState(navState), m_modelContext(modelContext),
      m_places(new JournalMapQuery(modelContext.container().shared_from_this(), QUuid(), this)) {
    connect(m_places, &JournalMapQuery::annotationsChanged, this, &EntryColumnState::countPlaces);
    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(searchDebounceMs);
    connect(&m_searchDebounce, &DelayTimer::timeout, this, [this] { applyFilters(); });
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this,
            &EntryColumnState::handleEntryUpdated);
    connect(&AppEvents::instance(), &AppEvents::tagMerged, this, &EntryColumnState::handleTagMerged);
    // The month sections are local: a new time zone can move rows between them.
    connect(&LocalDayWatch::instance(), &LocalDayWatch::zoneChanged, this, [this] {
        if (!m_timeZone && !m_allDTOs.isEmpty())
            applyFilters();
    });
}

EntryColumnState::~EntryColumnState() {
    if (m_activeJournal && m_navState)
        m_navState->stopKeepingJournalRowsCurrent(m_activeJournal->id());
}

QTimeZone EntryColumnState::calendarTimeZone() const {
    // The system's is looked up anew at each call (a file system call): an announcement of many
    // entries looks it up once.
    if (m_timeZone)
        return *m_timeZone;
    return m_batch ? m_batch->zone : QTimeZone::systemTimeZone();
}

// --- Inputs ---

void EntryColumnState::setActiveJournal(const std::shared_ptr<Journal>& journal) {
    if (journal == m_activeJournal)
        return;
    // The cache leaves the changes of the shown journal's entries to this column.
    if (m_activeJournal)
        m_navState->stopKeepingJournalRowsCurrent(m_activeJournal->id());
    m_activeJournal = journal;
    if (m_activeJournal)
        m_navState->keepJournalRowsCurrent(m_activeJournal->id());
    m_places->setJournalID(m_activeJournal ? m_activeJournal->id() : QUuid());
    emit activeJournalChanged();
    loadEntriesTask();
}

void EntryColumnState::setAllTags(std::vector<std::shared_ptr<Tag>> tags) {
    QStringList names;
    names.reserve(qsizetype(tags.size()));
    for (const auto& tag : tags)
        names << tag->name();
    if (tags == m_allTags && names == m_allTagNames)
        return; // a renamed tag is the same object with another name: the chips must follow
    const auto listed = std::find(m_allTags.begin(), m_allTags.end(), m_selectedTagFilter);
    const QString filteredName =
        listed == m_allTags.end() ? QString() : m_allTagNames.value(qsizetype(listed - m_allTags.begin()));
    m_allTags = std::move(tags);
    m_allTagNames = std::move(names);
    emit allTagsChanged();
    if (!m_selectedTagFilter)
        return;
    const bool stillListed = std::any_of(m_allTags.begin(), m_allTags.end(), [&](const auto& tag) {
        return tag->persistentModelID() == m_selectedTagFilter->persistentModelID();
    });
    if (m_selectedTagFilter->isDeleted() || !stillListed) {
        // A filter on a tag that is gone would hide every row.
        m_vanishedTagFilter = m_selectedTagFilter;
        setSelectedTagFilter(nullptr);
    } else if (m_selectedTagFilter->name() != filteredName) {
        applyFilters(); // the filter compares names: a renamed tag filters by its new name
    }
}

void EntryColumnState::handleTagMerged(const std::shared_ptr<Tag>& source,
                                       const std::shared_ptr<Tag>& target) {
    if (!source || !target || target->isDeleted())
        return;
    const bool filteredBySource = (m_selectedTagFilter && m_selectedTagFilter == source) ||
                                  (!m_selectedTagFilter && m_vanishedTagFilter.lock() == source);
    m_vanishedTagFilter.reset();
    if (filteredBySource)
        setSelectedTagFilter(target);
}

// --- View state ---

void EntryColumnState::selectColumnMode(Column2ViewMode mode) {
    if (mode == m_column2Mode)
        return;
    m_column2Mode = mode; // every mode shows the same filtered rows: no pass
    emit column2ModeChanged(mode);
}

void EntryColumnState::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged(text);
    m_searchDebounce.start(); // a newer keystroke restarts the wait
}

void EntryColumnState::setSelectedTagFilter(const std::shared_ptr<Tag>& tag) {
    const auto key = [](const std::shared_ptr<Tag>& t) {
        return t ? std::optional(t->persistentModelID()) : std::nullopt;
    };
    if (key(tag) == key(m_selectedTagFilter))
        return;
    if (tag)
        m_vanishedTagFilter.reset();
    m_selectedTagFilter = tag;
    emit selectedTagFilterChanged();
    applyFilters();
}

bool EntryColumnState::isTagSelected(const std::shared_ptr<Tag>& tag) const {
    return tag && m_selectedTagFilter && m_selectedTagFilter->persistentModelID() == tag->persistentModelID();
}

void EntryColumnState::toggleTagFilter(const std::shared_ptr<Tag>& tag) {
    setSelectedTagFilter(isTagSelected(tag) ? nullptr : tag);
}

void EntryColumnState::setIsLoading(bool value) {
    if (value == m_isLoading)
        return;
    m_isLoading = value;
    emit isLoadingChanged(value);
}

void EntryColumnState::setShowsFirstPage(bool value) {
    if (value == m_showsFirstPage)
        return;
    m_showsFirstPage = value;
    emit showsFirstPageChanged(value);
}

void EntryColumnState::setLoadFailure(const std::optional<QString>& failure) {
    if (failure == m_loadFailure)
        return;
    m_loadFailure = failure;
    emit loadFailureChanged();
}

void EntryColumnState::retryLoad() {
    if (!m_activeJournal || m_activeJournal->isDeleted())
        return;
    setLoadFailure(std::nullopt);
    loadEntriesTask();
}

void EntryColumnState::scrollToToday() {
    ++m_scrollToTopTrigger;
    emit scrollToTopTriggerChanged(m_scrollToTopTrigger);
}

void EntryColumnState::mediaCellShown(int index) {
    const qsizetype total = m_sortedMediaDTOs.size();
    const qsizetype shown = std::min<qsizetype>(m_visibleMediaCount, total);
    if (index >= shown - 6 && m_visibleMediaCount < total) {
        m_visibleMediaCount += mediaPageSize;
        emit visibleMediaCountChanged(m_visibleMediaCount);
    }
}

void EntryColumnState::toggleMapMode() {
    m_navState->setViewMode(m_navState->viewMode() == MainViewMode::map ? MainViewMode::list
                                                                        : MainViewMode::map);
}

// --- Lists ---

void EntryColumnState::clearRows() {
    m_rowsJournalID.reset();
    setShowsFirstPage(false);
    setGroupedDTOs({});
    setAllDTOs({}, QHash<QUuid, EntryListDTORef>());
    if (!m_sortedMediaDTOs.isEmpty()) {
        m_sortedMediaDTOs.clear();
        emit sortedMediaDTOsChanged();
    }
}

void EntryColumnState::setAllDTOs(EntryListRows rows,
                                  std::optional<QHash<QUuid, EntryListDTORef>> rowByUuid) {
    m_allDTOs = std::move(rows);
    m_rowsAreFirstPage = false;
    m_rowByUuidIsCurrent = rowByUuid.has_value();
    m_rowByUuid = rowByUuid ? std::move(*rowByUuid) : QHash<QUuid, EntryListDTORef>();
    emit allDTOsChanged();
}

QHash<QUuid, EntryListDTORef>& EntryColumnState::rowByUuid() const {
    // Switching to a cached journal costs no pass over its rows until one of them changes.
    if (!m_rowByUuidIsCurrent) {
        m_rowByUuid = EntryRowBuilder::indexRows(m_allDTOs);
        m_rowByUuidIsCurrent = true;
    }
    return m_rowByUuid;
}

void EntryColumnState::setGroupedDTOs(QList<MonthSectionDTO> sections) {
    if (sections.isEmpty() && m_groupedDTOs.isEmpty())
        return;
    m_groupedDTOs = std::move(sections);
    m_tableRows.reset();
    m_tableRowsReplaced.clear();
    emit groupedDTOsChanged();
}

std::shared_ptr<const EntryTableRows> EntryColumnState::tableRows() const {
    if (!m_tableRows)
        m_tableRows = EntryTableRows::build(m_groupedDTOs);
    return m_tableRows;
}

void EntryColumnState::countPlaces() {
    const qint64 count = m_places->annotations().size();
    if (count != m_locationCount) {
        m_locationCount = count;
        emit locationCountChanged(count);
    }
}

std::optional<QUuid> EntryColumnState::cacheKey() const {
    if (!m_activeJournal || m_fetchInFlight || m_rowsJournalID != m_activeJournal->id())
        return std::nullopt;
    return m_rowsJournalID;
}

void EntryColumnState::updateDTOCache(const QUuid& entryID, const EntryListDTORef& row) {
    if (m_batch) {
        m_batch->cachedRows.insert(entryID, row);
        return;
    }
    if (const auto key = cacheKey())
        m_navState->setJournalRows(*key, m_allDTOs, entryID, row);
}

void EntryColumnState::prepareEdit() {
    if (const auto key = cacheKey())
        m_navState->releaseJournalRowsForEdit(*key);
}

// --- Loading ---

void EntryColumnState::loadEntriesTask() {
    const LatestOnly::Ticket ticket = m_loads.next(); // a load in flight will write nothing
    m_fetchInFlight = false;
    m_changesDuringFetch.clear();
    setLoadFailure(std::nullopt);
    setShowsFirstPage(false); // rows of an earlier read
    if (!m_activeJournal || m_activeJournal->isDeleted()) {
        clearRows();
        return;
    }
    if (const auto cached = m_navState->journalRows(m_activeJournal->id())) {
        setGroupedDTOs({});
        setAllDTOs(*cached, std::nullopt);
        m_rowsJournalID = m_activeJournal->id();
        applyFilters([this, ticket] {
            if (m_loads.isCurrent(ticket))
                setIsLoading(false);
        });
        return;
    }
    setIsLoading(true);
    if (m_rowsJournalID == m_activeJournal->id())
        setGroupedDTOs({});
    else
        clearRows(); // another journal's rows never stand in for this one's
    fetch(ticket, true);
}

void EntryColumnState::loadEntries() {
    if (!m_activeJournal || m_activeJournal->isDeleted())
        return;
    fetch(m_loads.next(), false); // the rows on screen stay meanwhile
}

void EntryColumnState::fetch(LatestOnly::Ticket ticket, bool withFirstPage) {
    m_fetchInFlight = true;
    const std::shared_ptr<ModelContainer> container = m_modelContext.container().shared_from_this();
    const QUuid journalID = m_activeJournal->id();
    const auto readWhole = [fetcher = m_fetcher, container, journalID] {
        return fetcher(container, journalID);
    };
    QFuture<EntryRowBuilder::JournalRows> whole;
    if (withFirstPage && m_firstPageFetcher) {
        auto* watcher = new QFutureWatcher<std::optional<EntryRowBuilder::JournalRows>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket, journalID] {
            watcher->deleteLater();
            useFirstPage(ticket, journalID, watcher->result());
        });
        QFuture<std::optional<EntryRowBuilder::JournalRows>> page =
            BackgroundWork::run(m_loads.cancellation(), [fetcher = m_firstPageFetcher, container, journalID] {
                return fetcher(container, journalID, firstPageSize);
            });
        watcher->setFuture(page);
        // The whole read starts once the first rows are read: until then they have the disk and
        // the processors to themselves (the whole read keeps every free thread of the pool busy),
        // and the window shows them sooner.
        whole = page.then(BackgroundWork::pool(), [token = m_loads.cancellation(), readWhole](
                                                      const std::optional<EntryRowBuilder::JournalRows>&) {
            // Overtaken meanwhile: as BackgroundWork::run, nothing is read.
            if (token.isCancelled())
                return EntryRowBuilder::JournalRows{};
            const BackgroundWork::CancellationScope scope(token);
            return readWhole();
        });
    } else {
        whole = BackgroundWork::run(m_loads.cancellation(), readWhole);
    }
    auto* watcher = new QFutureWatcher<EntryRowBuilder::JournalRows>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket, journalID] {
        watcher->deleteLater();
        if (!m_loads.isCurrent(ticket))
            return; // another journal or a newer read took over
        m_fetchInFlight = false;
        EntryRowBuilder::JournalRows fetched = watcher->result();
        if (fetched.failure) {
            // Not cached as an empty journal: the next visit reads again. Nothing is shown in
            // place of what could not be read, not even rows read earlier: the column says so.
            printConsoleLine(QStringLiteral("Entry list: could not read the entries of journal %1: %2")
                                 .arg(journalID.toString(QUuid::WithoutBraces), *fetched.failure));
            m_changesDuringFetch.clear();
            clearRows();
            setLoadFailure(*fetched.failure);
            setIsLoading(false);
            return;
        }
        setLoadFailure(std::nullopt);
        setAllDTOs(std::move(fetched.rows), std::move(fetched.rowByUuid));
        m_rowsJournalID = journalID;
        m_navState->setJournalRows(journalID, m_allDTOs, std::move(fetched.entryIndex));
        // No malloc_trim here: it walks the whole heap holding the allocator's locks (over
        // 100,000 rows, for longer than a frame), and the main thread, which allocates all the
        // while it shows the rows, waits for it. The read's freed memory is reused instead.
        // Changes announced while the store was being read may not be in what it gave.
        const auto changes = std::exchange(m_changesDuringFetch, {});
        for (const auto& weak : changes) {
            if (const auto entry = weak.lock(); entry && !entry->isDeleted())
                refreshUpdatedEntry(entry);
        }
        applyFilters([this, ticket] {
            if (m_loads.isCurrent(ticket)) {
                setIsLoading(false);
                setShowsFirstPage(false); // the whole list is shown now
            }
        });
    });
    // A newer load (another journal, a later change) stops this one where it reads.
    watcher->setFuture(whole);
}

void EntryColumnState::useFirstPage(LatestOnly::Ticket ticket, const QUuid& journalID,
                                    std::optional<EntryRowBuilder::JournalRows> page) {
    // Too late (the whole read came, another load began), or rows stand already (a new entry).
    if (!page || !m_loads.isCurrent(ticket) || !m_fetchInFlight || !m_allDTOs.isEmpty())
        return;
    setAllDTOs(std::move(page->rows), std::move(page->rowByUuid));
    m_rowsAreFirstPage = true;
    m_rowsJournalID = journalID;
    // An entry that left since the journal began to be read may be among these rows. Other
    // changes wait for the whole read, as before.
    for (const auto& weak : m_changesDuringFetch) {
        const auto entry = weak.lock();
        if (entry && leavesShownJournal(*entry))
            removeEntryRows(entry->id());
    }
    applyFilters(); // shows them when it publishes
}

void EntryColumnState::applyFilters(std::function<void()> done) {
    const LatestOnly::Ticket ticket = m_filterPasses.next(); // earlier passes publish nothing
    const QString searchText = m_searchText;
    const std::optional<QString> tagName =
        m_selectedTagFilter ? std::optional(m_selectedTagFilter->name()) : std::nullopt;
    const EntryListRows rows = m_allDTOs;
    const QTimeZone zone = calendarTimeZone();
    // Over the first rows only, a pass is the start of the list as long as nothing filters; a
    // filtered pass could miss rows further down, or find none, so the column waits.
    const bool overFirstPage = m_rowsAreFirstPage;
    const bool unfiltered = searchText.isEmpty() && !tagName;
    ++m_filterPassCount;
    m_isFilterPassRunning = true;
    emit filterPassStarted();
    auto* watcher = new QFutureWatcher<EntryFilter::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, ticket, overFirstPage, unfiltered, zone, done = std::move(done)] {
                watcher->deleteLater();
                if (m_filterPasses.isCurrent(ticket)) {
                    m_isFilterPassRunning = false;
                    EntryFilter::Result result = watcher->result();
                    m_groupedDTOs = std::move(result.sections);
                    m_sectionsZone = zone;
                    m_tableRows = std::move(result.tableRows);
                    m_tableRowsReplaced.clear();
                    emit groupedDTOsChanged();
                    m_sortedMediaDTOs = std::move(result.media);
                    emit sortedMediaDTOsChanged();
                    if (overFirstPage)
                        setShowsFirstPage(unfiltered);
                }
                if (done)
                    done();
            });
    // A pass that only groups a few rows (the first rows of a journal, a small journal) is made
    // here at once: it costs less than a frame, and queued behind the long reads that keep every
    // thread of the pool busy at start it would hold back rows that are ready to be shown. Its
    // result is still taken up on a later turn, as a pass from the pool is. A search reads from
    // disk and always goes to the pool.
    if (unfiltered && rows.size() <= inlinePassRows) {
        watcher->setFuture(
            QtFuture::makeReadyFuture(EntryFilter::filterAndGroup(rows, searchText, tagName, zone)));
        return;
    }
    // A pass overtaken before it began never runs.
    watcher->setFuture(BackgroundWork::run(m_filterPasses.cancellation(), [rows, searchText, tagName, zone] {
        return EntryFilter::filterAndGroup(rows, searchText, tagName, zone);
    }));
}

// --- Change handling ---

void EntryColumnState::handleEntryUpdated(const EntryChange& change) {
    if (const auto entry = change.entry()) {
        if (entry.get() == m_placingNewEntry)
            return; // createNewEntry puts its row in place

        refreshUpdatedEntry(entry);
        return;
    }
    if (!m_activeJournal || m_activeJournal->isDeleted())
        return;
    if (!change.isEverything()) {
        // A stretch of a bulk job: only its entries that the shown journal lists, or that belong
        // to it now, touch the rows. An entry removed from the trash is in none (a stretch of
        // Empty Trash changes nothing here, however long the list).
        m_batch.emplace();
        m_batch->zone = QTimeZone::systemTimeZone();
        for (const auto& entry : change.entries()) {
            if (!entry)
                continue;
            if (leavesShownJournal(*entry) && !rowByUuid().contains(entry->id())) {
                if (m_fetchInFlight && !entry->isDeleted())
                    m_changesDuringFetch.push_back(entry); // the read may still give it
                continue;
            }
            refreshUpdatedEntry(entry);
        }
        finishBatch();
        return;
    }
    // The rows on screen stay until the new read publishes; no progress indicator. A pass over
    // the rows being replaced publishes nothing. (The cache let go of every journal's rows as it
    // heard of the change.)
    m_filterPasses.invalidate();
    loadEntries();
}

bool EntryColumnState::belongsToShownJournal(JournalEntry& entry) const {
    return m_activeJournal && entry.journalRowid() > 0 &&
           entry.journalRowid() == m_activeJournal->persistentModelID().rowid;
}

bool EntryColumnState::leavesShownJournal(JournalEntry& entry) const {
    return entry.isDeleted() || entry.trashedDate() || !belongsToShownJournal(entry);
}

void EntryColumnState::refreshUpdatedEntry(const std::shared_ptr<JournalEntry>& entry) {
    if (!entry || !m_activeJournal)
        return;
    const QUuid uuid = entry->id();
    const bool leaves = leavesShownJournal(*entry);
    if (m_fetchInFlight) {
        // Applied again to the rows the read gives; an entry that left leaves the rows on
        // screen now.
        m_changesDuringFetch.push_back(entry);
        if (leaves)
            removeEntryRows(uuid);
        return;
    }
    if (leaves) {
        removeEntryRows(uuid);
        updateDTOCache(uuid, nullptr);
        if (entry.get() == m_trashingEntry)
            m_trashedRowsLeft = true;
        return;
    }

    // Its rows still waiting to leave go first: the row found or placed below is its only one.
    if (m_batch && m_batch->removed.contains(uuid)) {
        removeEntryRows(std::exchange(m_batch->removed, {}));
    }
    const EntryListDTORef row = EntryRowBuilder::makeEntryListDTO(*entry);
    const EntryListDTORef old = rowByUuid().value(uuid);
    if (old && *old == *row)
        return; // nothing the list shows changed
    prepareEdit();
    bool regroup = false;
    const bool waiting = m_batch && m_batch->newRowAt.contains(uuid);
    if (m_batch && (!old || waiting)) {
        // Put into the list with the announcement's other new rows, at its end: one pass over
        // the list however many come (a sync's thousands).
        if (waiting) {
            m_batch->newRows[m_batch->newRowAt.value(uuid)] = row;
        } else {
            m_batch->newRowAt.insert(uuid, m_batch->newRows.size());
            m_batch->newRows.append(row);
        }
        regroup = true;
    } else if (!old) {
        m_allDTOs.insert(EntryRows::placeOf(m_allDTOs, *row), row);
        regroup = true;
    } else {
        std::optional<qsizetype> at = EntryRows::indexOfRow(m_allDTOs, old);
        if (!at)
            at = EntryRows::firstIndex(m_allDTOs, uuid);
        if (!at) {
            m_allDTOs.insert(EntryRows::placeOf(m_allDTOs, *row), row);
            regroup = true;
        } else if (old->creationDate == row->creationDate) {
            m_allDTOs[*at] = row;
        } else {
            regroup = true;
            m_allDTOs.removeAt(*at);
            m_allDTOs.insert(EntryRows::placeOf(m_allDTOs, *row), row);
        }
    }
    rowByUuid().insert(uuid, row);
    emit allDTOsChanged();
    updateDTOCache(uuid, row);
    const bool mediaNeedsPlace = patchMediaRow(old, row);
    // A pass still running works on the rows before this change, and what it publishes would
    // undo a patch: another pass follows it.
    if (m_isFilterPassRunning) {
        if (m_batch)
            m_batch->passWanted = true;
        else
            applyFilters();
        return;
    }
    // A new place, or a row the filters hid: its month and its date are placed again from the
    // rows, in this turn, as a pass would place them.
    if (regroup || !old || !patchGroupedRow(old, row) || mediaNeedsPlace) {
        QList<QDateTime> dates{row->creationDate};
        QSet<QUuid> moved;
        if (old && old->creationDate != row->creationDate) {
            dates.append(old->creationDate);
            moved.insert(uuid);
        }
        if (m_batch) {
            m_batch->placedDates.append(dates);
            m_batch->moved.unite(moved);
        } else {
            placeAround(dates, moved);
        }
    }
}

void EntryColumnState::finishBatch() {
    if (!m_batch)
        return;
    Batch batch = std::move(*m_batch);
    m_batch.reset();
    if (!batch.newRows.isEmpty()) {
        m_allDTOs = EntryRows::merged(m_allDTOs, EntryRows::sortNewestFirst(std::move(batch.newRows)));
        emit allDTOsChanged();
    }
    if (!batch.removed.isEmpty())
        removeEntryRows(batch.removed);
    if (!batch.cachedRows.isEmpty()) {
        if (const auto key = cacheKey())
            m_navState->setJournalRows(*key, m_allDTOs, batch.cachedRows);
    }
    if (batch.passWanted)
        applyFilters();
    else if (!batch.placedDates.isEmpty())
        placeAround(batch.placedDates, batch.moved);
}

void EntryColumnState::sectionsEdited(qsizetype firstChanged, const QSet<QUuid>& removed) {
    // The table's rows follow from the first month that changed, without being built again (a
    // pass over every row, on this thread, at each change).
    if (m_tableRows)
        m_tableRows =
            EntryTableRows::edited(*m_tableRows, m_groupedDTOs, firstChanged, removed, m_tableRowsReplaced);
    m_tableRowsReplaced.clear();
    emit groupedDTOsChanged();
}

void EntryColumnState::placeAround(const QList<QDateTime>& dates, const QSet<QUuid>& moved) {
    // The lists must be a pass's over allDTOs, patched since, in the zone of now (the system's
    // may have changed since); a date the months cannot be found by leaves the placing to a pass.
    const bool datesValid =
        std::all_of(dates.cbegin(), dates.cend(), [](const QDateTime& date) { return date.isValid(); });
    const QTimeZone zone = calendarTimeZone();
    if (m_isFilterPassRunning || m_fetchInFlight || !datesValid || zone != m_sectionsZone) {
        applyFilters();
        return;
    }
    const QString searchText = m_searchText;
    const std::optional<QString> tagName =
        m_selectedTagFilter ? std::optional(m_selectedTagFilter->name()) : std::nullopt;
    const auto kept = [&](const EntryListRows& rows) {
        return EntryFilter::passing(rows, searchText, tagName);
    };
    // The months: each made again from the rows of allDTOs in it.
    QSet<qint64> months;
    QSet<QUuid> leftMonths = moved; // entries whose rows left a month, or moved within it
    qsizetype firstChanged = m_groupedDTOs.size();
    bool sectionsChanged = false;
    for (const QDateTime& date : dates) {
        const QDateTime start = EntryRows::monthStart(date, zone);
        const qint64 key = start.toMSecsSinceEpoch();
        if (months.contains(key))
            continue;
        months.insert(key);
        EntryListRows rows = kept(EntryRows::monthRows(m_allDTOs, start, zone));
        const auto at =
            std::partition_point(m_groupedDTOs.begin(), m_groupedDTOs.end(), [key](const MonthSectionDTO& s) {
                return s.date.toMSecsSinceEpoch() > key;
            });
        const qsizetype index = at - m_groupedDTOs.begin();
        const bool listed = at != m_groupedDTOs.end() && at->date.toMSecsSinceEpoch() == key;
        if (listed) {
            if (std::equal(at->dtos.cbegin(), at->dtos.cend(), rows.cbegin(), rows.cend()))
                continue;
            // Rows that left the month, and rows of an entry whose model changed since the table's
            // rows were made.
            QHash<QUuid, EntryListDTORef> now;
            for (const EntryListDTORef& row : std::as_const(rows))
                now.insert(row->uuid, row);
            for (const EntryListDTORef& row : std::as_const(at->dtos)) {
                const auto found = now.constFind(row->uuid);
                if (found == now.cend())
                    leftMonths.insert(row->uuid);
                else if (found.value() != row && m_tableRows)
                    m_tableRowsReplaced.insert(row->uuid, found.value());
            }
            if (rows.isEmpty())
                m_groupedDTOs.removeAt(index);
            else
                at->dtos = std::move(rows);
        } else if (!rows.isEmpty()) {
            m_groupedDTOs.insert(index, MonthSectionDTO{start, std::move(rows)});
        } else {
            continue;
        }
        firstChanged = std::min(firstChanged, index);
        sectionsChanged = true;
    }
    if (sectionsChanged)
        sectionsEdited(firstChanged, leftMonths);

    // The grid: the rows of each date made again from those of allDTOs, newest date first, the
    // list copied once with all of them when there are many.
    std::vector<qint64> instants;
    instants.reserve(size_t(dates.size()));
    for (const QDateTime& date : dates)
        instants.push_back(date.toMSecsSinceEpoch());
    std::sort(instants.begin(), instants.end(), std::greater<>());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    struct Span {
        qsizetype from, to; // the grid's rows of the date
        EntryListRows rows; // what they become
    };
    std::vector<Span> spans;
    for (const qint64 instant : instants) {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(instant, QTimeZone::utc());
        EntryListRows onDate;
        const qsizetype end = EntryRows::upperBound(m_allDTOs, date);
        for (qsizetype i = EntryRows::lowerBound(m_allDTOs, date); i < end; ++i) {
            if (m_allDTOs.at(i)->attachmentID)
                onDate.append(m_allDTOs.at(i));
        }
        onDate = kept(onDate);
        const qsizetype from = EntryRows::lowerBound(m_sortedMediaDTOs, date);
        const qsizetype to = EntryRows::upperBound(m_sortedMediaDTOs, date);
        if (!std::equal(m_sortedMediaDTOs.cbegin() + from, m_sortedMediaDTOs.cbegin() + to, onDate.cbegin(),
                        onDate.cend()))
            spans.push_back({from, to, std::move(onDate)});
    }
    const bool mediaChanged = !spans.empty();
    if (spans.size() > 8) {
        EntryListRows media;
        media.reserve(m_sortedMediaDTOs.size() + m_allDTOs.size() / 64);
        qsizetype copied = 0;
        for (const Span& span : spans) {
            media.append(m_sortedMediaDTOs.cbegin() + copied, m_sortedMediaDTOs.cbegin() + span.from);
            media.append(span.rows);
            copied = span.to;
        }
        media.append(m_sortedMediaDTOs.cbegin() + copied, m_sortedMediaDTOs.cend());
        m_sortedMediaDTOs = std::move(media);
    } else {
        // From the oldest date up, so the places of the newer ones stay where they were found.
        for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
            m_sortedMediaDTOs.remove(span->from, span->to - span->from);
            for (qsizetype i = 0; i < span->rows.size(); ++i)
                m_sortedMediaDTOs.insert(span->from + i, span->rows.at(i));
        }
    }
    if (mediaChanged)
        emit sortedMediaDTOsChanged();
}

std::optional<qsizetype> EntryColumnState::mediaIndexOf(const QUuid& entryID,
                                                        const QDateTime& listedDate) const {
    const qsizetype end = EntryRows::upperBound(m_sortedMediaDTOs, listedDate);
    for (qsizetype i = EntryRows::lowerBound(m_sortedMediaDTOs, listedDate); i < end; ++i) {
        if (m_sortedMediaDTOs.at(i)->uuid == entryID)
            return i;
    }
    // Listed by a pass that saw another date of the entry.
    return EntryRows::firstIndex(m_sortedMediaDTOs, entryID);
}

bool EntryColumnState::patchMediaRow(const EntryListDTORef& old, const EntryListDTORef& row) {
    const std::optional<qsizetype> at = old ? mediaIndexOf(row->uuid, old->creationDate) : std::nullopt;
    if (!at)
        return row->attachmentID.has_value(); // joins the grid: its date is placed again
    if (!row->attachmentID) {
        m_sortedMediaDTOs.removeAt(*at); // its last picture went
    } else if (m_sortedMediaDTOs.at(*at)->creationDate == row->creationDate) {
        if (EntryListRowsEquality::sameRow(m_sortedMediaDTOs.at(*at), row) &&
            m_sortedMediaDTOs.at(*at)->attachmentFilename == row->attachmentFilename)
            return false;
        m_sortedMediaDTOs[*at] = row;
    } else {
        m_sortedMediaDTOs.removeAt(*at); // another date: put back when that date is placed
        emit sortedMediaDTOsChanged();
        return true;
    }
    emit sortedMediaDTOsChanged();
    return false;
}

bool EntryColumnState::patchGroupedRow(const EntryListDTORef& old, const EntryListDTORef& row) {
    const auto replaceAt = [&](MonthSectionDTO& section, qsizetype index) {
        if (*section.dtos.at(index) == *row)
            return;
        section.dtos[index] = row;
        if (m_tableRows)
            m_tableRowsReplaced.insert(row->uuid, row);
        emit groupedRowReplaced(row);
    };
    // The month of the old row, found by its start; then the row among those of its date.
    const qint64 key = EntryRows::monthStart(old->creationDate, calendarTimeZone()).toMSecsSinceEpoch();
    const auto section =
        std::partition_point(m_groupedDTOs.begin(), m_groupedDTOs.end(),
                             [key](const MonthSectionDTO& s) { return s.date.toMSecsSinceEpoch() > key; });
    if (section != m_groupedDTOs.end() && section->date.toMSecsSinceEpoch() == key) {
        const qsizetype end = EntryRows::upperBound(section->dtos, old->creationDate);
        for (qsizetype i = EntryRows::lowerBound(section->dtos, old->creationDate); i < end; ++i) {
            if (section->dtos.at(i)->uuid == row->uuid) {
                replaceAt(*section, i);
                return true;
            }
        }
    }
    // The sections were grouped in another time zone, or hold an older state: look everywhere.
    for (MonthSectionDTO& candidate : m_groupedDTOs) {
        for (qsizetype i = 0; i < candidate.dtos.size(); ++i) {
            if (candidate.dtos.at(i)->uuid == row->uuid) {
                replaceAt(candidate, i);
                return true;
            }
        }
    }
    return false;
}

void EntryColumnState::removeEntryRows(const QUuid& entryID) {
    if (m_batch) {
        m_batch->removed.insert(entryID);
        return;
    }
    removeEntryRows(QSet<QUuid>{entryID});
}

void EntryColumnState::removeEntryRows(const QSet<QUuid>& entryIDs) {
    // One entry (a deletion from the list) is told by its id alone, without a lookup per row.
    const QUuid only = entryIDs.size() == 1 ? *entryIDs.cbegin() : QUuid();
    const auto leaves = [&entryIDs, &only](const EntryListDTORef& row) {
        return only.isNull() ? entryIDs.contains(row->uuid) : row->uuid == only;
    };
    // Each list is walked once, however many entries leave; a list without their rows stays the
    // same list, shared.
    const auto without = [&leaves](const EntryListRows& rows) {
        const auto first = std::find_if(rows.cbegin(), rows.cend(), leaves);
        if (first == rows.cend())
            return std::optional<EntryListRows>();
        EntryListRows kept;
        kept.reserve(rows.size());
        kept.append(rows.cbegin(), first);
        std::copy_if(first, rows.cend(), std::back_inserter(kept),
                     [&leaves](const auto& row) { return !leaves(row); });
        return std::optional<EntryListRows>(std::move(kept));
    };
    bool listed = false;
    for (const QUuid& entryID : entryIDs)
        listed |= rowByUuid().remove(entryID);
    // The grid never keeps a row the list dropped: a click on it would open an entry that left.
    if (auto kept = without(m_sortedMediaDTOs)) {
        m_sortedMediaDTOs = std::move(*kept);
        emit sortedMediaDTOsChanged();
    }
    if (listed) {
        if (auto kept = without(m_allDTOs)) {
            m_allDTOs = std::move(*kept);
            emit allDTOsChanged();
        }
    }
    bool sectionsChanged = false;
    qsizetype firstChanged = 0;
    for (qsizetype s = m_groupedDTOs.size() - 1; s >= 0; --s) {
        MonthSectionDTO& section = m_groupedDTOs[s];
        auto kept = without(section.dtos);
        if (!kept)
            continue;
        sectionsChanged = true;
        firstChanged = s;
        if (kept->isEmpty())
            m_groupedDTOs.removeAt(s);
        else
            section.dtos = std::move(*kept);
    }
    if (sectionsChanged)
        sectionsEdited(firstChanged, entryIDs);
}

void EntryColumnState::createNewEntry() {
    if (!m_activeJournal || m_activeJournal->isDeleted())
        return;
    const QDateTime now = Clock::now();
    const auto entry = JournalEntry::make(QString(), QString(), now, std::nullopt, m_activeJournal);
    // An entry the store refuses is taken back, so no row shows an entry that is not stored.
    // Its announcement (the sidebar's counts, the trash and the audit lists read the store
    // again) finds no row here: this column puts the row in place itself, below.
    EntryChanges::Outcome outcome;
    {
        const QScopedValueRollback placing(m_placingNewEntry, entry.get());
        outcome = EntryChanges::insert(m_modelContext, entry);
    }
    if (outcome.error) {
        const QString what = QStringLiteral("The new entry could not be saved");
        emit saveFailed(what, outcome.error->reasonForUser());
    }
    if (!outcome.isStored())
        return;
    auto row = std::make_shared<EntryListDTO>();
    row->id = entry->persistentModelID();
    row->uuid = entry->id();
    row->title = entry->title();
    row->creationDate = entry->creationDate();
    prepareEdit();
    m_allDTOs.insert(EntryRows::placeOf(m_allDTOs, *row), row);
    rowByUuid().insert(row->uuid, row);
    emit allDTOsChanged();
    updateDTOCache(row->uuid, row);
    if (m_fetchInFlight)
        m_changesDuringFetch.push_back(entry);
    placeAround({row->creationDate}, {});
    m_navState->setSelectedEntryID(entry->id());
    if (m_newEntryFollowUp)
        m_newEntryFollowUp(entry);
    m_navState->requestWriting(entry->id(), CaretPlacement::atEnd);
}

void EntryColumnState::openMediaRow(const EntryListDTORef& row) {
    if (!row)
        return;
    const auto entry = m_modelContext.model<JournalEntry>(row->id);
    if (!entry || entry->isDeleted() || entry->trashedDate()) {
        // Trashed or deleted since the rows were read (a change announced for many entries
        // whose reload has not arrived yet).
        removeEntryRows(row->uuid);
        updateDTOCache(row->uuid, nullptr);
        return;
    }
    m_navState->setSelectedEntryID(row->uuid);
    if (m_navState->viewMode() == MainViewMode::map)
        m_navState->setViewMode(MainViewMode::list); // the detail column shows the entry, not the map
}

void EntryColumnState::deleteEntry(const EntryListDTORef& row) {
    if (!row)
        return;
    if (m_navState->selectedEntryID() == row->uuid)
        m_navState->setSelectedEntryID(std::nullopt);
    const auto entry = m_modelContext.model<JournalEntry>(row->id);
    if (entry) {
        // Saved before the announcement, so the readers on other connections (counts, audit
        // lists) see the entry in the trash; the announcement takes its row out. One the store
        // refuses keeps its row.
        const QScopedValueRollback trashing(m_trashingEntry, entry.get());
        const QScopedValueRollback rowsLeft(m_trashedRowsLeft, false);
        const EntryChanges::Outcome outcome = EntryChanges::apply(
            m_modelContext, entry, EntryChanges::Kind::moveToTrash,
            [](JournalEntry& changed) { changed.setTrashedDate(Clock::now()); }, {.stamp = false});
        if (outcome.error) {
            // The door printed why already.
            emit saveFailed(QStringLiteral("The entry could not be moved to the trash"),
                            outcome.error->reasonForUser());
            return;
        }
        if (m_trashedRowsLeft)
            return; // its announcement took the rows out and told the journal's cache
    }
    removeEntryRows(row->uuid);
    updateDTOCache(row->uuid, nullptr);
}
