/*
 * Fills two of the window's columns: the detail column and the entry list shown for a selected
 * journal. DetailColumnView listens to four change signals of the navigation and window state,
 * works out a route from them, and either hands the current view its new id or journal or puts
 * another view in its place. The entry container waits on a timer before it looks an id up in the
 * store, while the statistics container passes cached rows on to its page. The state objects are
 * shared through plain pointers, so they have to outlive these views.
 */
#include "window/DetailColumnView.h"

#include "editor/EntryDetailView.h"
#include "editor/EntryMediaAndPlace.h"
#include "editor/LocationWeatherManager.h"
#include "entrylist/ChipButton.h"
#include "entrylist/EntryColumnView.h"
#include "entrylist/map/JournalMapView.h"
#include "insights/JournalStatsView.h"
#include "insights/MoodDotReviewView.h"
#include "lock/PasscodeManagementView.h"
#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/EmptyStateView.h"
#include "platform/Popover.h"
#include "platform/ViewLifecycle.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"
#include "ui/ColumnWidth.h"

#include <QStackedLayout>
#include <QVBoxLayout>

// No lookup happens here, only the pause is started, so the creator can still connect to
// entryResolved. The plain pane is the first widget in the stack, and QStackedLayout makes its
// first widget current by itself.
EntryDetailContainer::EntryDetailContainer(const QUuid& entryID, NavigationState* navState,
                                           ModelContext& context, QWidget* parent)
    : QWidget(parent), m_entryID(entryID), m_navState(navState), m_context(context) {
    setObjectName(QStringLiteral("EntryDetailContainer"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_plainPane = new QWidget(this);
    m_plainPane->setObjectName(QStringLiteral("entryPlainPane"));
    // A plain child widget paints no background of its own, so the Base role would have no effect
    // without this.
    m_plainPane->setAutoFillBackground(true);
    m_plainPane->setBackgroundRole(QPalette::Base);
    m_stack->addWidget(m_plainPane);
    m_pause.setSingleShot(true);
    m_pause.setInterval(resolveDelayMs);
    connect(&m_pause, &DelayTimer::timeout, this, &EntryDetailContainer::resolveEntry);
    m_pause.start();
}

// Until the pause ends the editor stays on the previous entry, so entryID() and fetchedEntry() may
// name different entries for that time.
void EntryDetailContainer::setEntryID(const QUuid& entryID) {
    // The column calls this for every state change that leaves the route on an entry, often with
    // the same id. Restarting the pause then would delay the entry: selected at 0 ms and called
    // again at 200 ms, it still resolves at 260 ms.
    if (entryID == m_entryID)
        return;
    m_entryID = entryID;
    m_pause.start(); // cancels the pause for the previous id
}

QWidget* EntryDetailContainer::editor() const {
    return m_editor;
}

EntryDetailView* EntryDetailContainer::resolveNow() {
    // An idle timer means the current id was already looked up, so that result is used, found or
    // not. Stopping the timer first keeps its timeout from doing a second lookup and emitting
    // entryResolved twice.
    if (m_pause.isActive()) {
        m_pause.stop();
        resolveEntry();
    }
    return m_fetchedEntry && m_fetchedEntry->id() == m_entryID ? m_editor.data() : nullptr;
}

void EntryDetailContainer::resolveEntry() {
    // Through the row cache's index first: no store fetch for an entry of a loaded journal.
    if (const auto indexed = m_navState->indexedEntry(m_entryID)) {
        // An indexed entry whose model comes back null falls through to the fetch below.
        if (auto entry = m_context.model<JournalEntry>(*indexed)) {
            show(entry);
            return;
        }
    }
    // Stays null both when nothing matches and when the fetch throws StoreError; either way the
    // plain pane is shown and entryResolved is still emitted.
    std::shared_ptr<JournalEntry> found;
    try {
        const auto entries =
            m_context.fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), m_entryID)));
        if (!entries.empty())
            found = entries.front();
    } catch (const StoreError&) {
    }
    show(found);
}

void EntryDetailContainer::show(std::shared_ptr<JournalEntry> entry) {
    m_fetchedEntry = std::move(entry);
    if (!m_fetchedEntry) {
        m_stack->setCurrentWidget(m_plainPane);
        if (m_editor) {
            m_stack->removeWidget(m_editor);
            ViewLifecycle::retire(m_editor);
        }
    } else if (m_editor) {
        m_editor->setEntry(m_fetchedEntry);
    } else {
        m_editor = new EntryDetailView(m_fetchedEntry, m_context, m_navState, this);
        EntryMediaAndPlace::equip(m_editor);
        m_stack->addWidget(m_editor);
        m_stack->setCurrentWidget(m_editor);
    }
    // Comes last, so a listener finds fetchedEntry() and editor() already up to date.
    emit entryResolved();
}

