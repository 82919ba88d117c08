#include "window/ContentView.h"

#include "insights/FortunixView.h"
#include "insights/ThisDayInHistoryContainer.h"
#include "lock/AppLockManager.h"
#include "lock/LockShield.h"
#include "platform/ConsoleLine.h"
#include "platform/InputCover.h"
#include "sync/LocalSyncServer.h"
#include "sync/SyncServerStatusView.h"

#include "editor/DraftKeeper.h"
#include "editor/UnsavedWritingBanner.h"
#include "entrylist/EntryColumnState.h"
#include "entrylist/FirstPageAhead.h"
#include "importexport/BackupSelectionSheet.h"
#include "importexport/DayOneImportSheet.h"
#include "importexport/JournalRestore.h"
#include "importexport/LaunchMediaRepairs.h"
#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/CountText.h"
#include "platform/DelayTimer.h"
#include "platform/EmptyStateView.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "platform/Popover.h"
#include "platform/SymbolIcon.h"
#include "platform/TabOnlyFocus.h"
#include "platform/ViewLifecycle.h"
#include "platform/WindowPlacement.h"
#include "store/AppEvents.h"
#include "store/EntryChanges.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/ColumnWidth.h"
#include "ui/SaveFailureAlert.h"
#include "ui/SerialPaint.h"
#include "window/AboutView.h"
#include "window/AppHelpSheet.h"
#include "window/AuditEntriesContainer.h"
#include "window/BackupJobs.h"
#include "window/DetailColumnView.h"
#include "window/ExportProgressCard.h"
#include "window/JournalBackupService.h"
#include "window/JournalSheets.h"
#include "window/JournalSidebarView.h"
#include "window/KeyboardRouter.h"
#include "window/LaunchMaintenance.h"
#include "window/TrashEntriesContainer.h"

#include <algorithm>

#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace {

// Native file dialogs need a desktop session; headless runs use Qt's own.
bool useNativeDialogs() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QToolButton* toolbarButton(const QString& symbol, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(SymbolIcon::icon(symbol));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setAutoRaise(true);
    return button;
}

// The dividers between the columns: a line in the palette's mid colour. Drawn here rather than by
// a style sheet on the splitter, which would style every widget of the three columns through the
// style-sheet engine (slower to build and to paint, the whole window over).
class ColumnDivider : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(contentsRect(), palette().color(QPalette::Mid)); // the margins only widen the grip
    }
};

class ColumnSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override { return new ColumnDivider(orientation(), this); }
};

} // namespace

