#pragma once

#include "navigation/NavigationEnums.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <vector>

class Journal;
class JournalRowsModel;
class MainWindowState;
class ModelContext;
class NavigationState;
class QListView;
class QToolButton;
class SidebarCounts;
class SidebarRowButton;

// The main window's first column: the header with the library tools, the special lists, the
// journals with their counts, context menu and drag-to-reorder, the audit filters, and the trash
// row pinned below the list.
//
// `window` carries what the window binds into the sidebar: its journal list (by sort order) and
// the selected journal, the flags of the sheets and pickers it presents for the sidebar, and the
// journals those concern. The sidebar writes them there; the window's main model context and
// navigation state are its environment.
class JournalSidebarView : public QWidget {
    Q_OBJECT
public:
    enum class SpecialList { trash, thisDayInHistory, moodReview, fortuneTeller };

    JournalSidebarView(MainWindowState* window, NavigationState* navState, QWidget* parent = nullptr);
    ~JournalSidebarView() override;

    // The journals as the rows show them.
    const std::vector<std::shared_ptr<Journal>>& journals() const { return m_journals; }

    // The sidebar's own presentations.
    bool isShowingTagManagerSheet() const { return m_tagManagerSheet != nullptr; }
    bool isShowingStatsSheet() const { return m_statsSheet != nullptr; }
    bool isShowingBackupSheet() const { return m_backupSheet != nullptr; }
    bool isShowingMigrationSheet() const { return m_migrationSheet != nullptr; }
    bool isShowingDeleteJournalAlert() const { return m_deleteAlert != nullptr; }
    std::shared_ptr<Journal> journalToDelete() const { return m_journalToDelete; }

    const SidebarCounts& counts() const { return *m_counts; }
    // The number on a journal's row; none while it is not known yet.
    std::optional<int> journalCount(const QUuid& journalID) const;

    // The click of a special row, an audit row or the trash row.
    void selectSpecialList(SpecialList list);
    void selectSpecialList(AuditFilterType filter);
    // The click of a journal row.
    void selectJournal(const std::shared_ptr<Journal>& journal);
    // Moves the journals at `sourceOffsets` before the journal at `destination` (counted before
    // the move; the count of journals means the end) and saves their new sortOrder.
    void moveJournals(const QList<int>& sourceOffsets, int destination);
    // Deletes the journal with its entries (not their media files), then tells the sync
    // tombstones, the row cache and everyone listening.
    void deleteJournal(std::shared_ptr<Journal> journal);
    // Starts a background recount.
    void refreshCounts();

    // The journal rows, for the window's keyboard focus and for tests.
    QListView* journalList() const { return m_journalList; }

    QSize sizeHint() const override { return {260, 600}; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildList();
    QWidget* buildTrashRow();
    QToolButton* headerButton(const QString& symbol, const QString& tooltip);
    // The window's journal list changed: a change of which journals or of their order recounts.
    void journalsDidChange();
    void showJournalMenu(const QPoint& position);
    void askToDeleteJournal(const std::shared_ptr<Journal>& journal);
    // Opens one of the sidebar's own sheets in `slot`, made new each time.
    void presentSheet(QPointer<QDialog>& slot, QDialog* sheet);
    void showTagManagerSheet();
    void showStatsSheet();
    void showBackupSheet();
    void showMigrationSheet();
    bool isJournalHighlighted(const Journal& journal) const;
    bool anySpecialFlag() const;
    void updateRows();
    void frameOpenJournal();
    ModelContext& modelContext() const;

    MainWindowState* m_window;
    NavigationState* m_navState;
    std::vector<std::shared_ptr<Journal>> m_journals;

    QPointer<QDialog> m_tagManagerSheet;
    QPointer<QDialog> m_statsSheet;
    QPointer<QDialog> m_backupSheet;
    QPointer<QDialog> m_migrationSheet;
    QPointer<QMessageBox> m_deleteAlert;
    std::shared_ptr<Journal> m_journalToDelete;

    SidebarCounts* m_counts;
    // Held while the entry list places an announced change off the main thread.
    bool m_heldForRows = false;
    JournalRowsModel* m_journalRows;
    QListView* m_journalList = nullptr;
    SidebarRowButton* m_thisDayRow = nullptr;
    SidebarRowButton* m_insightsRow = nullptr;
    SidebarRowButton* m_moodRow = nullptr;
    SidebarRowButton* m_fortunixRow = nullptr;
    QList<SidebarRowButton*> m_auditRows; // in AuditFilterType order
    SidebarRowButton* m_trashRow = nullptr;
    // The frame is put on a row without choosing it (the list taking the keyboard).
    bool m_isFramingRow = false;
};
