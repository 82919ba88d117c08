#pragma once

#include "ui/SelectionListView.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class JournalEntry;
class EmptyStateView;
class ModelContext;
class QDialog;
class QLabel;
class QProgressBar;
class TrashEmptying;
class NavigationState;
class QPushButton;
class QStackedWidget;
class TrashEntriesModel;

// The middle column while the trash is selected: every trashed entry of every journal, most
// recently trashed first, with restore, permanent deletion and "Empty Trash". Selecting a row
// opens the entry in the detail column.
//
// The list follows the main context: it reloads after every save or rollback of the context and
// on every "journalEntryUpdated". Every action saves before it announces the change, so the
// background readers (counts, audit lists) see it.
//
// "Empty Trash" runs as the main context's TrashEmptying, below every trash view: while it waits
// for a sync or a repair, the list shows the trash as it still is under a sheet that can cancel
// it; while it removes, every trash view (one opened meanwhile too) shows how far it got and reads
// the trash once, when it has ended.
class TrashEntriesContainer : public QWidget {
    Q_OBJECT
public:
    TrashEntriesContainer(NavigationState* navState, ModelContext& modelContext, QWidget* parent = nullptr);
    ~TrashEntriesContainer() override;

    // The trashed entries as shown.
    const std::vector<std::shared_ptr<JournalEntry>>& trashedEntries() const;

    // Takes the entry out of the trash; its modifiedDate stays.
    void restoreEntry(const std::shared_ptr<JournalEntry>& entry);
    // Removes the entry and its media records from the store (the media files stay).
    void deleteEntryPermanently(const std::shared_ptr<JournalEntry>& entry);
    // Removes every trashed entry shown (TrashEmptying).
    void emptyTrash();

    SelectionListView* list() const { return m_list; }
    QPushButton* emptyTrashButton() const { return m_emptyTrashButton; }
    EmptyStateView* emptyState() const { return m_emptyState; }
    // Shown while the entries are being removed, with how many are gone.
    QWidget* emptyingProgress() const { return m_progress; }
    QProgressBar* emptyingProgressBar() const { return m_progressBar; }
    QLabel* emptyingProgressText() const { return m_progressText; }
    // How often the list read the trash from the store (tests count it).
    int trashReads() const { return m_trashReads; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    // The empty state or the list, with the selection.
    void showBody();
    void showSelection();
    // The emptying waits for the bulk job running now: a sheet says for which, and cancels it.
    void showWaitingSheet();
    void showEmptyingProgress();
    // The main context's emptying is removing entries now.
    bool isEmptying() const;
    void showMenu(const QPoint& position);

    NavigationState* m_navState;
    ModelContext& m_modelContext;
    TrashEntriesModel* m_model;
    SelectionListView* m_list;
    QPushButton* m_emptyTrashButton;
    EmptyStateView* m_emptyState;
    QStackedWidget* m_body;
    QWidget* m_progress;
    QProgressBar* m_progressBar;
    QLabel* m_progressText;
    // The main context's emptying (it goes with the context).
    QPointer<TrashEmptying> m_emptying;
    int m_trashReads = 0;
};