JournalStatsContainer::JournalStatsContainer(std::shared_ptr<Journal> journal, MainWindowState* window,
                                             NavigationState* navState, QWidget* parent)
    : QWidget(parent), m_journal(std::move(journal)), m_navState(navState) {
    setObjectName(QStringLiteral("JournalStatsContainer"));
    ColumnWidth{520, 700, ColumnWidth::unbounded}.applyTo(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Reads m_journal because the parameter has been moved from. The journal must not be null, as
    // its id is needed at once.
    m_page = new JournalStatsView(m_journal, m_navState->journalRows(m_journal->id()), window, this);
    layout->addWidget(m_page);
    // The slot takes no journal from the signal, so any change of the cache leads to a comparison
    // for this page's journal.
    connect(m_navState, &NavigationState::journalDTOCacheChanged, this, &JournalStatsContainer::updateRows);
}

// A null journal is ignored and the old one kept, because updateRows() reads the journal's id
// without a check.
void JournalStatsContainer::setJournal(std::shared_ptr<Journal> journal) {
    if (!journal || journal == m_journal)
        return;
    m_journal = std::move(journal);
    m_page->setJournal(m_journal);
    updateRows();
}

void JournalStatsContainer::setKeptHidden(bool hidden) {
    m_keptHidden = hidden;
    setVisible(!hidden);
}

// The hidden flag has to be cleared first, since updateRows() returns early while it is set. Both
// branches then end in updateRows(), which catches up on rows that changed while the page was
// hidden.
void JournalStatsContainer::showAgain(std::shared_ptr<Journal> journal) {
    setKeptHidden(false);
    if (journal && journal != m_journal)
        setJournal(std::move(journal)); // updates the rows
    else
        updateRows();
}

void JournalStatsContainer::updateRows() {
    if (m_keptHidden)
        return; // read again when shown
    // Rows not read yet (a large journal's first rows are on screen, the rest still being read)
    // are not known, not empty.
    const std::optional<EntryListRows> rows = m_navState->journalRows(m_journal->id());
    // Unknown rows and an empty list count as different: if the page has none and the cache now
    // holds an empty list, the first test is true and the list is handed over. If both have none,
    // nothing happens. Contents are compared only when both sides have rows.
    if (rows.has_value() != m_page->hasDtos() ||
        (rows && !EntryListRowsEquality::sameRows(m_page->dtos(), *rows)))
        m_page->setDtos(rows);
}

std::vector<std::shared_ptr<Tag>>
JournalEntriesContainer::sortedTags(const std::vector<std::shared_ptr<Tag>>& tags) {
    // Sorts a copy, so the caller's list keeps its order. With case folded, "work" comes after
    // "Home", and "Apple" and "apple" compare equal and stay in the order they came in.
    auto sorted = tags;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a->name().toCaseFolded(), b->name().toCaseFolded()) < 0;
    });
    return sorted;
}

JournalEntriesContainer::JournalEntriesContainer(std::shared_ptr<Journal> journal, MainWindowState* window,
                                                 NavigationState* navState, QWidget* parent)
    : QWidget(parent), m_journal(std::move(journal)), m_window(window) {
    setObjectName(QStringLiteral("JournalEntriesContainer"));
    m_column = new EntryColumnView(navState, window->modelContext(), this);
    m_column->setAllTags(sortedTags(window->allTags()));
    m_column->setActiveJournal(m_journal);
    // New entries made in the column (toolbar, keys, calendar) get the place and weather of now.
    m_column->setPlaceAndWeatherStarter(&LocationWeatherManager::startFetchLocationAndWeather);
    // The surrounding layout sees this container and not the column inside it, so the column's
    // limits are copied outward. They are read once; a later change in the column would not carry
    // over.
    setMinimumWidth(m_column->minimumWidth());
    setMaximumWidth(m_column->maximumWidth());
    setProperty("qnIdealColumnWidth", ColumnWidth::idealOf(m_column, 400));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_column);
    // The lock chip opens the passcode popover; a second click closes it.
    auto popover = std::make_shared<QPointer<Popover>>();
    // The shared holder lets this handler remember the popover between clicks. Its QPointer turns
    // null once the popover is destroyed, so the next click opens a new one.
    connect(m_column, &EntryColumnView::lockButtonClicked, this, [this, popover] {
        if (*popover)
            (*popover)->close();
        else
            *popover = PasscodeManagementView::present(m_column->lockButton());
    });
    // Sorted afresh on every change of the tags or of a tag's name.
    connect(window, &MainWindowState::allTagsChanged, this,
            [this] { m_column->setAllTags(sortedTags(m_window->allTags())); });
}

void JournalEntriesContainer::setJournal(std::shared_ptr<Journal> journal) {
    if (!journal || journal == m_journal)
        return;
    m_journal = std::move(journal);
    m_column->setActiveJournal(m_journal);
}

