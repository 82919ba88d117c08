#include "entrylist/EntryColumnState.h"

#include "entrylist/EntryFilter.h"
#include "entrylist/EntryRowBuilder.h"
#include "entrylist/EntryRows.h"
#include "entrylist/FirstPageAhead.h"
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
        if (!m_timeZone && !m_shown.all().isEmpty())
            applyFilters();
    });
}

EntryColumnState::~EntryColumnState() {
    holdFollowedViews(false);
    if (m_activeJournal && m_navState)
        m_navState->stopKeepingJournalRowsCurrent(m_activeJournal->id());
}

QTimeZone EntryColumnState::calendarTimeZone() const {
    // The system's is looked up anew at each call (a file system call): an announcement of many
    // entries looks it up once.
    return m_timeZone ? *m_timeZone : QTimeZone::systemTimeZone();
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
    const qsizetype total = m_shown.media().size();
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
    const bool hadMonths = !m_shown.months().isEmpty();
    const bool hadMedia = !m_shown.media().isEmpty();
    m_shown = ShownRows();
    m_rowsAreFirstPage = false;
    if (hadMonths)
        emit groupedDTOsChanged();
    emit allDTOsChanged();
    if (hadMedia)
        emit sortedMediaDTOsChanged();
}

void EntryColumnState::setAllDTOs(EntryListRows rows,
                                  std::optional<QHash<QUuid, EntryListDTORef>> rowByUuid) {
    m_shown.setAll(std::move(rows), std::move(rowByUuid));
    m_rowsAreFirstPage = false;
    emit allDTOsChanged();
}