ContentView::ContentView(std::shared_ptr<ModelContainer> container, QWidget* parent)
    : QMainWindow(parent), m_container(std::move(container)), m_backup(JournalBackupService::standard()),
      m_runMediaRepairs([this](ModelContext& context) {
          // In the background: the window is live while it works, and its closing stops it. Text
          // typed meanwhile is written into its entry before each batch, and repaired as typed.
          runPendingMediaRepairs(
              context, this, [&context] { DraftKeeper::of(context).writeAllDrafts(); },
              [this](const ResumedRepair& repair) { tellResumedRepair(repair); });
      }) {
    setObjectName(QStringLiteral("ContentView"));
    // Buttons, chips, rows and pickers act on a click and leave the keyboard where the user types.
    TabOnlyFocus::install();
    // Ready before the first paint, which fills most of the window.
    SerialPaint::startFillThreads();
    setWindowTitle(QStringLiteral("Quillnest"));
    setWindowIcon(SymbolIcon::applicationIcon());

    m_navState = new NavigationState(this);
    m_state = new MainWindowState(m_container->mainContext(), this);
    // The selection sync comes first among the observers of the selected journal, so it has run
    // before anything else hears of the change, and before the action that made it goes on.
    connect(m_state, &MainWindowState::selectedJournalChanged, this, &ContentView::clearSpecialSelection);
    // The newest rows of the journal the window will open on are read while it is built: its
    // first frame can then show them.
    if (const auto journal = defaultJournal())
        FirstPageAhead::start(m_navState, m_container, journal->id(), EntryColumnState::firstPageSize);

    buildToolbar();

    // Above the columns, the sign that writing waits for its save (hidden while everything is
    // saved): seen wherever the user is, an entry open or not. The columns are made in their place
    // in the window: moved there once built, every widget of theirs would be restyled.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("windowContent"));
    m_splitter = new ColumnSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("columns"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_sidebar = new JournalSidebarView(m_state, m_navState, m_splitter);
    m_middleHost = new QWidget(m_splitter);
    m_middleHost->setObjectName(QStringLiteral("middleColumn"));
    auto* middleLayout = new QVBoxLayout(m_middleHost);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    m_detail = new DetailColumnView(m_state, m_navState, m_splitter);
    m_detail->setAutoFillBackground(true);
    m_detail->setBackgroundRole(QPalette::Base);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_middleHost);
    m_splitter->addWidget(m_detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    m_unsavedWriting = new UnsavedWritingBanner(DraftKeeper::of(m_container->mainContext()), central);
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(12, 8, 12, 8);
    bannerRow->addWidget(m_unsavedWriting);
    auto* bannerHost = new QWidget(central);
    bannerHost->setLayout(bannerRow);
    bannerHost->setVisible(!m_unsavedWriting->isHidden());
    connect(&DraftKeeper::of(m_container->mainContext()), &DraftKeeper::failedSavesChanged, bannerHost,
            [this, bannerHost] { bannerHost->setVisible(!m_unsavedWriting->isHidden()); });
    centralLayout->addWidget(bannerHost);
    centralLayout->addWidget(m_splitter, 1);
    setCentralWidget(central);
    m_keyboard = new KeyboardRouter(this, m_detail, m_navState);
    // Only the user's drags move the handles (splitterMoved): those widths are kept.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = m_splitter->sizes();
        if (sizes.size() != 3)
            return;
        m_sidebarWidth = sizes[0];
        if (m_middleHost->isVisible())
            m_middleWidth = sizes[1];
    });

    // Middle column: re-evaluated whenever a field its routing reads changes.
    for (auto signal :
         {&NavigationState::isThisDayInHistorySelectedChanged,
          &NavigationState::isMoodDotReviewSelectedChanged, &NavigationState::isTrashSelectedChanged})
        connect(m_navState, signal, this, &ContentView::updateMiddleColumn);
    connect(m_navState, &NavigationState::auditFilterChanged, this, &ContentView::updateMiddleColumn);
    connect(m_state, &MainWindowState::selectedJournalChanged, this, &ContentView::updateMiddleColumn);
    updateMiddleColumn();

    // Overlays above all three columns: the export card, then the topic picker above it.
    m_exportCard = new ExportProgressCard(this);
    m_exportCard->hide();
    connect(m_state, &MainWindowState::isExportingChanged, this, &ContentView::updateExportCard);
    connect(m_state, &MainWindowState::exportProgressChanged, this, &ContentView::updateExportCard);
    connect(m_state, &MainWindowState::exportTotalChanged, this, &ContentView::updateExportCard);
    connect(m_state, &MainWindowState::isRestoringChanged, this, &ContentView::updateExportCard);
    connect(m_state, &MainWindowState::restoreProgressChanged, this, &ContentView::updateExportCard);
    connect(m_navState, &NavigationState::isShowingFortunixChanged, this,
            &ContentView::updateFortunixOverlay);

    // Sheets, popover and pickers follow their flags.
    connect(m_state, &MainWindowState::isShowingAboutSheetChanged, this, [this](bool show) {
        presentSheet(
            m_aboutSheet, show, [this] { return new AboutView(this); },
            &MainWindowState::setIsShowingAboutSheet);
    });
    connect(m_state, &MainWindowState::isShowingAddJournalSheetChanged, this, [this](bool show) {
        presentSheet(
            m_addJournalSheet, show,
            [this] {
                auto* sheet = new AddJournalSheet(m_state, this);
                // Created: the new journal's list has the keyboard when the sheet has gone.
                connect(sheet, &QDialog::accepted, m_keyboard, &KeyboardRouter::giveHome);
                return sheet;
            },
            &MainWindowState::setIsShowingAddJournalSheet);
    });
    connect(m_state, &MainWindowState::isShowingEditJournalSheetChanged, this, [this](bool show) {
        presentSheet(
            m_editJournalSheet, show,
            [this] { return new EditJournalSheet(m_state->journalToEdit(), m_state, this); },
            &MainWindowState::setIsShowingEditJournalSheet);
    });
    connect(m_state, &MainWindowState::isShowingImportSheetChanged, this, [this](bool show) {
        presentSheet(
            m_importSheet, show,
            [this] {
                auto* sheet = new QDialog(this);
                sheet->setObjectName(QStringLiteral("DayOneImportSheetHost"));
                sheet->setWindowTitle(QStringLiteral("Import Day One Journal"));
                auto* layout = new QVBoxLayout(sheet);
                layout->setContentsMargins(0, 0, 0, 0);
                QPointer<MainWindowState> state(m_state);
                auto* content = new DayOneImportSheet(
                    modelContext(), m_state->journals(),
                    [state] { return state ? state->selectedJournal() : nullptr; },
                    [state](std::shared_ptr<Journal> journal) {
                        if (state)
                            state->setSelectedJournal(std::move(journal));
                    },
                    sheet);
                connect(content, &DayOneImportSheet::dismissRequested, sheet, &QDialog::reject);
                // Its list of journals follows the store: one made by an import that stays open
                // (incomplete), one added, renamed or deleted meanwhile.
                const auto followJournals = [content, state] {
                    if (state)
                        content->setJournals(state->journals());
                };
                connect(m_state, &MainWindowState::journalsChanged, content, followJournals);
                connect(m_state, &MainWindowState::journalEdited, content, followJournals);
                layout->addWidget(content);
                return sheet;
            },
            &MainWindowState::setIsShowingImportSheet);
    });
    connect(m_state, &MainWindowState::isShowingHelpSheetChanged, this, [this](bool show) {
        presentSheet(
            m_helpSheet, show, [this] { return new AppHelpSheet(this); },
            &MainWindowState::setIsShowingHelpSheet);
    });
    connect(m_state, &MainWindowState::isShowingSyncPopoverChanged, this, &ContentView::updateSyncPopover);
    connect(m_state, &MainWindowState::isShowingExportFolderPickerChanged, this, [this](bool show) {
        if (show)
            presentExportPanel();
    });
    connect(m_state, &MainWindowState::isShowingRestoreFolderPickerChanged, this,
            &ContentView::updateRestorePicker);
    connect(&AppEvents::instance(), &AppEvents::showAboutSheet, this,
            [this] { m_state->setIsShowingAboutSheet(true); });
    connect(&AppEvents::instance(), &AppEvents::writingKeptAsCopies, this,
            &ContentView::tellWritingKeptAsCopies);

    // The menu bar exists from the start (the application fills it later), so the lock hides it
    // with the rest of the window even at launch.
    menuBar();
    // Last, so the lock cover lies above every other overlay.
    m_lockShield = new LockShield(AppLockManager::shared(), this);
    connect(m_lockShield, &LockShield::shieldingChanged, this, &ContentView::updateInteraction);
    // Unlocked with no place to give the keyboard back to (locked at the start): the list.
    connect(m_lockShield, &LockShield::keyboardReturned, m_keyboard, [this](bool placed) {
        if (!placed)
            m_keyboard->giveHome();
    });
    updateInteraction();

    setMinimumSize(1100, 640);
    resize(1440, 900);
}

