#pragma once

#include "entrylist/calendar/CalendarNewEntry.h"
#include "navigation/EntryListDTO.h"
#include "navigation/NavigationEnums.h"

#include <QWidget>

#include <memory>
#include <vector>

class ChipButton;
class EmptyStateView;
class EntryColumnState;
class EntryTableView;
class JournalCalendarView;
class Journal;
class MediaGridView;
class ModelContext;
class NavigationState;
class ActivitySpinner;
class QAbstractButton;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class Tag;
class TagFilterBar;

// The window's middle column while a journal is selected: the header with the search field and
// the toolbar (new entry, "Scroll to Today", the list/calendar/media picker, the map toggle and
// the lock chip), the tag strip (list mode, when tags exist), and the mode content: the entry
// table, the calendar page or the media grid, with a progress indicator while rows load.
//
// The window keeps one column while any journal is selected and hands it the selected journal
// and the store's tags through the setters; mode, search text, tag filter and scroll trigger
// survive a journal switch. The data side is EntryColumnState.
//
// Keys while the column is on screen: Ctrl+N new entry, Ctrl+F search, Ctrl+1/2/3 the modes.
class EntryColumnView : public QWidget {
    Q_OBJECT
public:
    EntryColumnView(NavigationState* navState, ModelContext& modelContext, QWidget* parent = nullptr);
    ~EntryColumnView() override;

    void setActiveJournal(const std::shared_ptr<Journal>& journal);
    void setAllTags(std::vector<std::shared_ptr<Tag>> tags);
    // Starts the place and weather fill of every entry made here (the toolbar's new entry and
    // the calendar's); without one, new entries get none.
    void setPlaceAndWeatherStarter(CalendarNewEntry::PlaceAndWeatherStarter starter);
    EntryColumnState* state() const { return m_state; }

    // Puts the keyboard into the search field.
    void focusSearchField();

    // The parts, for the window, the harness and the tests.
    QLineEdit* searchField() const { return m_searchField; }
    QToolButton* clearSearchButton() const { return m_clearSearch; }
    ChipButton* newEntryButton() const { return m_newEntry; }
    ChipButton* scrollToTodayButton() const { return m_scrollToToday; }
    QAbstractButton* modeButton(Column2ViewMode mode) const;
    ChipButton* mapToggle() const { return m_mapToggle; }
    ChipButton* lockButton() const { return m_lockButton; }
    TagFilterBar* tagFilterBar() const { return m_tagBar; }
    QWidget* tagStrip() const { return m_tagStrip; }
    ActivitySpinner* progressIndicator() const { return m_progress; }
    // Shown in place of the rows while the journal's entries could not be read.
    EmptyStateView* loadFailureView() const { return m_failure; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    EntryTableView* table() const { return m_table; }
    EmptyStateView* listEmptyState() const { return m_listEmpty; }
    // The pages of the calendar and media modes exist only while their mode is shown.
    JournalCalendarView* calendarPage() const { return m_calendarPage; }
    MediaGridView* mediaGrid() const { return m_mediaGrid; }
    EmptyStateView* mediaEmptyState() const { return m_mediaEmpty; }

signals:
    // The lock chip was clicked (the passcode popover opens from here).
    void lockButtonClicked();

private:
    QWidget* buildHeader();
    QWidget* buildSearchRow();
    QWidget* buildToolbar();
    void buildShortcuts();

    // The calendar mode's page, made each time the mode is chosen and dropped when another is.
    // It shows the filtered rows (groupedDTOs, kept up to date while it lives) in the journal's
    // colour and follows the column's scroll-to-top trigger.
    JournalCalendarView* makeCalendarPage();
    EntryListRows shownRows() const;
    void showRowsInCalendar();
    void showMode();
    void updateContent();
    void showLoadFailure();
    void updateListLayer();
    void updateMediaLayer();
    void updateTagStrip();
    void updateSearchRow();
    void styleChips();
    void updateMapToggle();
    void updateLockButton();
    void followJournalColour();

    NavigationState* m_navState;
    EntryColumnState* m_state;

    QLineEdit* m_searchField = nullptr;
    QToolButton* m_clearSearch = nullptr;
    ChipButton* m_newEntry = nullptr;
    ChipButton* m_scrollToToday = nullptr;
    QAbstractButton* m_modeButtons[3] = {};
    ChipButton* m_mapToggle = nullptr;
    ChipButton* m_lockButton = nullptr;
    QWidget* m_tagStrip = nullptr;
    TagFilterBar* m_tagBar = nullptr;
    QStackedWidget* m_content = nullptr; // progress indicator, the modes or the read failure
    ActivitySpinner* m_progress = nullptr;
    QWidget* m_failurePage = nullptr;
    EmptyStateView* m_failure = nullptr;
    QPushButton* m_tryAgain = nullptr;
    QStackedWidget* m_modes = nullptr;
    QStackedWidget* m_listLayer = nullptr;
    EntryTableView* m_table = nullptr;
    EmptyStateView* m_listEmpty = nullptr;
    JournalCalendarView* m_calendarPage = nullptr;
    CalendarNewEntry::PlaceAndWeatherStarter m_placeAndWeather;
    QStackedWidget* m_mediaLayer = nullptr;
    MediaGridView* m_mediaGrid = nullptr;
    EmptyStateView* m_mediaEmpty = nullptr;
    QMetaObject::Connection m_journalColour;
};
