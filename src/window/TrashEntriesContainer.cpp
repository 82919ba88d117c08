#include "window/TrashEntriesContainer.h"

#include "navigation/NavigationState.h"
#include "platform/AppPaths.h"
#include "platform/EmptyStateView.h"
#include "platform/EventLoopYield.h"
#include "platform/NoticeGate.h"
#include "store/AppEvents.h"
#include "store/BulkJobQueue.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/ColumnWidth.h"
#include "ui/ListViewSupport.h"
#include "ui/SaveFailureAlert.h"
#include "ui/SelectionListView.h"
#include "window/TrashEntriesModel.h"
#include "window/TrashRowDelegate.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

TrashEntriesContainer::TrashEntriesContainer(NavigationState* navState, ModelContext& modelContext,
                                             QWidget* parent)
    : QWidget(parent), m_navState(navState), m_modelContext(modelContext),
      m_model(new TrashEntriesModel(this)), m_list(new SelectionListView(this)),
      m_emptyTrashButton(new QPushButton(tr("Empty Trash"), this)),
      m_emptyState(new EmptyStateView(
          tr("Trash is Empty"), QStringLiteral("trash"),
          tr("Deleted entries stay in Trash for 7 days before being permanently removed."), this)),
      m_body(new QStackedWidget(this)) {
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
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click on a row's Restore button (or a right-click for the row's menu) leaves the keyboard
    // where the user was writing: the restored entry stays open, and keys sent to this list would
    // type-select another trashed entry. A left click on the row itself still focuses the list
    // (eventFilter), so the arrow keys then walk it.
    m_list->setFocusPolicy(Qt::TabFocus);
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QWidget::customContextMenuRequested, this, &TrashEntriesContainer::showMenu);
    ListViewSupport::writeUserSelection(m_list, TrashEntriesModel::EntryIdRole, m_navState);
    m_body->addWidget(m_emptyState);
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

    connect(m_navState, &NavigationState::selectedEntryIDChanged, this,
            &TrashEntriesContainer::showSelection);
    // The list follows the store as the main context changes it.
    connect(&m_modelContext, &ModelContext::didSave, this, &TrashEntriesContainer::reload);
    connect(&m_modelContext, &ModelContext::didRollback, this, &TrashEntriesContainer::reload);
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this, &TrashEntriesContainer::reload);
    reload();
}

TrashEntriesContainer::~TrashEntriesContainer() = default;

const std::vector<std::shared_ptr<JournalEntry>>& TrashEntriesContainer::trashedEntries() const {
    return m_model->entries();
}

void TrashEntriesContainer::reload() {
    if (m_isEmptying)
        return;
    std::vector<std::shared_ptr<JournalEntry>> entries;
    try {
        entries = m_modelContext.fetch(FetchDescriptor<JournalEntry>(
            Predicate::isNotNull(QStringLiteral("trashedDate")), {{QStringLiteral("trashedDate"), false}}));
    } catch (const std::exception& error) {
        std::cout << "Trash could not be read: " << error.what() << std::endl;
    }
    m_model->setEntries(std::move(entries));
    showBody();
}

void TrashEntriesContainer::showBody() {
    const bool empty = m_model->rowCount() == 0;
    m_emptyTrashButton->setVisible(!empty);
    m_body->setCurrentWidget(empty ? static_cast<QWidget*>(m_emptyState) : m_list);
    showSelection();
}

void TrashEntriesContainer::showSelection() {
    const auto selected = m_navState->selectedEntryID();
    m_list->showSelectedRow(selected ? m_model->rowOf(*selected) : -1);
}

std::optional<QUuid> TrashEntriesContainer::journalIdOf(const std::shared_ptr<JournalEntry>& entry) {
    const auto journal = entry->journal();
    if (!journal)
        return std::nullopt;
    return journal->id();
}

void TrashEntriesContainer::restoreEntry(const std::shared_ptr<JournalEntry>& entry,
                                         const std::optional<QUuid>& journalID) {
    if (!entry || entry->isDeleted())
        return;
    // A change the store refuses is taken back: the entry stays in the trash, as stored.
    const auto mark = m_modelContext.markPendingChanges();
    entry->setTrashedDate(std::nullopt);
    if (!SaveFailureAlert::saveOrShow(this, m_modelContext, mark, tr("The entry could not be restored")))
        return;
    if (journalID)
        m_navState->removeJournalRows(*journalID);
    AppEvents::postJournalEntryUpdated(entry);
}

void TrashEntriesContainer::deleteEntryPermanently(const std::shared_ptr<JournalEntry>& entry,
                                                   const std::optional<QUuid>& journalID) {
    if (!entry || entry->isDeleted())
        return;
    // The editor lets go of the entry (writing what it holds) before the entry goes.
    if (m_navState->selectedEntryID() == entry->id())
        m_navState->setSelectedEntryID(std::nullopt);
    const auto mark = m_modelContext.markPendingChanges();
    m_modelContext.remove(entry);
    if (!SaveFailureAlert::saveOrShow(this, m_modelContext, mark, tr("The entry could not be deleted")))
        return;
    if (journalID)
        m_navState->removeJournalRows(*journalID);
    AppEvents::postJournalEntryUpdated(entry);
}

