/*
 * Shows the trash as a column with a header button and a stack of three pages: the empty state,
 * the list, and the progress of an emptying. Signals from the store, from AppEvents and from the
 * shared TrashEmptying lead to reload(), which refills the model and lets showBody() choose the
 * page. Restoring and deleting leave the model alone; the rows change when one of those signals
 * arrives. The selected entry lives in NavigationState, and showSelection() mirrors it into the
 * list.
 */
#include "window/TrashEntriesContainer.h"

#include "editor/TrashRestore.h"
#include "navigation/NavigationState.h"
#include "platform/ConsoleLine.h"
#include "platform/CountText.h"
#include "platform/EmptyStateView.h"
#include "platform/NoticeGate.h"
#include "store/AppEvents.h"
#include "store/EntryChanges.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/TrashEmptying.h"
#include "ui/ColumnWidth.h"
#include "ui/ListViewSupport.h"
#include "ui/SaveFailureAlert.h"
#include "ui/SelectionListView.h"
#include "window/TrashEntriesModel.h"
#include "window/TrashRowDelegate.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

// The pages are in the stack and the signals are connected before the closing reload(), which
// reads the trash for the first time and picks the page to start with. That also covers a view
// created while an emptying is already running: it opens on the progress page.
TrashEntriesContainer::TrashEntriesContainer(NavigationState* navState, ModelContext& modelContext,
                                             QWidget* parent)
    : QWidget(parent), m_navState(navState), m_modelContext(modelContext),
      m_model(new TrashEntriesModel(this)), m_list(new SelectionListView(this)),
      m_emptyTrashButton(new QPushButton(tr("Empty Trash"), this)),
      m_emptyState(new EmptyStateView(
          tr("Trash is Empty"), QStringLiteral("trash"),
          tr("Deleted entries stay in Trash for 7 days before being permanently removed."), this)),
      m_body(new QStackedWidget(this)), m_progress(new QWidget(this)),
      m_progressBar(new QProgressBar(m_progress)), m_progressText(new QLabel(m_progress)),
      m_emptying(&TrashEmptying::of(modelContext)) {
    setObjectName(QStringLiteral("TrashEntriesContainer"));
    ColumnWidth{360, 400, 650}.applyTo(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    auto* title = new QLabel(tr("Trash"), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(ListViewSupport::title2Font(title->font()));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    m_emptyTrashButton->setFont(ListViewSupport::captionFont(m_emptyTrashButton->font()));
    QPalette destructive = m_emptyTrashButton->palette();
    destructive.setColor(QPalette::ButtonText, QColor(0xFF, 0x3B, 0x30));
    m_emptyTrashButton->setPalette(destructive);
    connect(m_emptyTrashButton, &QPushButton::clicked, this, &TrashEntriesContainer::emptyTrash);
    headerRow->addWidget(m_emptyTrashButton);
    layout->addWidget(header);
    layout->addWidget(ListViewSupport::divider(this));

    m_list->setModel(m_model);
    m_list->setItemDelegate(new TrashRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(false);
    // This policy turns a right-click into customContextMenuRequested, which showMenu() answers.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click on a row's Restore button (or a right-click for the row's menu) leaves the keyboard
    // where the user was writing: the restored entry stays open, and keys sent to this list would
    // type-select another trashed entry. A left click on the row itself still focuses the list
    // (eventFilter), so the arrow keys then walk it.
    m_list->setFocusPolicy(Qt::TabFocus);
    // An item view gets its mouse events through its viewport, so a filter on the list itself
    // would miss the clicks.
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QWidget::customContextMenuRequested, this, &TrashEntriesContainer::showMenu);
    ListViewSupport::writeUserSelection(m_list, TrashEntriesModel::EntryIdRole, m_navState);
    m_progress->setObjectName(QStringLiteral("emptyingProgress"));
    auto* progressLayout = new QVBoxLayout(m_progress);
    progressLayout->setContentsMargins(32, 0, 32, 0);
    auto* progressTitle = new QLabel(tr("Emptying the Trash…"), m_progress);
    progressTitle->setTextFormat(Qt::PlainText);
    progressTitle->setAlignment(Qt::AlignCenter);
    progressTitle->setFont(ListViewSupport::headlineFont(progressTitle->font()));
    m_progressBar->setTextVisible(false);
    m_progressBar->setMaximumWidth(240);
    m_progressText->setTextFormat(Qt::PlainText);
    m_progressText->setAlignment(Qt::AlignCenter);
    m_progressText->setForegroundRole(QPalette::PlaceholderText);
    progressLayout->addStretch(1);
    progressLayout->addWidget(progressTitle);
    progressLayout->addWidget(m_progressBar, 0, Qt::AlignCenter);
    progressLayout->addWidget(m_progressText);
    progressLayout->addStretch(1);
    m_body->addWidget(m_emptyState);
    m_body->addWidget(m_list);
    m_body->addWidget(m_progress);
    layout->addWidget(m_body, 1);

    connect(m_navState, &NavigationState::selectedEntryIDChanged, this,
            &TrashEntriesContainer::showSelection);
    // The list follows the store as the main context changes it.
    connect(&m_modelContext, &ModelContext::didSave, this, &TrashEntriesContainer::reload);
    connect(&m_modelContext, &ModelContext::didRollback, this, &TrashEntriesContainer::reload);
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this, &TrashEntriesContainer::reload);
    // Every trash view follows the one emptying: none reads the trash while it removes, and each
    // reads it once when it has ended (or given up).
    connect(m_emptying, &TrashEmptying::phaseChanged, this, &TrashEntriesContainer::reload);
    connect(m_emptying, &TrashEmptying::progressed, this, &TrashEntriesContainer::showEmptyingProgress);
    reload();
}

TrashEntriesContainer::~TrashEntriesContainer() = default;

// Follows what the model holds, so the result is empty once reload() has cleared the rows for a
// running emptying.
const std::vector<std::shared_ptr<JournalEntry>>& TrashEntriesContainer::trashedEntries() const {
    return m_model->entries();
}

// Every call reads the whole trash again, so signals that arrive together need no merging and
// their order does not matter. While an emptying runs the store is left alone, and the rows are
// cleared once, not at each further signal.
void TrashEntriesContainer::reload() {
    if (isEmptying()) {
        // What is left of the trash is being removed: nothing to read until that has ended.
        if (m_model->rowCount() != 0)
            m_model->setEntries({});
        showBody();
        return;
    }
    // Counts the attempts to read the store: calls turned away by a running emptying are left out,
    // a read that throws is included.
    ++m_trashReads;
    std::vector<std::shared_ptr<JournalEntry>> entries;
    try {
        // An entry belongs to the trash when its trashedDate is set; no separate flag is
        // consulted.
        entries = m_modelContext.fetch(FetchDescriptor<JournalEntry>(
            Predicate::isNotNull(QStringLiteral("trashedDate")), {{QStringLiteral("trashedDate"), false}}));
    } catch (const std::exception& error) {
        printConsoleLine(QStringLiteral("Trash could not be read: ") + QString::fromUtf8(error.what()));
    }
    m_model->setEntries(std::move(entries));
    showBody();
}

// False while the emptying still waits to start, so the list stays readable until the removal
// begins. Once m_emptying is null it is false as well.
bool TrashEntriesContainer::isEmptying() const {
    return m_emptying && m_emptying->phase() == TrashEmptying::Phase::emptying;
}

// Depends on the rows the model holds now, so reload() calls it after setting them.
void TrashEntriesContainer::showBody() {
    if (isEmptying()) {
        m_emptyTrashButton->setVisible(false);
        showEmptyingProgress();
        m_body->setCurrentWidget(m_progress);
        return;
    }
    const bool empty = m_model->rowCount() == 0;
    // Hidden for an empty trash and also while an emptying is under way without removing yet, so a
    // second one cannot be asked for from here.
    m_emptyTrashButton->setVisible(!empty && !(m_emptying && m_emptying->isUnderWay()));
    // The two pages have different pointer types; the cast gives the conditional a common one.
    m_body->setCurrentWidget(empty ? static_cast<QWidget*>(m_emptyState) : m_list);
    showSelection();
}

void TrashEntriesContainer::showEmptyingProgress() {
    if (!m_emptying)
        return;
    // A range of 0 to 0 would turn the bar into a busy indicator, so the total is at least 1. The
    // value is capped because QProgressBar ignores one outside its range: 45 removed of 40 is set
    // as 40. The text below uses the numbers uncapped.
    const int total = int(std::max<qsizetype>(m_emptying->total(), 1));
    m_progressBar->setRange(0, total);
    m_progressBar->setValue(int(std::min<qsizetype>(m_emptying->removedCount(), total)));
    m_progressText->setText(tr("%1 of %2 removed")
                                .arg(m_emptying->removedCount())
                                .arg(countText(m_emptying->total(), tr("entry"), tr("entries"))));
}

// Passes row -1 when nothing is selected. It runs both when the selection changes and after each
// refill, since the selected entry may then sit in another row.
void TrashEntriesContainer::showSelection() {
    const auto selected = m_navState->selectedEntryID();
    m_list->showSelectedRow(selected ? m_model->rowOf(*selected) : -1);
}

void TrashEntriesContainer::restoreEntry(const std::shared_ptr<JournalEntry>& entry) {
    // A change the store refuses is taken back: the entry stays in the trash, as stored.
    const EntryChanges::Outcome outcome =
        TrashRestore::restore(m_modelContext, entry, m_navState, TrashRestore::From::trashList);
    if (outcome.error)
        SaveFailureAlert::show(this, tr("The entry could not be restored"), outcome.error->reasonForUser());
}

void TrashEntriesContainer::deleteEntryPermanently(const std::shared_ptr<JournalEntry>& entry) {
    // The context menu keeps its entry alive while open, so the entry may have been deleted by the
    // time the action runs.
    if (!entry || entry->isDeleted())
        return;
    // The editor lets go of the entry (writing what it holds) before the entry goes.
    if (m_navState->selectedEntryID() == entry->id())
        m_navState->setSelectedEntryID(std::nullopt);
    const EntryChanges::Outcome outcome = EntryChanges::remove(m_modelContext, entry);
    if (outcome.error)
        SaveFailureAlert::show(this, tr("The entry could not be deleted"), outcome.error->reasonForUser());
}

// The selection is cleared before the emptying starts, so the entry shown is let go of before it
// can be removed. It stays cleared when start() refuses. The entries handed over are those listed
// at this moment.
void TrashEntriesContainer::emptyTrash() {
    m_navState->setSelectedEntryID(std::nullopt);
    // A refusal is said over the window the emptying was asked in, also once this list has gone.
    const auto sayFailure = [where = QPointer<QWidget>(window())](const QString& reason) {
        SaveFailureAlert::show(where, tr("The trash could not be emptied"), reason);
    };
    if (!m_emptying || !m_emptying->start(m_model->entries(), sayFailure))
        return;
    // An emptying that starts at once needs no sheet: the change of phase brings up the progress
    // page.
    if (m_emptying && m_emptying->phase() == TrashEmptying::Phase::waiting)
        showWaitingSheet();
}

// Opens a sheet that blocks this window alone and lasts as long as the emptying waits. It ends in
// one of three ways: the user rejects it, which cancels the emptying; the phase moves on from
// waiting; or the emptying object is destroyed. In each case the sheet deletes itself on closing.
void TrashEntriesContainer::showWaitingSheet() {
    auto* sheet = new QDialog(window());
    sheet->setObjectName(QStringLiteral("emptyTrashWaitSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(tr("Empty Trash"));
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    auto* text =
        new QLabel(tr("Empty Trash will start when %1 has finished.").arg(m_emptying->waitingFor()), sheet);
    text->setObjectName(QStringLiteral("emptyTrashWaitText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* busy = new QProgressBar(sheet);
    // Equal bounds make the bar a busy indicator, as there is no progress to measure while
    // waiting.
    busy->setRange(0, 0);
    layout->addWidget(busy);
    auto* cancelText = new QLabel(tr("Cancel leaves every entry in the Trash."), sheet);
    cancelText->setTextFormat(Qt::PlainText);
    cancelText->setWordWrap(true);
    cancelText->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(cancelText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, sheet);
    layout->addWidget(buttons);
    // Esc, the close button and Cancel all cancel, and then nothing is deleted: the sheet never
    // goes while the emptying still waits to run.
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    // The lambdas below capture this copy instead of `this`: the sheet belongs to the window and
    // may outlive the list.
    TrashEmptying* emptying = m_emptying;
    connect(sheet, &QDialog::rejected, emptying, [emptying] { emptying->cancel(); });
    const auto closeOnceDone = [sheet, emptying] {
        if (emptying->phase() != TrashEmptying::Phase::waiting) {
            // The link from the sheet to cancel() is cut before closing, so an emptying that has
            // just begun cannot be cancelled by its own sheet going away.
            sheet->disconnect(emptying);
            sheet->done(QDialog::Accepted);
        }
    };
    connect(emptying, &TrashEmptying::phaseChanged, sheet, closeOnceDone);
    // Gone with its store (the window closing): nothing waits any more.
    connect(emptying, &QObject::destroyed, sheet, [sheet, emptying] {
        // Closing with Rejected emits rejected(), which would call cancel() on an object that is
        // being destroyed, so that connection has to go first.
        QObject::disconnect(sheet, nullptr, emptying, nullptr);
        sheet->done(QDialog::Rejected);
    });
    NoticeGate::open(sheet);
}

void TrashEntriesContainer::showMenu(const QPoint& position) {
    // A right-click below the last row has no valid index and yields row -1, and without an entry
    // no menu opens.
    const auto entry = m_model->entryAt(m_list->indexAt(position).row());
    if (!entry)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The actions hold the entry, not its row, so they still act on the entry that was clicked if
    // a reload moves the rows while the menu is open. popup() returns at once, and the menu
    // deletes itself when closed.
    menu->addAction(tr("Restore Entry"), this, [this, entry] { restoreEntry(entry); });
    menu->addAction(tr("Delete Permanently"), this, [this, entry] { deleteEntryPermanently(entry); });
    // A scroll area reports the position of a menu request in viewport coordinates, so it is
    // mapped from the viewport.
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

// Watches the mouse on the list's viewport to give each row a working button, though the rows are
// painted and contain no widgets. Over that button, left-button events are consumed; elsewhere
// they go on to the list, which selects as usual.
bool TrashEntriesContainer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
         event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint position = mouse->position().toPoint();
        const QModelIndex index = m_list->indexAt(position);
        // The hit area comes from the delegate, for the row's current rectangle and the list's
        // font. It has to stay the place where the delegate draws the button, or clicks would miss
        // it.
        if (index.isValid() && mouse->button() == Qt::LeftButton &&
            TrashRowDelegate::restoreButtonRect(m_list->visualRect(index), m_list->font())
                .contains(position)) {
            // The row's button: it restores and never selects the row.
            if (event->type() == QEvent::MouseButtonRelease) {
                const auto entry = m_model->entryAt(index.row());
                if (entry)
                    restoreEntry(entry);
            }
            // Press and double-click are swallowed too, although the release does the work: a
            // press that reached the list would select the row.
            return true;
        }
        // The list's focus policy admits the Tab key but not clicks, so a left press has to set
        // the focus by hand.
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            m_list->setFocus(Qt::MouseFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}