ContentView::~ContentView() {
    // The covers' keepers and the keyboard's router filter every event while they last: they go
    // before the window does.
    delete m_keyboard;
    m_keyboard = nullptr;
    delete m_lockShield;
    delete m_fortunixCover;
    // A window deleted without being closed still lets its views write what they hold.
    ViewLifecycle::announceDisappearance(this);
}

ModelContext& ContentView::modelContext() const {
    return m_container->mainContext();
}

void ContentView::setBackupService(std::shared_ptr<JournalBackupService> service) {
    m_backup = std::move(service);
}

QDialog* ContentView::presentedSheet() const {
    for (const QPointer<QDialog>& sheet :
         {m_aboutSheet, m_addJournalSheet, m_editJournalSheet, m_importSheet, m_helpSheet}) {
        if (sheet && sheet->isVisible())
            return sheet;
    }
    return nullptr;
}

void ContentView::buildToolbar() {
    m_toolbar = new QToolBar(QStringLiteral("Toolbar"), this);
    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, m_toolbar);

    m_syncButton = toolbarButton(QStringLiteral("network"), QStringLiteral("Local Sync Server"), m_toolbar);
    m_syncButton->setObjectName(QStringLiteral("syncButton"));
    connect(m_syncButton, &QToolButton::clicked, this,
            [this] { m_state->setIsShowingSyncPopover(!m_state->isShowingSyncPopover()); });
    connect(&LocalSyncServer::shared(), &LocalSyncServer::isRunningChanged, this,
            &ContentView::updateSyncButton);
    updateSyncButton();
    m_toolbar->addWidget(m_syncButton);

    m_aboutButton =
        toolbarButton(QStringLiteral("info.circle"), QStringLiteral("About Quillnest"), m_toolbar);
    m_aboutButton->setObjectName(QStringLiteral("aboutButton"));
    connect(m_aboutButton, &QToolButton::clicked, this, [this] { m_state->setIsShowingAboutSheet(true); });
    m_toolbar->addWidget(m_aboutButton);

    m_helpButton = toolbarButton(QStringLiteral("questionmark.circle"),
                                 QStringLiteral("Quillnest Help & Guide"), m_toolbar);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    connect(m_helpButton, &QToolButton::clicked, this, [this] { m_state->setIsShowingHelpSheet(true); });
    m_toolbar->addWidget(m_helpButton);
}

void ContentView::updateSyncButton() {
    const bool running = LocalSyncServer::shared().isRunning();
    m_syncButton->setIcon(
        running ? SymbolIcon::icon(QStringLiteral("network.badge.shield.half.filled"), QColor(52, 199, 89))
                : SymbolIcon::icon(QStringLiteral("network")));
    m_syncButton->setProperty("qnSymbol", running ? QStringLiteral("network.badge.shield.half.filled")
                                                  : QStringLiteral("network"));
}

