#pragma once

class NavigationState;

// What the main window's middle and detail columns show, chosen from the navigation state and
// whether a journal is selected. The first case that applies wins; each column reads only what
// its winning case needed, in the order below.

enum class MiddleColumnRoute {
    thisDayInHistory,    // this day in history
    moodReviewCollapsed, // collapsed to width 0 while the detail column shows the mood review
    trash,
    audit,          // the audit list of NavigationState::auditFilter
    journalEntries, // the selected journal's entries
    noJournalSelected,
};

enum class DetailColumnRoute {
    moodReview,
    journalMap,        // the map mode, with a journal selected
    mapWithoutJournal, // the map mode without a journal: "No Journal Selected"
    entry,             // the selected entry in the editor
    journalStats,      // a journal and no entry
    noEntrySelected,
};

MiddleColumnRoute middleColumnRoute(const NavigationState& state, bool hasSelectedJournal);
DetailColumnRoute detailColumnRoute(const NavigationState& state, bool hasSelectedJournal);
