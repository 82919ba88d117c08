#pragma once

#include "navigation/NavigationEnums.h"
#include "platform/LatestOnly.h"
#include "ui/SelectionListView.h"
#include "window/AuditEntryDTO.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class AuditEntriesModel;
class Journal;
class EmptyStateView;
class MainWindowState;
class ModelContext;
class NavigationState;
class QLabel;
class QStackedWidget;
class QToolButton;

// The middle column while an audit filter is chosen: across all journals, the live entries that
// fail the filter (or the conflicted copies with their sources), one section per journal sorted
// by name, narrowed to one journal by the header's menu. Selecting a row opens the entry.
//
// Rows are loaded in the background on a context of their own, when the list first shows, when
// the filter changes and once per "journalEntryUpdated" that may touch live entries; a newer load
// stops the one it overtakes, and only the newest load is applied.
class AuditEntriesContainer : public QWidget {
    Q_OBJECT
public:
    // `window` gives the journals of the header's menu and the main model context.
    AuditEntriesContainer(AuditFilterType filterType, MainWindowState* window, NavigationState* navState,
                          QWidget* parent = nullptr);
    ~AuditEntriesContainer() override;

    AuditFilterType filterType() const { return m_filterType; }
    // The same list shows another filter: its rows go at once and the new ones load.
    void setFilterType(AuditFilterType filterType);

    const QList<AuditEntryDTO>& allDTOs() const { return m_allDTOs; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QUuid> selectedJournalFilter() const { return m_selectedJournalFilter; }
    void setSelectedJournalFilter(const std::optional<QUuid>& journalID);
    QList<AuditJournalSectionDTO> journalSections() const;

    // Starts a load of the current filter; the newest load started is the one applied.
    void reloadEntries();

    SelectionListView* list() const { return m_list; }
    QToolButton* journalMenuButton() const { return m_journalMenuButton; }
    EmptyStateView* emptyState() const { return m_emptyState; }
    QWidget* progressIndicator() const { return m_progress; }
    QString title() const;

signals:
    // A load began in the background.
    void loadStarted();
    // A load's rows were applied.
    void entriesLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyRows();
    void rebuildJournalMenu();
    void updateHeader();
    void showSelection();
    // The empty state names the filter's symbol: a new one for each filter.
    void makeEmptyState();

    AuditFilterType m_filterType;
    MainWindowState* m_window;
    NavigationState* m_navState;
    QList<AuditEntryDTO> m_allDTOs;
    bool m_isLoading = true;
    std::optional<QUuid> m_selectedJournalFilter;
    bool m_hasLoaded = false;
    LatestOnly m_latest;

    QLabel* m_symbol;
    QLabel* m_title;
    QToolButton* m_journalMenuButton;
    QStackedWidget* m_body;
    QWidget* m_progress;
    EmptyStateView* m_emptyState = nullptr;
    SelectionListView* m_list;
    AuditEntriesModel* m_model;
};
