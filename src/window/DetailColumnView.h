#pragma once

#include "platform/DelayTimer.h"
#include "window/WindowRouting.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class EntryColumnView;
class EntryDetailView;
class Journal;
class JournalEntry;
class JournalStatsView;
class MainWindowState;
class ModelContext;
class NavigationState;
class QStackedLayout;
class Tag;

// Turns the selected entry id into a stored entry once the selection has rested for 0.26 s —
// so stepping through a list with the arrow keys builds no editor for the entries passed
// over — and shows it in one editor that is kept across entry switches. Until an entry is
// resolved, and when none is found, it shows a plain text-background pane.
class EntryDetailContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr int resolveDelayMs = 260;

    EntryDetailContainer(const QUuid& entryID, NavigationState* navState, ModelContext& context,
                         QWidget* parent = nullptr);

    QUuid entryID() const { return m_entryID; }
    // A new id restarts the pause; a run for an earlier id never resolves.
    void setEntryID(const QUuid& entryID);
    std::shared_ptr<JournalEntry> fetchedEntry() const { return m_fetchedEntry; }
    QWidget* editor() const;
    // Ends the pause now (the user made or restored this entry to write in it: there is nothing
    // to step over) and returns the editor showing the entry, or null when it is not found.
    EntryDetailView* resolveNow();

signals:
    // After each resolution (found or not).
    void entryResolved();

private:
    void resolveEntry();
    void show(std::shared_ptr<JournalEntry> entry);

    QUuid m_entryID;
    NavigationState* m_navState;
    ModelContext& m_context;
    std::shared_ptr<JournalEntry> m_fetchedEntry;
    DelayTimer m_pause;
    QStackedLayout* m_stack;
    QWidget* m_plainPane;
    QPointer<EntryDetailView> m_editor;
};

// The statistics page of the selected journal, over the journal's cached rows (an empty list
// while none are cached). One page serves every journal selected in turn: it is handed the new
// journal, and new rows whenever the cache changes them, never built again.
class JournalStatsContainer : public QWidget {
    Q_OBJECT
public:
    JournalStatsContainer(std::shared_ptr<Journal> journal, MainWindowState* window,
                          NavigationState* navState, QWidget* parent = nullptr);

    std::shared_ptr<Journal> journal() const { return m_journal; }
    // Another journal was selected: the same page shows it, over its rows.
    void setJournal(std::shared_ptr<Journal> journal);
    JournalStatsView* page() const { return m_page; }
    // Kept hidden while an entry is shown (rows are then not followed), shown again for
    // `journal` over its current rows.
    void setKeptHidden(bool hidden);
    void showAgain(std::shared_ptr<Journal> journal);

private:
    // Hands the page the journal's cached rows when they differ from what it shows.
    void updateRows();

    std::shared_ptr<Journal> m_journal;
    NavigationState* m_navState;
    JournalStatsView* m_page;
    bool m_keptHidden = false;
};

// The middle column's view while a journal is selected: its entry list, given the window's tags
// sorted by name. One entry list serves every journal selected in turn, so its display mode,
// search and tag filter survive the switch; the tag list follows the window's tags live.
class JournalEntriesContainer : public QWidget {
    Q_OBJECT
public:
    JournalEntriesContainer(std::shared_ptr<Journal> journal, MainWindowState* window,
                            NavigationState* navState, QWidget* parent = nullptr);

    std::shared_ptr<Journal> journal() const { return m_journal; }
    // Another journal was selected: the same entry list shows it.
    void setJournal(std::shared_ptr<Journal> journal);
    EntryColumnView* column() const { return m_column; }

    // The window's tags sorted by name, letter case aside; equal names keep the store's order.
    static std::vector<std::shared_ptr<Tag>> sortedTags(const std::vector<std::shared_ptr<Tag>>& tags);

private:
    std::shared_ptr<Journal> m_journal;
    MainWindowState* m_window;
    EntryColumnView* m_column;
};

// The window's third column: the mood review, the journal's map, the selected entry, the
// journal's statistics or a placeholder, the first that applies. Moving between them retires
// what was left (hidden, told it will disappear, deleted on a later turn of the event loop, never
// inside a handler of its own); moving from one entry to another keeps the same entry container
// and editor, and moving from one journal to another keeps the same map or statistics page.
class DetailColumnView : public QWidget {
    Q_OBJECT
public:
    DetailColumnView(MainWindowState* window, NavigationState* navState, QWidget* parent = nullptr);

    DetailColumnRoute route() const { return m_route; }
    QWidget* currentView() const { return m_current; }
    // The editor of the selected entry when it is `entryID`, shown now rather than after the
    // selection's pause; null when the column shows something else.
    EntryDetailView* showEntryNow(const QUuid& entryID);

signals:
    // The shown view was replaced (not emitted for an entry or journal switch inside the view).
    void viewReplaced();

private:
    void update();
    QWidget* makeView(DetailColumnRoute route);

    MainWindowState* m_window;
    NavigationState* m_navState;
    DetailColumnRoute m_route = DetailColumnRoute::noEntrySelected;
    QPointer<QWidget> m_current;
    // The statistics page, kept hidden while an entry of its journal is shown: closing the entry
    // (deselecting it, deleting it) shows it again at once instead of building a new page.
    QPointer<JournalStatsContainer> m_keptStats;
};