void ContentView::updateMiddleColumn() {
    const auto journal = m_state->selectedJournal();
    const MiddleColumnRoute route = middleColumnRoute(*m_navState, journal != nullptr);
    if (m_middleRouteShown == route) {
        // The same audit list stays when only its filter changes; the same entry list stays when
        // another journal is selected.
        if (route == MiddleColumnRoute::audit)
            static_cast<AuditEntriesContainer*>(m_middleView.data())
                ->setFilterType(*m_navState->auditFilter());
        else if (route == MiddleColumnRoute::journalEntries)
            static_cast<JournalEntriesContainer*>(m_middleView.data())->setJournal(journal);
        return;
    }
    m_middleRoute = route;
    m_middleRouteShown = route;

    QWidget* next = nullptr;
    ModelContext& context = modelContext();
    switch (route) {
    case MiddleColumnRoute::thisDayInHistory:
        next = new ThisDayInHistoryContainer(m_navState, context, m_middleHost);
        break;
    case MiddleColumnRoute::moodReviewCollapsed:
        next = new QWidget(m_middleHost);
        next->setObjectName(QStringLiteral("collapsedMiddleColumn"));
        ColumnWidth{0, 0, 0}.applyTo(next);
        break;
    case MiddleColumnRoute::trash:
        next = new TrashEntriesContainer(m_navState, context, m_middleHost);
        break;
    case MiddleColumnRoute::audit:
        next = new AuditEntriesContainer(*m_navState->auditFilter(), m_state, m_navState, m_middleHost);
        break;
    case MiddleColumnRoute::journalEntries:
        next = new JournalEntriesContainer(journal, m_state, m_navState, m_middleHost);
        break;
    case MiddleColumnRoute::noJournalSelected:
        next = new EmptyStateView(
            QStringLiteral("No Journal Selected"), QStringLiteral("book.closed"),
            QStringLiteral("Select a journal from the left sidebar to view its entries."), m_middleHost);
        ColumnWidth{320, 380, 650}.applyTo(next);
        break;
    }
    // One repaint for the swap: no frame shows an empty column.
    m_splitter->setUpdatesEnabled(false);
    if (m_middleView) {
        m_middleHost->layout()->replaceWidget(m_middleView, next);
        // Never deleted here: this may run inside a handler of the view being replaced.
        ViewLifecycle::retire(m_middleView);
    } else {
        m_middleHost->layout()->addWidget(next);
    }
    m_middleView = next;
    placeColumns();
    m_splitter->setUpdatesEnabled(true);
}

void ContentView::placeColumns() {
    const bool collapsed = m_middleRoute == MiddleColumnRoute::moodReviewCollapsed;
    m_middleHost->setVisible(!collapsed);
    if (collapsed)
        return;
    m_middleHost->setMinimumWidth(m_middleView->minimumWidth());
    m_middleHost->setMaximumWidth(m_middleView->maximumWidth());
    QList<int> sizes = m_splitter->sizes();
    if (sizes.size() != 3)
        return;
    // The handles take their pixels too: sizes that add up to more are shrunk all round, and a
    // column would come out narrower than asked.
    const int total =
        qMax(m_splitter->width(), width()) - m_splitter->handleWidth() * (m_splitter->count() - 1);
    const int sidebar = m_sidebarWidth
                            ? qBound(m_sidebar->minimumWidth(), *m_sidebarWidth, m_sidebar->maximumWidth())
                            : (sizes[0] > 0 ? sizes[0] : ColumnWidth::idealOf(m_sidebar, 260));
    const int middle =
        qBound(m_middleView->minimumWidth(), m_middleWidth.value_or(ColumnWidth::idealOf(m_middleView, 380)),
               m_middleView->maximumWidth());
    m_splitter->setSizes({sidebar, middle, qMax(0, total - sidebar - middle)});
}

void ContentView::presentSheet(QPointer<QDialog>& slot, bool show, const std::function<QDialog*()>& make,
                               void (MainWindowState::*clearFlag)(bool)) {
    if (!show) {
        if (slot)
            slot->reject();
        return;
    }
    if (slot)
        return; // already up: a second request leaves it as it is
    QDialog* sheet = make();
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The closed sheet is gone for the window at once (it is deleted later), so the next
    // request opens a fresh one.
    connect(sheet, &QDialog::finished, this, [this, clearFlag, slotAddress = &slot] {
        *slotAddress = nullptr;
        (m_state->*clearFlag)(false);
    });
    slot = sheet;
    NoticeGate::open(sheet);
}

void ContentView::updateSyncPopover(bool show) {
    if (!show) {
        if (m_syncPopover)
            m_syncPopover->close();
        return;
    }
    if (m_syncPopover)
        return;
    auto* content = new SyncServerStatusView(LocalSyncServer::shared(), modelContext());
    m_syncPopover = new Popover(content, Qt::BottomEdge, this);
    m_syncPopover->setObjectName(QStringLiteral("syncPopover"));
    m_syncPopover->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_syncPopover, &Popover::closed, this, [this] { m_state->setIsShowingSyncPopover(false); });
    m_syncPopover->popUp(m_syncButton);
}

