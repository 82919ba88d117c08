/*
 * Chooses what the two columns show through independent chains of early returns, where the order
 * of the tests is the priority.
 */
#include "window/WindowRouting.h"

#include "navigation/NavigationState.h"

MiddleColumnRoute middleColumnRoute(const NavigationState& state, bool hasSelectedJournal) {
    if (state.isThisDayInHistorySelected())
        return MiddleColumnRoute::thisDayInHistory;
    if (state.isMoodDotReviewSelected())
        return MiddleColumnRoute::moodReviewCollapsed;
    // A trash or audit selection wins even while a journal is selected.
    if (state.isTrashSelected())
        return MiddleColumnRoute::trash;
    if (state.auditFilter())
        return MiddleColumnRoute::audit;
    if (hasSelectedJournal)
        return MiddleColumnRoute::journalEntries;
    return MiddleColumnRoute::noJournalSelected;
}

DetailColumnRoute detailColumnRoute(const NavigationState& state, bool hasSelectedJournal) {
    if (state.isMoodDotReviewSelected())
        return DetailColumnRoute::moodReview;
    // Map mode is tested before the selected entry, so an entry that stays selected gives way to
    // the map until the mode changes.
    if (state.viewMode() == MainViewMode::map)
        return hasSelectedJournal ? DetailColumnRoute::journalMap : DetailColumnRoute::mapWithoutJournal;
    if (state.selectedEntryID())
        return DetailColumnRoute::entry;
    if (hasSelectedJournal)
        return DetailColumnRoute::journalStats;
    return DetailColumnRoute::noEntrySelected;
}
