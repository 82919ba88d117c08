#pragma once

#include "ui/SelectionListView.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class JournalEntry;
class ModelContainer;
class EmptyStateView;
class ModelContext;
class QDialog;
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
class TrashEntriesContainer : public QWidget {
    Q_OBJECT
public:
    TrashEntriesContainer(NavigationState* navState, ModelContext& modelContext, QWidget* parent = nullptr);
    ~TrashEntriesContainer() override;

    // The trashed entries as shown.
    const std::vector<std::shared_ptr<JournalEntry>>& trashedEntries() const;

    // Takes the entry out of the trash; its modifiedDate stays.
    void restoreEntry(const std::shared_ptr<JournalEntry>& entry, const std::optional<QUuid>& journalID);
    // Removes the entry and its media records from the store (the media files stay).
    void deleteEntryPermanently(const std::shared_ptr<JournalEntry>& entry,
                                const std::optional<QUuid>& journalID);
    // Removes every trashed entry shown.
    void emptyTrash();

    // The setting that holds, while an emptying runs, the latest trash date among the entries it
    // removes (milliseconds since 1970): a start that finds it finishes the emptying.
    static constexpr const char* unfinishedEmptyingKey = "unfinishedEmptyTrashUpTo";

    SelectionListView* list() const { return m_list; }
    QPushButton* emptyTrashButton() const { return m_emptyTrashButton; }
    EmptyStateView* emptyState() const { return m_emptyState; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    // The empty state or the list, with the selection.
    void showBody();
    void showSelection();
    // Removes the entries from the store in stretches, each saved and then announced entry by
    // entry, yielding to the event loop between stretches; goes on when the list is closed.
    static QCoro::Task<> removeAll(std::shared_ptr<ModelContainer> container,
                                   QPointer<NavigationState> navState,
                                   std::vector<std::shared_ptr<JournalEntry>> entries,
                                   QPointer<TrashEntriesContainer> self);
    // Says, while "Empty Trash" waits for the bulk job running now, which job it waits for.
    static QDialog* showWaitingSheet(QWidget* parent, const QString& runningJob);
    void showMenu(const QPoint& position);
    static std::optional<QUuid> journalIdOf(const std::shared_ptr<JournalEntry>& entry);

    NavigationState* m_navState;
    ModelContext& m_modelContext;
    TrashEntriesModel* m_model;
    SelectionListView* m_list;
    QPushButton* m_emptyTrashButton;
    EmptyStateView* m_emptyState;
    QStackedWidget* m_body;
    bool m_isEmptying = false; // "Empty Trash" is under way: the list reloads once at its end
};