void ContentView::presentExportPanel() {
    // Back to false whatever happens, so the next request opens the panel again.
    m_state->setIsShowingExportFolderPicker(false);
    const auto journal = m_state->journalToExport();
    if (!journal || journal->isDeleted() || m_exportPanel || m_state->isExporting() || m_state->isRestoring())
        return;
    raise();
    activateWindow();
    m_exportPanel =
        new QFileDialog(this, QStringLiteral("Select Folder to Export '%1'").arg(journal->name()));
    m_exportPanel->setObjectName(QStringLiteral("exportPanel"));
    m_exportPanel->setAttribute(Qt::WA_DeleteOnClose);
    m_exportPanel->setFileMode(QFileDialog::Directory);
    m_exportPanel->setOption(QFileDialog::ShowDirsOnly);
    m_exportPanel->setOption(QFileDialog::DontUseNativeDialog, !useNativeDialogs());
    m_exportPanel->setLabelText(QFileDialog::Accept, QStringLiteral("Export Here"));
    m_exportPanel->setWindowModality(Qt::ApplicationModal);
    QPointer<QFileDialog> panel = m_exportPanel;
    connect(m_exportPanel, &QFileDialog::finished, this, [this, panel, journal](int result) {
        const QStringList chosen = panel ? panel->selectedFiles() : QStringList();
        if (result != QDialog::Accepted || chosen.isEmpty() || journal->isDeleted())
            return;
        m_state->setExportProgress(0);
        m_state->setExportTotal(int(journal->entryCount())); // counted, not loaded
        m_state->setIsExporting(true);
        runExport(journal, chosen.first());
    });
    NoticeGate::show(m_exportPanel);
}

QCoro::Task<> ContentView::runExport(std::shared_ptr<Journal> journal, QString folder) {
    QPointer<ContentView> self(this);
    // Arguments and tasks are named locals: g++ 12 mishandles temporaries inside a co_await
    // expression (some are destroyed twice).
    BackupJobs::Progress progress = [self](int done, int) {
        if (self)
            self->m_state->setExportProgress(done);
    };
    QCoro::Task<JournalBackupService::ExportReport> exporting = BackupJobs::exportJournal(
        m_backup, modelContext(), journal, folder, progress, QPointer<QObject>(this));
    const JournalBackupService::ExportReport report = co_await exporting;
    const std::optional<QString>& failed = report.failure;
    const QString failure =
        failed ? (failed->isEmpty() ? QStringLiteral("Unknown error") : *failed) : QString();
    if (failed)
        printConsoleLine(QStringLiteral("Export failed: ") + failure);
    else if (!report.unwrittenFiles.isEmpty())
        printConsoleLine(QStringLiteral("Export incomplete: ") +
                         report.unwrittenFiles.join(QStringLiteral("; ")));
    // The finished card stays a moment, after a failure too.
    DelayTimer pause;
    pause.setSingleShot(true);
    pause.start(ExportProgressCard::finishedShownMs);
    co_await qCoro(&pause, &DelayTimer::timeout);
    if (!self)
        co_return;
    m_state->setIsExporting(false);
    if (failed) {
        showFailure(QStringLiteral("The journal could not be exported."), failure);
        co_return;
    }
    // As the backup sheet says it: a count and the first files in the box, every file in its
    // details, so the box fits the screen however many files are missing.
    const auto shown = BackupSelectionSheet::report({{journal->name(), std::nullopt, report.unwrittenFiles,
                                                      report.keptEarlierFiles, report.earlierLinkTarget}},
                                                    false);
    if (!shown)
        co_return;
    auto* box = PlainTextMessage::make(shown->warning ? QMessageBox::Warning : QMessageBox::Information,
                                       QStringLiteral("Quillnest"), shown->headline, shown->summary,
                                       QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("failureMessage"));
    box->setDetailedText(shown->details);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The export may end while the journals are locked: the box waits for the unlock.
    NoticeGate::openKept(box);
}

void ContentView::updateRestorePicker(bool show) {
    if (!show) {
        if (m_restorePicker)
            m_restorePicker->reject();
        return;
    }
    if (m_restorePicker)
        return;
    m_restorePicker = new QFileDialog(this, QStringLiteral("Choose a Quillnest Backup Folder"));
    m_restorePicker->setObjectName(QStringLiteral("restorePicker"));
    m_restorePicker->setAttribute(Qt::WA_DeleteOnClose);
    m_restorePicker->setFileMode(QFileDialog::Directory);
    m_restorePicker->setOption(QFileDialog::ShowDirsOnly);
    m_restorePicker->setOption(QFileDialog::DontUseNativeDialog, !useNativeDialogs());
    m_restorePicker->setLabelText(QFileDialog::Accept, QStringLiteral("Restore"));
    QPointer<QFileDialog> picker = m_restorePicker;
    connect(m_restorePicker, &QFileDialog::finished, this, [this, picker](int result) {
        const QStringList chosen =
            result == QDialog::Accepted && picker ? picker->selectedFiles().mid(0, 1) : QStringList();
        m_state->setIsShowingRestoreFolderPicker(false);
        if (chosen.isEmpty())
            return;
        // After the picker has gone from the screen.
        QTimer::singleShot(0, this, [this, chosen] { restoreFromFolder(chosen); });
    });
    NoticeGate::open(m_restorePicker);
}

