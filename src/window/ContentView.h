#pragma once

#include "platform/KeyboardPlace.h"
#include "window/WindowRouting.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class AboutView;
class AppHelpSheet;
class DetailColumnView;
class ExportProgressCard;
class InputCover;
class Journal;
class JournalEntry;
struct ResumedRepair;
class JournalBackupService;
class KeyboardRouter;
class LockShield;
class MainWindowState;
class ModelContainer;
class ModelContext;
class NavigationState;
class UnsavedWritingBanner;
#include "platform/Popover.h"
#include <QDialog>
#include <QFileDialog>
class QSplitter;
class QToolBar;
class QToolButton;

// The main window: journals and special lists on the left, a journal's entries or a special
// list in the middle, the selected entry (or the journal's map, statistics or the mood review)
// on the right. It owns the window-wide state (MainWindowState) and the NavigationState every
// column reads and writes; it routes the middle column, presents the sheets, popover, folder
// pickers and overlays from their flags, and runs the launch maintenance when first shown.
class ContentView : public QMainWindow {
    Q_OBJECT
public:
    explicit ContentView(std::shared_ptr<ModelContainer> container, QWidget* parent = nullptr);
    ~ContentView() override;

    ModelContext& modelContext() const;
    MainWindowState* windowState() const { return m_state; }
    NavigationState* navState() const { return m_navState; }

    // The window's size, place (kept on a screen that exists now) and the column widths the user
    // chose, as the last run left them (the settings); nothing when there are none. Called
    // before the window is first shown.
    void restorePlacement();
    // Writes them for the next start; closing the window does this.
    void savePlacement() const;

    // The columns and controls, for the harness and the tests.
    QSplitter* splitter() const { return m_splitter; }
    QWidget* sidebar() const { return m_sidebar; }
    MiddleColumnRoute middleRoute() const { return m_middleRoute; }
    QWidget* middleView() const { return m_middleView; }
    DetailColumnView* detailColumn() const { return m_detail; }
    QToolButton* syncButton() const { return m_syncButton; }
    QToolButton* aboutButton() const { return m_aboutButton; }
    QToolButton* helpButton() const { return m_helpButton; }
    // The sheet on screen (About, help, new or edit journal, import), if any.
    QDialog* presentedSheet() const;
    QFileDialog* exportPanel() const { return m_exportPanel; }
    QFileDialog* restorePicker() const { return m_restorePicker; }
    Popover* syncPopover() const { return m_syncPopover; }
    ExportProgressCard* exportCard() const { return m_exportCard; }
    QWidget* fortunixOverlay() const { return m_fortunix; }
    // Shown while writing waits for a save that failed, with "Try Again".
    UnsavedWritingBanner* unsavedWritingBanner() const { return m_unsavedWriting; }
    // The lock cover's keeper: while the application is locked only the cover can be reached.
    LockShield* lockShield() const { return m_lockShield; }
    // Where the keyboard goes after an action.
    KeyboardRouter* keyboardRouter() const { return m_keyboard; }

    // Where exports and restores go; the program's own unless replaced.
    void setBackupService(std::shared_ptr<JournalBackupService> service);
    // The one-time media repairs started at launch, each behind its own flag; the program's own
    // run them in the background.
    void setMediaRepairRunner(std::function<void(ModelContext&)> runner) {
        m_runMediaRepairs = std::move(runner);
    }

    // Launch maintenance, run once as the window is first shown.
    void runLaunchMaintenance();
    void ensureDefaultJournal();
    // The journal the launch maintenance selects, when it selects one of those there are.
    std::shared_ptr<Journal> defaultJournal() const;
    void purgeOldTrash();
    // The selection sync, run as part of every change of the selected journal.
    void clearSpecialSelection(const std::shared_ptr<Journal>& newJournal);
    // The topic picker's "Write About This". The topic is taken by value: closing the picker
    // lets go of the picker that holds it. False when the entry could not be stored: the picker
    // then stays up with its topic, under an alert that says why.
    bool createFortunixTopicEntry(QString topic);
    // The export task and the restore, given the chosen folders.
    QCoro::Task<> runExport(std::shared_ptr<Journal> journal, QString folder);
    void restoreFromFolder(const QStringList& folders);
    QCoro::Task<> runRestore(QString folder);

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolbar();
    void updateSyncButton();
    void updateMiddleColumn();
    void placeColumns();
    void presentSheet(QPointer<QDialog>& slot, bool show, const std::function<QDialog*()>& make,
                      void (MainWindowState::*clearFlag)(bool));
    void updateSyncPopover(bool show);
    void presentExportPanel();
    void updateRestorePicker(bool show);
    void updateExportCard();
    void updateFortunixOverlay();
    void updateInteraction();
    void showFailure(const QString& title, const QString& description);
    // A notice over the window through the notice gate (so it waits behind the lock); later: once
    // the window is on screen.
    void showNotice(QMessageBox::Icon icon, const QString& objectName, const QString& title,
                    const QString& description);
    void showNoticeLater(QMessageBox::Icon icon, const QString& objectName, const QString& title,
                         const QString& description);
    void tellResumedRepair(const ResumedRepair& repair);
    // A sync kept the user's writing in live conflicted copies: says where.
    void tellWritingKeptAsCopies(const std::vector<std::shared_ptr<JournalEntry>>& copies);

    std::shared_ptr<ModelContainer> m_container;
    MainWindowState* m_state;
    NavigationState* m_navState;
    std::shared_ptr<JournalBackupService> m_backup;
    std::function<void(ModelContext&)> m_runMediaRepairs;
    bool m_didRunLaunchMaintenance = false;
    bool m_didPlaceColumns = false;
    // Widths the user dragged the sidebar and the middle column to (or the last run left);
    // the columns' own ideal widths until then.
    std::optional<int> m_sidebarWidth;
    std::optional<int> m_middleWidth;

    QToolBar* m_toolbar = nullptr;
    QToolButton* m_syncButton = nullptr;
    QToolButton* m_aboutButton = nullptr;
    QToolButton* m_helpButton = nullptr;
    QSplitter* m_splitter = nullptr;
    UnsavedWritingBanner* m_unsavedWriting = nullptr;
    QWidget* m_sidebar = nullptr;
    QWidget* m_middleHost = nullptr;
    QPointer<QWidget> m_middleView;
    std::optional<MiddleColumnRoute> m_middleRouteShown;
    MiddleColumnRoute m_middleRoute = MiddleColumnRoute::noJournalSelected;
    DetailColumnView* m_detail = nullptr;

    QPointer<QDialog> m_aboutSheet;
    QPointer<QDialog> m_addJournalSheet;
    QPointer<QDialog> m_editJournalSheet;
    QPointer<QDialog> m_importSheet;
    QPointer<QDialog> m_helpSheet;
    QPointer<Popover> m_syncPopover;
    QPointer<QFileDialog> m_exportPanel;
    QPointer<QFileDialog> m_restorePicker;
    ExportProgressCard* m_exportCard = nullptr;
    // What held the keyboard when the card (or the topic picker) came up; it gets it back when
    // the card goes.
    KeyboardPlace m_keyboardBeforeCard;
    QPointer<QWidget> m_fortunix;
    QPointer<InputCover> m_fortunixCover;
    KeyboardPlace m_keyboardBeforeFortunix;
    LockShield* m_lockShield = nullptr;
    KeyboardRouter* m_keyboard = nullptr;
};
