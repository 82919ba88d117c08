#pragma once

// Least stand-ins for the sidebar, the trash list and the audit list, which are built in their
// own work: each has the inputs and the writes the window relies on, and shows enough to use
// the window. The real views replace them one for one (see ContentView).

#include "window/NavigationEnums.h"

#include <QWidget>

#include <memory>

class Journal;
class MainWindowState;
class ModelContext;
class NavigationState;
class QListWidget;
class QListWidgetItem;
class QLabel;
class EmptyStateView;

// The first column: special lists, journals with their cached row counts, audit filters and
// the trash, plus the add, import and restore requests and each journal's edit and export.
class JournalSidebarViewStandIn : public QWidget {
    Q_OBJECT
public:
    JournalSidebarViewStandIn(MainWindowState* window, NavigationState* navState, QWidget* parent = nullptr);

private:
    enum RowKind { header, thisDay, moodReview, fortunix, journal, audit, trash };
    void rebuild();
    void markActiveRow();
    void rowClicked(QListWidgetItem* item);
    void showJournalMenu(const QPoint& position);
    void selectSpecialList(RowKind kind, std::optional<AuditFilterType> filter = std::nullopt);

    MainWindowState* m_window;
    NavigationState* m_navState;
    QListWidget* m_list;
    bool m_rebuilding = false;
};

// The trash: every trashed entry, most recently trashed first; a click opens it.
class TrashEntriesContainerStandIn : public QWidget {
    Q_OBJECT
public:
    TrashEntriesContainerStandIn(NavigationState* navState, ModelContext& context, QWidget* parent = nullptr);

private:
    void reload();

    NavigationState* m_navState;
    ModelContext& m_context;
    QListWidget* m_list;
    EmptyStateView* m_empty;
};

// The audit list of one filter. Kept in place when only the filter changes.
class AuditEntriesContainerStandIn : public QWidget {
    Q_OBJECT
public:
    AuditEntriesContainerStandIn(AuditFilterType filterType, MainWindowState* window,
                                 NavigationState* navState, QWidget* parent = nullptr);

    AuditFilterType filterType() const { return m_filterType; }
    void setFilterType(AuditFilterType filterType);

private:
    AuditFilterType m_filterType;
    QLabel* m_title;
};
