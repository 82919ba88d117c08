#pragma once

#include "window/NavigationEnums.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class Journal;
class JournalRowsModel;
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
// The window hands it its journal list and binds eight of its own values two-way: the sidebar
// writes them through their setters (each announces a real change through its signal) and the
// window writes them back the same way (a sheet closing turns its flag off). The window's main
// model context and navigation state are the sidebar's environment.
class JournalSidebarView : public QWidget {
    Q_OBJECT
public:
    enum class SpecialList { trash, thisDayInHistory, moodReview, fortuneTeller };

    JournalSidebarView(const QList<std::shared_ptr<Journal>>& journals, ModelContext& modelContext,
                       NavigationState& navState, QWidget* parent = nullptr);
    ~JournalSidebarView() override;

    // Every journal, sorted by sortOrder; a change of the list (journals added, removed or
    // moved) recounts.
    const QList<std::shared_ptr<Journal>>& journals() const { return m_journals; }
    void setJournals(const QList<std::shared_ptr<Journal>>& journals);

    // Bound to the window.
    std::shared_ptr<Journal> selectedJournal() const { return m_selectedJournal; }
    void setSelectedJournal(const std::shared_ptr<Journal>& journal);
    bool isShowingAddJournalSheet() const { return m_isShowingAddJournalSheet; }
    void setIsShowingAddJournalSheet(bool value);
    bool isShowingImportSheet() const { return m_isShowingImportSheet; }
    void setIsShowingImportSheet(bool value);
    bool isShowingEditJournalSheet() const { return m_isShowingEditJournalSheet; }
    void setIsShowingEditJournalSheet(bool value);
    std::shared_ptr<Journal> journalToEdit() const { return m_journalToEdit; }
    void setJournalToEdit(const std::shared_ptr<Journal>& journal);
    bool isShowingExportFolderPicker() const { return m_isShowingExportFolderPicker; }
    void setIsShowingExportFolderPicker(bool value);
    std::shared_ptr<Journal> journalToExport() const { return m_journalToExport; }
    void setJournalToExport(const std::shared_ptr<Journal>& journal);
    bool isShowingRestoreFolderPicker() const { return m_isShowingRestoreFolderPicker; }
    void setIsShowingRestoreFolderPicker(bool value);

    // The sidebar's own presentations.
    bool isShowingTagManagerSheet() const { return m_tagManagerSheet != nullptr; }
    bool isShowingStatsSheet() const { return m_statsSheet != nullptr; }
    bool isShowingBackupSheet() const { return m_backupSheet != nullptr; }
    bool isShowingMigrationSheet() const { return m_migrationSheet != nullptr; }
    bool isShowingDeleteJournalAlert() const { return m_deleteAlert != nullptr; }
    std::shared_ptr<Journal> journalToDelete() const { return m_journalToDelete; }

    const SidebarCounts& counts() const { return *m_counts; }
    // The number on a journal's row.
    int journalCount(const QUuid& journalID) const;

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

signals:
    void journalsChanged();
    void selectedJournalChanged(const std::shared_ptr<Journal>& journal);
    void isShowingAddJournalSheetChanged(bool value);
    void isShowingImportSheetChanged(bool value);
    void isShowingEditJournalSheetChanged(bool value);
    void journalToEditChanged(const std::shared_ptr<Journal>& journal);
    void isShowingExportFolderPickerChanged(bool value);
    void journalToExportChanged(const std::shared_ptr<Journal>& journal);
    void isShowingRestoreFolderPickerChanged(bool value);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildList();
    QWidget* buildTrashRow();
    QToolButton* headerButton(const QString& symbol, const QString& tooltip);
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

    ModelContext& m_modelContext;
    NavigationState& m_navState;
    QList<std::shared_ptr<Journal>> m_journals;
    std::shared_ptr<Journal> m_selectedJournal;
    bool m_isShowingAddJournalSheet = false;
    bool m_isShowingImportSheet = false;
    bool m_isShowingEditJournalSheet = false;
    std::shared_ptr<Journal> m_journalToEdit;
    bool m_isShowingExportFolderPicker = false;
    std::shared_ptr<Journal> m_journalToExport;
    bool m_isShowingRestoreFolderPicker = false;

    QPointer<QDialog> m_tagManagerSheet;
    QPointer<QDialog> m_statsSheet;
    QPointer<QDialog> m_backupSheet;
    QPointer<QDialog> m_migrationSheet;
    QPointer<QMessageBox> m_deleteAlert;
    std::shared_ptr<Journal> m_journalToDelete;

    SidebarCounts* m_counts;
    JournalRowsModel* m_journalRows;
    QListView* m_journalList = nullptr;
    SidebarRowButton* m_thisDayRow = nullptr;
    SidebarRowButton* m_insightsRow = nullptr;
    SidebarRowButton* m_moodRow = nullptr;
    SidebarRowButton* m_fortunixRow = nullptr;
    QList<SidebarRowButton*> m_auditRows; // in AuditFilterType order
    SidebarRowButton* m_trashRow = nullptr;
};