DetailColumnView::DetailColumnView(MainWindowState* window, NavigationState* navState, QWidget* parent)
    : QWidget(parent), m_window(window), m_navState(navState) {
    setObjectName(QStringLiteral("DetailColumnView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(m_navState, &NavigationState::isMoodDotReviewSelectedChanged, this, &DetailColumnView::update);
    connect(m_navState, &NavigationState::viewModeChanged, this, &DetailColumnView::update);
    connect(m_navState, &NavigationState::selectedEntryIDChanged, this, &DetailColumnView::update);
    connect(m_window, &MainWindowState::selectedJournalChanged, this, &DetailColumnView::update);
    // The route is stored together with the view built for it, so the first update() has a valid
    // pair to compare against.
    m_route = detailColumnRoute(*m_navState, m_window->selectedJournal() != nullptr);
    m_current = makeView(m_route);
    layout->addWidget(m_current);
}

// Hides QWidget::update(): calling update() on this class works out the route again and does not
// schedule a repaint.
void DetailColumnView::update() {
    const auto journal = m_window->selectedJournal();
    const DetailColumnRoute route = detailColumnRoute(*m_navState, journal != nullptr);
    // The casts below rely on m_route always naming the type of view held in m_current, so the two
    // must change together.
    if (route == m_route) {
        // The same view stays and is handed what changed.
        switch (route) {
        case DetailColumnRoute::entry:
            // Dereferenced without a check, so detailColumnRoute() must yield the entry route only
            // while an id is selected.
            static_cast<EntryDetailContainer*>(m_current.data())->setEntryID(*m_navState->selectedEntryID());
            break;
        case DetailColumnRoute::journalMap:
            static_cast<JournalMapView*>(m_current.data())->setJournal(journal);
            break;
        case DetailColumnRoute::journalStats:
            static_cast<JournalStatsContainer*>(m_current.data())->setJournal(journal);
            break;
        default:
            break;
        }
        return;
    }
    const DetailColumnRoute previous = m_route;
    m_route = route;
    // One repaint for the swap: no frame shows the column empty.
    setUpdatesEnabled(false);
    QWidget* next = nullptr;
    if (route == DetailColumnRoute::journalStats && m_keptStats) {
        next = m_keptStats;
        // Cleared before the page is reused; otherwise the check for a leftover page further down
        // would retire the very page about to be shown.
        m_keptStats.clear();
        static_cast<JournalStatsContainer*>(next)->showAgain(journal);
    } else {
        next = makeView(route);
    }
    if (m_current) {
        // Only the place in the layout changes hands. The old view remains a child of this column,
        // so it must be hidden or retired next.
        layout()->replaceWidget(m_current, next);
        // Going from statistics to an entry hides the page, and going back shows it again. Going
        // from that entry to the map instead retires the entry container here and the hidden page
        // just below.
        if (previous == DetailColumnRoute::journalStats && route == DetailColumnRoute::entry) {
            m_keptStats = static_cast<JournalStatsContainer*>(m_current.data());
            m_keptStats->setKeptHidden(true);
        } else {
            ViewLifecycle::retire(m_current);
        }
    } else {
        layout()->addWidget(next);
    }
    // Only an entry stands in for the statistics page; anything else retires it.
    if (route != DetailColumnRoute::entry && m_keptStats)
        ViewLifecycle::retire(m_keptStats);
    // Assigned only now because the steps above still reach the old view through m_current.
    m_current = next;
    setUpdatesEnabled(true);
    // Emitted after route() and currentView() both describe the new view, so listeners can read
    // them.
    emit viewReplaced();
}

// Does not select anything itself: the id must already be the selected one, so that update() has
// passed it to the container.
EntryDetailView* DetailColumnView::showEntryNow(const QUuid& entryID) {
    if (m_route != DetailColumnRoute::entry || !m_current)
        return nullptr;
    auto* container = static_cast<EntryDetailContainer*>(m_current.data());
    return container->entryID() == entryID ? container->resolveNow() : nullptr;
}

// The new view gets this column as its parent but no place in the layout; the caller adds it.
QWidget* DetailColumnView::makeView(DetailColumnRoute route) {
    const auto journal = m_window->selectedJournal();
    switch (route) {
    case DetailColumnRoute::moodReview:
        return new MoodDotReviewView(m_window, m_navState, this);
    case DetailColumnRoute::journalMap:
        // shared_from_this() requires that the model container is already owned by a shared_ptr.
        return new JournalMapView(journal, m_navState,
                                  m_window->modelContext().container().shared_from_this(), this);
    case DetailColumnRoute::mapWithoutJournal:
        return new EmptyStateView(QStringLiteral("No Journal Selected"), QStringLiteral("map"), QString(),
                                  this);
    case DetailColumnRoute::entry:
        return new EntryDetailContainer(*m_navState->selectedEntryID(), m_navState, m_window->modelContext(),
                                        this);
    case DetailColumnRoute::journalStats:
        return new JournalStatsContainer(journal, m_window, m_navState, this);
    case DetailColumnRoute::noEntrySelected:
        break;
    }
    return new EmptyStateView(QStringLiteral("No Entry Selected"), QStringLiteral("doc.text"),
                              QStringLiteral("Select an entry to view or edit."), this);
}