void EntryColumnState::clearMonths() {
    const bool hadMonths = !m_shown.months().isEmpty();
    m_shown.clearMonths();
    if (hadMonths)
        emit groupedDTOsChanged();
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

// --- Loading ---

void EntryColumnState::loadEntriesTask() {
    const LatestOnly::Ticket ticket = m_loads.next(); // a load in flight will write nothing
    dropPendingChanges();
    m_fetchInFlight = false;
    m_changesDuringFetch.clear();
    setLoadFailure(std::nullopt);
    setShowsFirstPage(false); // rows of an earlier read
    if (!m_activeJournal || m_activeJournal->isDeleted()) {
        clearRows();
        return;
    }
    if (const auto cached = m_navState->journalRows(m_activeJournal->id())) {
        clearMonths();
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
        clearMonths();
    else
        clearRows(); // another journal's rows never stand in for this one's
    fetch(ticket, true);
}

void EntryColumnState::loadEntries() {
    if (!m_activeJournal || m_activeJournal->isDeleted())
        return;
    dropPendingChanges();         // the read gives them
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
        // The window may have begun to read these rows while it was built.
        std::optional<QFuture<std::optional<EntryRowBuilder::JournalRows>>> ahead;
        if (readsFirstPageAsTheWindowDoes())
            ahead = FirstPageAhead::take(m_navState, *container, journalID, firstPageSize);
        QFuture<std::optional<EntryRowBuilder::JournalRows>> page =
            ahead ? *ahead
                  : BackgroundWork::run(m_loads.cancellation(),
                                        [fetcher = m_firstPageFetcher, container, journalID] {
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
        m_navState->setJournalRows(journalID, m_shown.all(), std::move(fetched.entryIndex));
        // No malloc_trim here: it walks the whole heap holding the allocator's locks (over
        // 100,000 rows, for longer than a frame), and the main thread, which allocates all the
        // while it shows the rows, waits for it. The read's freed memory is reused instead.
        // Changes announced while the store was being read may not be in what it gave: applied
        // to it at once, placed by the pass below.
        std::vector<std::shared_ptr<JournalEntry>> changed;
        for (const auto& weak : std::exchange(m_changesDuringFetch, {})) {
            if (const auto entry = weak.lock(); entry && !entry->isDeleted())
                changed.push_back(entry);
        }
        applyChange(changeOf(changed), false);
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

bool EntryColumnState::readsFirstPageAsTheWindowDoes() const {
    using Plain = std::optional<EntryRowBuilder::JournalRows> (*)(const std::shared_ptr<ModelContainer>&,
                                                                  const QUuid&, int);
    const Plain* plain = m_firstPageFetcher.target<Plain>();
    return plain && *plain == &EntryRowBuilder::fetchNewestEntryDTOs;
}

void EntryColumnState::useFirstPage(LatestOnly::Ticket ticket, const QUuid& journalID,
                                    std::optional<EntryRowBuilder::JournalRows> page) {
    // Too late (the whole read came, another load began), or rows stand already (a new entry).
    if (!page || !m_loads.isCurrent(ticket) || !m_fetchInFlight || !m_shown.all().isEmpty())
        return;
    setAllDTOs(std::move(page->rows), std::move(page->rowByUuid));
    m_rowsAreFirstPage = true;
    m_rowsJournalID = journalID;
    // An entry that left since the journal began to be read may be among these rows. Other
    // changes wait for the whole read, as before.
    ShownRows::Change left;
    for (const auto& weak : m_changesDuringFetch) {
        const auto entry = weak.lock();
        if (entry && leavesShownJournal(*entry))
            left.taken.insert(entry->id());
    }
    applyChange(left, false);
    applyFilters({}, PassTaking::atOnce); // shown in the coming frame
}

void EntryColumnState::applyFilters(std::function<void()> done, PassTaking taking) {
    const LatestOnly::Ticket ticket = m_filterPasses.next(); // earlier passes publish nothing
    const QString searchText = m_searchText;
    const std::optional<QString> tagName =
        m_selectedTagFilter ? std::optional(m_selectedTagFilter->name()) : std::nullopt;
    const EntryListRows rows = m_shown.all();
    const quint64 version = m_shown.version();
    const QTimeZone zone = calendarTimeZone();
    // Over the first rows only, a pass is the start of the list as long as nothing filters; a
    // filtered pass could miss rows further down, or find none, so the column waits.
    const bool overFirstPage = m_rowsAreFirstPage;
    const bool unfiltered = searchText.isEmpty() && !tagName;
    ++m_filterPassCount;
    m_isFilterPassRunning = true;
    emit filterPassStarted();
    const auto takeUp = [this, ticket, overFirstPage, unfiltered, searchText, tagName, zone, version,
                         done = std::move(done)](const EntryFilter::Result& result) {
        if (m_filterPasses.isCurrent(ticket)) {
            m_isFilterPassRunning = false;
            // Placed when the rows are still those it grouped (a change since starts another
            // pass, which overtakes this one: this is only for safety).
            m_shown.takePass(result, ShownRows::Filter{searchText, tagName, zone},
                             m_shown.version() == version);
            ++m_passesPublished;
            emit groupedDTOsChanged();
            emit sortedMediaDTOsChanged();
            if (overFirstPage)
                setShowsFirstPage(unfiltered);
        }
        if (done)
            done();
    };
    const auto takeUpLater = [this, takeUp](const QFuture<EntryFilter::Result>& pass) {
        auto* watcher = new QFutureWatcher<EntryFilter::Result>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [watcher, takeUp] {
            watcher->deleteLater();
            takeUp(watcher->result());
        });
        watcher->setFuture(pass);
    };
    // A pass that only groups a few rows (the first rows of a journal, a small journal) is made
    // here at once: it costs less than a frame, and queued behind the long reads that keep every
    // thread of the pool busy at start it would hold back rows that are ready to be shown. Its
    // result is taken up on a later turn, as a pass from the pool is, unless the caller runs on
    // such a turn itself (the first rows of a journal as they arrive): they are then shown in the
    // frame that the turn comes before. A search reads from disk and always goes to the pool.
    if (unfiltered && rows.size() <= inlinePassRows) {
        EntryFilter::Result result = EntryFilter::filterAndGroup(rows, searchText, tagName, zone);
        if (taking == PassTaking::atOnce)
            takeUp(result);
        else
            takeUpLater(QtFuture::makeReadyFuture(std::move(result)));
        return;
    }
    // A pass overtaken before it began never runs.
    takeUpLater(BackgroundWork::run(m_filterPasses.cancellation(), [rows, searchText, tagName, zone] {
        return EntryFilter::filterAndGroup(rows, searchText, tagName, zone);
    }));
}

// --- Change handling ---

void EntryColumnState::handleEntryUpdated(const EntryChange& change) {
    if (!m_activeJournal || m_activeJournal->isDeleted())
        return;
    if (!change.isEverything()) {
        // One entry, or a stretch of a bulk job: only its entries that the shown journal lists,
        // or that belong to it now, touch the rows. An entry removed from the trash is in none (a
        // stretch of Empty Trash changes nothing here, however long the list).
        applyChange(changeOf(change.entries()), true);
        return;
    }
    // The rows on screen stay until the new read publishes; no progress indicator. A pass over
    // the rows being replaced publishes nothing. (The cache let go of every journal's rows as it
    // heard of the change.)
    m_filterPasses.invalidate();
    loadEntries();
}

void EntryColumnState::refreshUpdatedEntry(const std::shared_ptr<JournalEntry>& entry) {
    if (entry && m_activeJournal)
        applyChange(changeOf({entry}), true);
}

ShownRows::Change EntryColumnState::changeOf(const std::vector<std::shared_ptr<JournalEntry>>& entries) {
    ShownRows::Change change;
    const bool several = entries.size() > 1;
    for (const auto& entry : entries) {
        if (!entry)
            continue;
        const bool leaves = leavesShownJournal(*entry);
        if (several && leaves && !m_shown.lists(entry->id())) {
            // Of a bulk job's stretch, an entry that has no row here and gets none (a stretch of
            // Empty Trash changes nothing here, however long the list).
            if (m_fetchInFlight && !entry->isDeleted())
                m_changesDuringFetch.push_back(entry); // the read may still give it
            continue;
        }
        if (m_fetchInFlight) {
            // Applied again to the rows the read gives (it may still give them); an entry that
            // left leaves the rows on screen now.
            if (!entry->isDeleted() || m_shown.lists(entry->id()))
                m_changesDuringFetch.push_back(entry);
            if (leaves) {
                change.taken.insert(entry->id());
            } else if (m_rowsAreFirstPage && !m_shown.all().isEmpty()) {
                // The newest rows are on show while the rest is read: a row among them (a new
                // entry, one of them changed) shows at once, an older one with the whole read.
                EntryListDTORef row = EntryRowBuilder::makeEntryListDTO(*entry);
                if (m_shown.lists(entry->id()) || EntryRows::listedBefore(*row, *m_shown.all().last()))
                    change.put.append(std::move(row));
            }
            continue;
        }
        if (leaves)
            change.taken.insert(entry->id());
        else
            change.put.append(EntryRowBuilder::makeEntryListDTO(*entry));
    }
    return change;
}

void EntryColumnState::applyChange(const ShownRows::Change& change, bool placeNow) {
    if (change.isEmpty())
        return;
    if (m_applyInFlight) {
        // On top of the worker's result; one after another they are placed together (a sync's
        // announcements of a turn's worth of entries each).
        if (m_queuedChanges.empty() || m_queuedChanges.back().placeNow != placeNow ||
            !m_queuedChanges.back().change.absorb(change))
            m_queuedChanges.push_back({change, placeNow});
        return;
    }
    const bool place = placeNow && !m_isFilterPassRunning && !m_fetchInFlight;
    if (place && m_shown.isPlaced() && change.put.size() + change.taken.size() >= workerChangeEntries) {
        applyOnWorker({change}, m_shown);
        return;
    }
    const QTimeZone zone = calendarTimeZone();
    takeApplied([&] { return m_shown.apply(change, zone, place); }, placeNow);
}

void EntryColumnState::takeApplied(const std::function<ShownRows::Applied()>& edit, bool placeNow) {
    ShownRows::Applied applied;
    const auto run = [&] {
        applied = edit();
        return applied.changedRows;
    };
    // The cache holds the shown journal's rows too: it lets go of them while they are edited in
    // place (so the edit copies nothing) and takes them back before anyone hears of it.
    if (const auto key = cacheKey())
        m_navState->editJournalRows(*key, m_shown.all(), run);
    else
        run();
    if (applied.allChanged)
        emit allDTOsChanged();
    for (const EntryListDTORef& row : std::as_const(applied.replacedInPlace))
        emit groupedRowReplaced(row);
    if (applied.monthsChanged)
        emit groupedDTOsChanged();
    if (applied.gridChanged)
        emit sortedMediaDTOsChanged();
    // What could not be placed here is placed by a pass; a pass still running works on the rows
    // before this change, and what it published would undo it: another pass overtakes it.
    if (placeNow && (applied.passWanted || (!m_fetchInFlight && m_isFilterPassRunning && applied.allChanged)))
        applyFilters();
}

void EntryColumnState::applyOnWorker(std::vector<ShownRows::Change> changes, ShownRows rows,
                                     ShownRows::Applied before) {
    // Placing thousands of rows into a large journal (merging them in, the months, the table's
    // rows) takes longer than a frame: it is done on a copy of the rows, which shares every list
    // until it edits it, so the main thread neither waits nor copies.
    const LatestOnly::Ticket ticket = m_applies.next();
    m_applyInFlight = true;
    holdFollowedViews(true);
    const quint64 passes = m_passesPublished;
    using Result = std::pair<ShownRows, ShownRows::Applied>;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket, passes] {
        watcher->deleteLater();
        if (!m_applies.isCurrent(ticket))
            return; // the rows were read or replaced afresh meanwhile
        m_applyInFlight = false;
        Result result = watcher->result();
        const bool large =
            std::any_of(m_queuedChanges.cbegin(), m_queuedChanges.cend(), [](const QueuedChange& queued) {
                return queued.change.put.size() + queued.change.taken.size() >= workerChangeEntries;
            });
        const bool allPlaced = std::all_of(m_queuedChanges.cbegin(), m_queuedChanges.cend(),
                                           [](const QueuedChange& queued) { return queued.placeNow; });
        if (m_passesPublished == passes && large && allPlaced) {
            // Another large change was announced meanwhile (a sync announces a turn's worth at a
            // time): it is placed on top of this result before any of it shows, since the views
            // that follow announcements by themselves (the sidebar's numbers) hold all of them.
            std::vector<ShownRows::Change> queued;
            for (QueuedChange& waiting : std::exchange(m_queuedChanges, {}))
                queued.push_back(std::move(waiting.change));
            applyOnWorker(std::move(queued), std::move(result.first), std::move(result.second));
            return;
        }
        if (m_passesPublished == passes) {
            takeApplied(
                [&] {
                    m_shown = std::move(result.first);
                    return result.second;
                },
                true);
        } else {
            // A pass published other months meanwhile (a search, another zone): the rows are
            // taken, and a pass places them.
            takeApplied(
                [&] {
                    ShownRows::Applied rowsOnly;
                    rowsOnly.allChanged = result.second.allChanged;
                    rowsOnly.changedRows = std::move(result.second.changedRows);
                    rowsOnly.passWanted = true;
                    m_shown.setAll(result.first.all());
                    return rowsOnly;
                },
                true);
        }
        // Changes announced meanwhile, in their order (a large one goes to a worker again, and
        // the rest wait for it).
        auto queued = std::exchange(m_queuedChanges, {});
        for (auto it = queued.begin(); it != queued.end(); ++it) {
            if (m_applyInFlight) {
                m_queuedChanges.insert(m_queuedChanges.end(), std::make_move_iterator(it),
                                       std::make_move_iterator(queued.end()));
                break;
            }
            applyChange(it->change, it->placeNow);
        }
        // The rows show the change: the views that followed it by themselves show it too, in
        // this turn.
        holdFollowedViews(m_applyInFlight);
    });
    watcher->setFuture(BackgroundWork::run(m_applies.cancellation(),
                                           [rows = std::move(rows), changes = std::move(changes),
                                            before = std::move(before), zone = calendarTimeZone()]() mutable {
                                               ShownRows::Applied applied = std::move(before);
                                               for (const ShownRows::Change& change : changes)
                                                   applied.followedBy(rows.apply(change, zone, true));
                                               (void)rows.tableRows(); // made here, not when shown
                                               return Result(std::move(rows), std::move(applied));
                                           }));
}

void EntryColumnState::dropPendingChanges() {
    m_applies.invalidate();
    m_applyInFlight = false;
    m_queuedChanges.clear();
    holdFollowedViews(false);
}

void EntryColumnState::holdFollowedViews(bool hold) {
    if (hold == m_holdingFollowedViews || !m_navState)
        return;
    m_holdingFollowedViews = hold;
    if (hold)
        m_navState->holdFollowedViews();
    else
        m_navState->releaseFollowedViews();
}

bool EntryColumnState::belongsToShownJournal(JournalEntry& entry) const {
    return m_activeJournal && entry.journalRowid() > 0 &&
           entry.journalRowid() == m_activeJournal->persistentModelID().rowid;
}

bool EntryColumnState::leavesShownJournal(JournalEntry& entry) const {
    return entry.isDeleted() || entry.trashedDate() || !belongsToShownJournal(entry);
}

void EntryColumnState::createNewEntry() {
    if (!m_activeJournal || m_activeJournal->isDeleted())
        return;
    const QDateTime now = Clock::now();
    const auto entry = JournalEntry::make(QString(), QString(), now, std::nullopt, m_activeJournal);
    // An entry the store refuses is taken back, so no row shows an entry that is not stored; a
    // stored one is announced, and the announcement puts its row in place, as any other's.
    const EntryChanges::Outcome outcome = EntryChanges::insert(m_modelContext, entry);
    if (outcome.error) {
        const QString what = QStringLiteral("The new entry could not be saved");
        emit saveFailed(what, outcome.error->reasonForUser());
    }
    if (!outcome.isStored())
        return;
    m_navState->setSelectedEntryID(entry->id());
    if (m_newEntryFollowUp)
        m_newEntryFollowUp(entry);
    m_navState->requestWriting(entry->id(), CaretPlacement::atEnd);
}

void EntryColumnState::takeOutRowsOf(const QUuid& entryID) {
    ShownRows::Change change;
    change.taken.insert(entryID);
    applyChange(change, true);
}

void EntryColumnState::openMediaRow(const EntryListDTORef& row) {
    if (!row)
        return;
    const auto entry = m_modelContext.model<JournalEntry>(row->id);
    if (!entry || entry->isDeleted() || entry->trashedDate()) {
        // Trashed or deleted since the rows were read (a change announced for many entries
        // whose reload has not arrived yet).
        takeOutRowsOf(row->uuid);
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
        const EntryChanges::Outcome outcome = EntryChanges::apply(
            m_modelContext, entry, EntryChanges::Kind::moveToTrash,
            [](JournalEntry& changed) { changed.setTrashedDate(Clock::now()); }, {.stamp = false});
        if (outcome.error) {
            // The door printed why already.
            emit saveFailed(QStringLiteral("The entry could not be moved to the trash"),
                            outcome.error->reasonForUser());
            return;
        }
        if (outcome.isStored())
            return;
    }
    // No live entry stands behind the row (deleted, or in the trash already, since the rows were
    // read): nothing is announced, and its rows leave here.
    takeOutRowsOf(row->uuid);
}