void TrashEntriesContainer::emptyTrash() {
    m_navState->setSelectedEntryID(std::nullopt);
    std::vector<std::shared_ptr<JournalEntry>> entries = m_model->entries();
    if (entries.empty())
        return;
    // The list empties at once, as one change, and stays so while the entries go: every save and
    // announcement of the batch would read the trash again.
    m_isEmptying = true;
    m_model->setEntries({});
    showBody();
    removeAll(m_modelContext.container().shared_from_this(), m_navState, std::move(entries), this);
}

QDialog* TrashEntriesContainer::showWaitingSheet(QWidget* parent, const QString& runningJob) {
    auto* sheet = new QDialog(parent->window());
    sheet->setObjectName(QStringLiteral("emptyTrashWaitSheet"));
    sheet->setWindowTitle(tr("Empty Trash"));
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    auto* text = new QLabel(tr("Empty Trash will start when %1 has finished.").arg(runningJob), sheet);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* busy = new QProgressBar(sheet);
    busy->setRange(0, 0);
    layout->addWidget(busy);
    NoticeGate::open(sheet);
    return sheet;
}

QCoro::Task<> TrashEntriesContainer::removeAll(std::shared_ptr<ModelContainer> container,
                                               QPointer<NavigationState> navState,
                                               std::vector<std::shared_ptr<JournalEntry>> entries,
                                               QPointer<TrashEntriesContainer> self) {
    // In stretches that leave the window responsive: removing and saving ten thousand entries
    // takes the main thread a quarter of a second. Each stretch is saved before it is announced,
    // so nothing of it is pending while the event loop runs, and every listener reads the store
    // without the announced entries.
    constexpr qint64 stretchMs = 3; // spent removing; saving the stretch takes three to five times as long
    constexpr size_t leastPerStretch = 100;
    ModelContext& context = container->mainContext();
    // Noted before the first entry goes, cleared once the last stretch is saved: a start after a
    // crash midway finishes what the user asked for (the entries trashed up to then).
    qint64 upTo = 0;
    for (const auto& entry : entries) {
        if (entry->trashedDate())
            upTo = std::max(upTo, entry->trashedDate()->toMSecsSinceEpoch());
    }
    {
        auto settings = AppPaths::openSettings();
        settings->setValue(QLatin1String(unfinishedEmptyingKey), upTo);
        settings->sync();
    }
    // A bulk job: a sync merge or a repair running now finishes first, and none starts before
    // the last stretch is saved. Each entry's state is read as its stretch comes.
    QPointer<QDialog> waiting;
    if (context.bulkJobs().isBusy() && self)
        waiting = showWaitingSheet(self, context.bulkJobs().runningJob());
    BulkJobQueue::Turn turn = co_await context.bulkJobs().take(tr("Empty Trash"));
    if (waiting) {
        waiting->close();
        waiting->deleteLater();
    }
    size_t next = 0;
    while (next < entries.size()) {
        QElapsedTimer stretch;
        stretch.start();
        const auto mark = context.markPendingChanges();
        std::vector<std::shared_ptr<JournalEntry>> removed;
        QSet<QUuid> journalIDs;
        while (next < entries.size() && (removed.size() < leastPerStretch || stretch.elapsed() < stretchMs)) {
            const std::shared_ptr<JournalEntry>& entry = entries[next++];
            // Deleted or restored meanwhile (by a sync, between two stretches): not ours to remove.
            if (entry->isDeleted() || !entry->trashedDate())
                continue;
            if (const auto journalID = journalIdOf(entry))
                journalIDs.insert(*journalID);
            context.remove(entry);
            removed.push_back(entry);
        }
        // The journals' rows go once per stretch, so the views that follow the row cache (the
        // sidebar among them) change once, not once per entry.
        if (navState)
            navState->removeJournalRows(journalIDs);
        // A stretch the store refuses comes back (with the rest, which is not tried): the list
        // then shows what is still in the trash.
        if (!SaveFailureAlert::saveOrShow(self, context, mark, tr("The trash could not be emptied")))
            break;
        for (const auto& entry : removed)
            AppEvents::postJournalEntryUpdated(entry);
        if (next < entries.size())
            co_await yieldToEventLoop();
    }
    {
        auto settings = AppPaths::openSettings();
        // A later emptying that noted its own moment still owns the note.
        if (settings->value(QLatin1String(unfinishedEmptyingKey)).toLongLong() <= upTo) {
            settings->remove(QLatin1String(unfinishedEmptyingKey));
            settings->sync();
        }
    }
    if (self) {
        self->m_isEmptying = false;
        self->reload();
    }
}

void TrashEntriesContainer::showMenu(const QPoint& position) {
    const auto entry = m_model->entryAt(m_list->indexAt(position).row());
    if (!entry)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("Restore Entry"), this, [this, entry] { restoreEntry(entry, journalIdOf(entry)); });
    menu->addAction(tr("Delete Permanently"), this,
                    [this, entry] { deleteEntryPermanently(entry, journalIdOf(entry)); });
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

bool TrashEntriesContainer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
         event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint position = mouse->position().toPoint();
        const QModelIndex index = m_list->indexAt(position);
        if (index.isValid() && mouse->button() == Qt::LeftButton &&
            TrashRowDelegate::restoreButtonRect(m_list->visualRect(index), m_list->font())
                .contains(position)) {
            // The row's button: it restores and never selects the row.
            if (event->type() == QEvent::MouseButtonRelease) {
                const auto entry = m_model->entryAt(index.row());
                if (entry)
                    restoreEntry(entry, journalIdOf(entry));
            }
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            m_list->setFocus(Qt::MouseFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}
