/*
 * Reads a journal's newest entries in the background before the list asks for them, and parks the
 * pending result as a child of the navigation state. start() parks a read and take() hands it over
 * at most once, if the request matches. A change event, a mismatch or a newer start() drops it,
 * and the taker then gets nullopt and has to read for itself.
 */
#include "entrylist/FirstPageAhead.h"

#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "store/AppEvents.h"
#include "store/ModelContainer.h"

FirstPageAhead::FirstPageAhead(NavigationState* navState, const std::shared_ptr<ModelContainer>& container,
                               const QUuid& journalID, int count)
    : QObject(navState), m_container(container.get()), m_journalID(journalID), m_count(count) {
    // The task holds its own shared pointer, so the container outlives the read; m_container is
    // kept only to compare addresses in take().
    m_page = BackgroundWork::run(m_stop, [container, journalID, count] {
        return EntryRowBuilder::fetchNewestEntryDTOs(container, journalID, count);
    });
    // A change announced before the rows are taken may not be in them; the column that reads for
    // itself hears of every change from the start of its own read.
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this, &FirstPageAhead::letGo);
    connect(&AppEvents::instance(), &AppEvents::tagMerged, this, &FirstPageAhead::letGo);
}

FirstPageAhead::~FirstPageAhead() {
    m_stop.cancel();
}

FirstPageAhead* FirstPageAhead::of(NavigationState* navState) {
    return navState ? navState->findChild<FirstPageAhead*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void FirstPageAhead::start(NavigationState* navState, const std::shared_ptr<ModelContainer>& container,
                           const QUuid& journalID, int count) {
    if (!navState || !container)
        return;
    // Two parked children would leave it open which one of() finds.
    if (FirstPageAhead* earlier = of(navState))
        earlier->letGo();
    new FirstPageAhead(navState, container, journalID, count);
}

std::optional<FirstPageAhead::Page> FirstPageAhead::take(NavigationState* navState,
                                                         const ModelContainer& container,
                                                         const QUuid& journalID, int count) {
    FirstPageAhead* ahead = of(navState);
    if (!ahead)
        return std::nullopt;
    // All three must match: a page parked for 50 rows is dropped when 30 are asked for.
    const bool same =
        ahead->m_container == &container && ahead->m_journalID == journalID && ahead->m_count == count;
    if (!same) {
        ahead->letGo();
        return std::nullopt;
    }
    const Page page = ahead->m_page;
    // The destructor cancels whatever m_stop holds, so the delete below would otherwise stop the
    // read just handed over.
    ahead->m_stop = CancellationToken(); // the read goes on for the taker
    delete ahead;
    return page;
}

// Can run inside an AppEvents signal, hence the deferred delete; unparenting hides the object from
// of() at once.
void FirstPageAhead::letGo() {
    m_stop.cancel();
    disconnect(&AppEvents::instance(), nullptr, this, nullptr);
    setParent(nullptr); // no longer found
    deleteLater();
}