void ContentView::restoreFromFolder(const QStringList& folders) {
    if (folders.isEmpty() || m_state->isRestoring())
        return;
    m_state->setRestoreProgress(0, 0);
    m_state->setIsRestoring(true);
    runRestore(folders.first());
}

// The restore runs with the progress card up, its long work on workers and the rest in short
// stretches of the main thread (JournalBackupService), so a large backup never freezes the window.
QCoro::Task<> ContentView::runRestore(QString folder) {
    QPointer<ContentView> self(this);
    BackupJobs::Progress progress = [self](int done, int total) {
        if (self)
            self->m_state->setRestoreProgress(done, total);
    };
    QCoro::Task<JournalBackupService::RestoreReport> restoring =
        BackupJobs::restoreFolder(m_backup, m_container, folder, progress);
    const JournalBackupService::RestoreReport report = co_await restoring;
    if (!self)
        co_return;
    m_state->setIsRestoring(false);
    if (const std::optional<QString>& failed = report.failure) {
        const QString description = failed->isEmpty() ? QStringLiteral("Unknown error") : *failed;
        printConsoleLine(QStringLiteral("Restore failed: ") +
                         (report.failureDetail.isEmpty() ? description : report.failureDetail));
        showFailure(QStringLiteral("The backup could not be restored."), description);
        co_return;
    }
    // The restore saved through a context of its own: the lists read the store again.
    m_state->reloadJournalsAndTags();
    if (!report.unrestoredMedia.isEmpty()) {
        // The console names every file; the box the first few (all of them in its details).
        printConsoleLine(
            JournalRestore::incompleteText(report.restored, report.journalName, report.unrestoredMedia));
        auto* box = PlainTextMessage::make(
            QMessageBox::Warning, QStringLiteral("Quillnest"),
            QStringLiteral("The backup was restored incomplete."),
            JournalRestore::incompleteText(report.restored, report.journalName, report.unrestoredMedia, 8),
            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("failureMessage"));
        box->setDetailedText(report.unrestoredMedia.join(QLatin1Char('\n')));
        box->setAttribute(Qt::WA_DeleteOnClose);
        NoticeGate::openKept(box);
    }
}

void ContentView::showFailure(const QString& title, const QString& description) {
    showNotice(QMessageBox::Warning, QStringLiteral("failureMessage"), title, description);
}

void ContentView::showNotice(QMessageBox::Icon icon, const QString& objectName, const QString& title,
                             const QString& description) {
    // The description may hold names and paths: shown as they are.
    auto* box =
        PlainTextMessage::make(icon, QStringLiteral("Quillnest"), title, description, QMessageBox::Ok, this);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // What a job did is said until the user has read it, at the next start if need be.
    NoticeGate::openKept(box);
}

void ContentView::showNoticeLater(QMessageBox::Icon icon, const QString& objectName, const QString& title,
                                  const QString& description) {
    // Kept at once (the job it tells of is done), shown over the window once it is on screen (the
    // launch maintenance runs just before it is).
    KeptNotices::Notice notice;
    notice.objectName = objectName;
    notice.icon = int(icon);
    notice.title = QStringLiteral("Quillnest");
    notice.text = title;
    notice.informativeText = description;
    notice.id = KeptNotices::keep(notice);
    QTimer::singleShot(0, this, [this, notice] { NoticeGate::reopenKept(notice, this); });
}

void ContentView::tellWritingKeptAsCopies(const std::vector<std::shared_ptr<JournalEntry>>& copies) {
    QStringList places;
    for (const auto& copy : copies) {
        if (!copy || copy->isDeleted())
            continue;
        const auto journal = copy->journal();
        places << (journal ? QStringLiteral("“%1” in “%2”").arg(copy->title(), journal->name())
                           : QStringLiteral("“%1”").arg(copy->title()));
    }
    if (places.isEmpty())
        return;
    showNotice(QMessageBox::Information, QStringLiteral("writingKeptNotice"),
               QStringLiteral("The phone had not received your latest writing."),
               QStringLiteral("It sent its own version of what you had written in. Your writing stays "
                              "as you have it, and the phone's version is kept beside it in %1.")
                   .arg(places.join(QStringLiteral(", "))));
}

void ContentView::tellResumedRepair(const ResumedRepair& repair) {
    // "the media link repair" opens a sentence as "The media link repair".
    QString job = repair.job;
    if (!job.isEmpty())
        job[0] = job[0].toUpper();
    if (repair.failure) {
        showNotice(QMessageBox::Warning, QStringLiteral("resumedRepairNotice"),
                   QStringLiteral("%1 could not be finished.").arg(job),
                   QStringLiteral("Quillnest ended before %1 was done, and going on with it at this "
                                  "start failed: %2\nRun it again to finish it.")
                       .arg(repair.job, *repair.failure));
        return;
    }
    showNotice(
        QMessageBox::Information, QStringLiteral("resumedRepairNotice"),
        QStringLiteral("%1 was finished.").arg(job),
        QStringLiteral("Quillnest ended before %1 was done. It went on where it stopped and has "
                       "now finished: %2 changed at this start.")
            .arg(repair.job, countText(repair.entries, QStringLiteral("entry"), QStringLiteral("entries"))));
}

