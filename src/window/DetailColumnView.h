#pragma once

#include "window/WindowRouting.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <memory>

class EntryDetailViewStandIn;
class Journal;
class JournalEntry;
class JournalStatsViewStandIn;
class MainWindowState;
class ModelContext;
class NavigationState;
class QStackedLayout;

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
    QTimer m_pause;
    QStackedLayout* m_stack;
    QWidget* m_plainPane;
    QPointer<EntryDetailViewStandIn> m_editor;
};

// The statistics page of the selected journal, over the journal's cached rows (an empty list
// while none are cached); built again whenever those rows change.
class JournalStatsContainer : public QWidget {
    Q_OBJECT
public:
    JournalStatsContainer(std::shared_ptr<Journal> journal, NavigationState* navState,
                          QWidget* parent = nullptr);

    std::shared_ptr<Journal> journal() const { return m_journal; }
    QWidget* page() const;

private:
    void rebuild();

    std::shared_ptr<Journal> m_journal;
    NavigationState* m_navState;
    QPointer<JournalStatsViewStandIn> m_page;
};

// The middle column's view for one selected journal: its entry list, given the window's tags.
class JournalEntriesContainer : public QWidget {
    Q_OBJECT
public:
    JournalEntriesContainer(std::shared_ptr<Journal> journal, MainWindowState* window,
                            NavigationState* navState, QWidget* parent = nullptr);

    std::shared_ptr<Journal> journal() const { return m_journal; }

private:
    std::shared_ptr<Journal> m_journal;
};

// The window's third column: the mood review, the journal's map, the selected entry, the
// journal's statistics or a placeholder, the first that applies. Moving between them discards
// what was left; moving from one entry to another keeps the same entry container and editor.
class DetailColumnView : public QWidget {
    Q_OBJECT
public:
    DetailColumnView(MainWindowState* window, NavigationState* navState, QWidget* parent = nullptr);

    DetailColumnRoute route() const { return m_route; }
    QWidget* currentView() const { return m_current; }

signals:
    // The shown view was replaced (not emitted for an entry switch inside the entry container).
    void viewReplaced();

private:
    void update();
    QWidget* makeView(DetailColumnRoute route);

    MainWindowState* m_window;
    NavigationState* m_navState;
    DetailColumnRoute m_route = DetailColumnRoute::noEntrySelected;
    std::shared_ptr<Journal> m_routeJournal;
    QPointer<QWidget> m_current;
};