void ContentView::updateExportCard() {
    const bool restoring = m_state->isRestoring();
    m_exportCard->setTitle(restoring ? QStringLiteral("Restoring Journal...")
                                     : QStringLiteral("Exporting Journal..."));
    if (restoring)
        m_exportCard->setProgress(m_state->restoreProgress(), m_state->restoreTotal());
    else
        m_exportCard->setProgress(m_state->exportProgress(), m_state->exportTotal());
    const bool exporting = m_state->isExporting() || restoring;
    if (exporting == m_exportCard->isVisible())
        return;
    if (exporting) {
        // Before the columns are disabled, which moves the focus out of them.
        m_keyboardBeforeCard = KeyboardPlace::inWindow(this);
    }
    updateInteraction();
    m_exportCard->setGeometry(rect());
    m_exportCard->setVisible(exporting);
    if (exporting) {
        m_exportCard->raise();
        if (m_fortunix)
            m_fortunix->raise();
        m_exportCard->setFocus();
        return;
    }
    // The keyboard goes back where it was. Hidden, the card would hand it to the next widget in
    // the tab chain (the entry list's search field, whose filter every keystroke then changed).
    // Not while locked: the cover holds the keyboard, and the lock gives it back at the unlock.
    const KeyboardPlace back = std::exchange(m_keyboardBeforeCard, KeyboardPlace());
    if (m_lockShield && m_lockShield->isShielding())
        return;
    if (!back.giveBack())
        m_keyboard->giveHome();
}

// The one place that decides what of the window can be reached. While locked: nothing but the
// lock cover (its keeper also drops every input and shortcut aimed elsewhere, so views and
// shortcuts added later are covered too), and the columns, toolbar and menu bar are hidden, not
// merely covered, so none of their text is on show to anything. Hidden rather than disabled:
// views built while locked (at launch) take the colours of an enabled window, and everything
// comes back as it was left. While exporting or restoring: nothing but the card, so the journal
// being written cannot be changed or deleted under the export.
void ContentView::updateInteraction() {
    const bool locked = m_lockShield && m_lockShield->isShielding();
    const bool reachable = !m_state->isExporting() && !m_state->isRestoring();
    centralWidget()->setEnabled(reachable);
    centralWidget()->setVisible(!locked);
    for (QToolBar* toolbar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        toolbar->setEnabled(reachable);
        toolbar->setVisible(!locked);
    }
    if (QWidget* menu = menuWidget())
        menu->setVisible(!locked);
}

void ContentView::updateFortunixOverlay() {
    const bool show = m_navState->isShowingFortunix();
    if (!show) {
        if (!m_fortunix)
            return;
        // The picker comes and goes at once (it runs its own entrance and exit). It goes later
        // than now: its own callback may be what closed it.
        delete m_fortunixCover;
        ViewLifecycle::retire(m_fortunix);
        if (!std::exchange(m_keyboardBeforeFortunix, KeyboardPlace()).giveBack())
            m_keyboard->giveHome();
        return;
    }
    if (m_fortunix)
        return;
    m_keyboardBeforeFortunix = KeyboardPlace::inWindow(this);
    QPointer<ContentView> self(this);
    m_fortunix = new FortunixView(
        [self] {
            if (self)
                self->m_navState->setIsShowingFortunix(false);
        },
        [self](const QString& topic) { return !self || self->createFortunixTopicEntry(topic); }, this);
    // While the picker is up it alone takes input, as the lock's cover does: nothing under it
    // can be tabbed to, clicked or reached by a shortcut.
    m_fortunixCover = new InputCover(this, m_fortunix, InputCover::Reach::window);
}

void ContentView::closeEvent(QCloseEvent* event) {
    // Every view may write what it holds (the editor its pending edits) while it is still whole.
    ViewLifecycle::announceDisappearance(this);
    savePlacement();
    QMainWindow::closeEvent(event);
}

namespace {

constexpr auto geometryKey = "mainWindowGeometry";
constexpr auto maximizedKey = "mainWindowMaximized";
constexpr auto sidebarWidthKey = "mainWindowSidebarWidth";
constexpr auto middleWidthKey = "mainWindowMiddleColumnWidth";

std::optional<int> storedWidth(const QSettings& settings, const char* key) {
    bool ok = false;
    const int width = settings.value(QLatin1String(key)).toInt(&ok);
    return ok && width > 0 ? std::optional<int>(width) : std::nullopt;
}

} // namespace

void ContentView::restorePlacement() {
    const auto settings = AppPaths::openSettings();
    const QRect saved = settings->value(QLatin1String(geometryKey)).toRect();
    if (saved.isValid()) {
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens << screen->availableGeometry();
        // The primary screen first: a window off every screen comes back there.
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            screens.prepend(primary->availableGeometry());
        setGeometry(WindowPlacement::keepOnScreen(saved, screens));
    }
    if (settings->value(QLatin1String(maximizedKey)).toBool())
        setWindowState(QWidget::windowState() | Qt::WindowMaximized);
    m_sidebarWidth = storedWidth(*settings, sidebarWidthKey);
    m_middleWidth = storedWidth(*settings, middleWidthKey);
    placeColumns();
}

void ContentView::savePlacement() const {
    const auto settings = AppPaths::openSettings();
    settings->setValue(QLatin1String(geometryKey), normalGeometry());
    settings->setValue(QLatin1String(maximizedKey), isMaximized());
    if (m_sidebarWidth)
        settings->setValue(QLatin1String(sidebarWidthKey), *m_sidebarWidth);
    if (m_middleWidth)
        settings->setValue(QLatin1String(middleWidthKey), *m_middleWidth);
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    m_exportCard->setGeometry(rect());
    if (m_fortunix)
        m_fortunix->setGeometry(rect());
}

void ContentView::setVisible(bool visible) {
    // The launch maintenance runs as the window comes on screen, just before its columns do, so
    // the sidebar's first count already reads the store without the purged trash (the media
    // repairs go on in the background).
    if (visible && !m_didRunLaunchMaintenance) {
        m_didRunLaunchMaintenance = true;
        runLaunchMaintenance();
    }
    QMainWindow::setVisible(visible);
}

void ContentView::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_didPlaceColumns)
        return;
    m_didPlaceColumns = true;
    placeColumns();
}

void ContentView::runLaunchMaintenance() {
    ensureDefaultJournal();
    purgeOldTrash();
    if (m_runMediaRepairs)
        m_runMediaRepairs(modelContext());
}

void ContentView::ensureDefaultJournal() {
    if (m_state->journals().empty()) {
        const auto journal = LaunchMaintenance::makeFirstJournal(modelContext());
        m_state->reloadJournalsAndTags();
        m_state->setSelectedJournal(journal);
        return;
    }
    if (const auto journal = defaultJournal())
        m_state->setSelectedJournal(journal);
}

std::shared_ptr<Journal> ContentView::defaultJournal() const {
    if (m_state->journals().empty() || m_state->selectedJournal())
        return nullptr;
    if (m_navState->isTrashSelected() || m_navState->isThisDayInHistorySelected() ||
        m_navState->isMoodDotReviewSelected())
        return nullptr;
    return m_state->journals().front();
}

void ContentView::purgeOldTrash() {
    // Said behind the lock, if locked.
    if (const auto notice = LaunchMaintenance::finishCutShortEmptying(modelContext(), Clock::now()))
        showNoticeLater(notice->warning ? QMessageBox::Warning : QMessageBox::Information,
                        QStringLiteral("finishedEmptyingNotice"), notice->title, notice->description);
}

void ContentView::clearSpecialSelection(const std::shared_ptr<Journal>& newJournal) {
    if (newJournal) {
        m_navState->setIsTrashSelected(false);
        m_navState->setIsThisDayInHistorySelected(false);
        m_navState->setIsMoodDotReviewSelected(false);
        m_navState->setAuditFilter(std::nullopt);
    }
    m_navState->setSelectedEntryID(std::nullopt);
}

bool ContentView::createFortunixTopicEntry(QString topic) {
    std::shared_ptr<Journal> target = m_state->selectedJournal();
    if (!target && !m_state->journals().empty())
        target = m_state->journals().front();
    if (!target) {
        m_navState->setIsShowingFortunix(false);
        return true;
    }
    auto entry = JournalEntry::make(
        QString(), QStringLiteral("### 🔮 Fortunix's Topic\n> *") + topic + QStringLiteral("*\n\n"),
        Clock::now(), std::nullopt, target);
    entry->setPreviewSnippet(QStringLiteral("🔮 ") + topic);
    // Stored before the picker goes: when the store refuses it the entry is taken back (no later
    // save stores an entry the user was never shown) and the picker stays up with its topic.
    const EntryChanges::Outcome outcome = EntryChanges::insert(modelContext(), entry);
    if (outcome.error)
        SaveFailureAlert::show(m_fortunix ? m_fortunix.data() : this,
                               QStringLiteral("The entry about this topic could not be saved"),
                               outcome.error->reasonForUser());
    if (!outcome.isStored())
        return false;
    m_navState->setIsShowingFortunix(false);
    m_state->setSelectedJournal(target);
    m_navState->setIsTrashSelected(false);
    m_navState->setIsThisDayInHistorySelected(false);
    m_navState->setIsMoodDotReviewSelected(false);
    m_navState->setSelectedEntryID(entry->id());
    m_navState->requestWriting(entry->id(), CaretPlacement::atEnd);
    return true;
}
