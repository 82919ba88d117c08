/*
 * Builds the window's sidebar and keeps it in step with the navigation. A click on a list or
 * journal writes to the window and navigation state; their change signals lead back to updateRows,
 * which reads the flags and numbers anew. The numbers come from a counts object that follows
 * announced entry changes where it can and is asked for a recount where it cannot. What is open is
 * spread over a selected journal, four flags and an audit filter, so each selecting method has to
 * set or clear all of them.
 */
#include "window/JournalSidebarView.h"

#include "importexport/BackupSelectionSheet.h"
#include "importexport/DataMigrationManager.h"
#include "importexport/MediaMigrationSheet.h"
#include "importexport/TagManagerSheet.h"
#include "insights/JournalStatsSheet.h"
#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/Clock.h"
#include "platform/ConsoleLine.h"
#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "platform/SymbolIcon.h"
#include "platform/TabOnlyFocus.h"
#include "store/AppEvents.h"
#include "store/ColorHex.h"
#include "store/EntryChanges.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "sync/SyncManager.h"
#include "ui/ColumnWidth.h"
#include "ui/ListViewSupport.h"
#include "ui/PlainSymbolButton.h"
#include "ui/SaveFailureAlert.h"
#include "ui/ShortName.h"
#include "window/JournalRowDelegate.h"
#include "window/JournalRowsModel.h"
#include "window/SidebarCounts.h"
#include "window/SidebarRowButton.h"

#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Fixed values that do not follow the palette, unlike the accent colour that updateRows reads from
// it.
const QColor orange(0xFF, 0x95, 0x00);
const QColor mint(0x00, 0xC7, 0xBE);
const QColor indigo(0x58, 0x56, 0xD6);
const QColor purple(0xAF, 0x52, 0xDE);
const QColor yellow(0xFF, 0xCC, 0x00);
const QColor red(0xFF, 0x3B, 0x30);

QColor withAlpha(QColor color, float alpha) {
    color.setAlphaF(alpha);
    return color;
}

QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // Scaled from the label's own font, so the header follows the user's text size: 10 points
    // become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(10, 10, 10, 2);
    return label;
}

} // namespace

// The row model holds no counts or highlights: it asks for them through the two functions, so
// refreshRows is enough after either has changed. Both functions capture this view, which is also
// the model's parent.
JournalSidebarView::JournalSidebarView(MainWindowState* window, NavigationState* navState, QWidget* parent)
    : QWidget(parent), m_window(window), m_navState(navState), m_journals(window->journals()),
      m_counts(new SidebarCounts(this)),
      m_journalRows(new JournalRowsModel(
          [this](const Journal& journal) { return journalCount(journal.id()); },
          [this](const Journal& journal) { return isJournalHighlighted(journal); }, this)) {
    setObjectName(QStringLiteral("JournalSidebarView"));
    ColumnWidth{240, 260, 350}.applyTo(this);
    // The journals are in the model before buildList runs, because that sizes the list from the
    // rows at once.
    m_journalRows->setJournals(m_journals);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(ListViewSupport::divider(this));
    layout->addWidget(buildList(), 1);
    layout->addWidget(ListViewSupport::divider(this));
    layout->addWidget(buildTrashRow());

    connect(m_counts, &SidebarCounts::countsChanged, this, &JournalSidebarView::updateRows);
    // One click can change several of these flags, so updateRows may run several times for it.
    // Each run reads the whole state, and the last one sees the final flags.
    for (auto signal :
         {&NavigationState::isTrashSelectedChanged, &NavigationState::isThisDayInHistorySelectedChanged,
          &NavigationState::isMoodDotReviewSelectedChanged, &NavigationState::isShowingFortunixChanged})
        connect(m_navState, signal, this, &JournalSidebarView::updateRows);
    connect(m_navState, &NavigationState::auditFilterChanged, this, &JournalSidebarView::updateRows);
    // Journals not counted yet show their cached rows.
    connect(m_navState, &NavigationState::journalDTOCacheChanged, this, &JournalSidebarView::updateRows);
    connect(m_window, &MainWindowState::selectedJournalChanged, this, &JournalSidebarView::updateRows);
    connect(m_window, &MainWindowState::journalsChanged, this, &JournalSidebarView::journalsDidChange);
    connect(m_window, &MainWindowState::journalEdited, this, [this](const std::shared_ptr<Journal>& journal) {
        m_journalRows->refreshJournal(journal.get());
    });
    // The numbers follow an announced change in its turn and show once every view has heard it:
    // then, or, when the entry list places the change's rows off the main thread, as they show.
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdateDelivered, this, [this] {
        // Takes one more hold, at most once until it is released, so that the release below does
        // not show the numbers yet. The holds go from 1 at the announcement to 2 here, back to 1
        // below, and to 0 when followedViewsReleased arrives.
        if (m_navState->areFollowedViewsHeld() && !m_heldForRows) {
            m_heldForRows = true;
            m_counts->hold();
        }
        m_counts->release();
    });
    connect(m_navState, &NavigationState::followedViewsReleased, this, [this] {
        // The exchange clears the flag and tells whether a hold was taken for the rows; a release
        // without one would upset the pairing of holds and releases.
        if (std::exchange(m_heldForRows, false))
            m_counts->release();
    });
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this, [this](const EntryChange& change) {
        m_counts->hold(); // until the announcement is delivered
        // The numbers follow the changed entries in this turn, as the lists and pages do. Where
        // they cannot, a stretch of Empty Trash still takes its entries off the trash's number,
        // as the trash list shows the emptying's progress.
        // A change followed so needs no count: its numbers are exact.
        if (m_counts->follow(change, Clock::now()))
            return;
        // A stretch of 200 entries takes 200 off the trash's number now. The recount below is
        // still needed for the other numbers.
        if (change.onlyEmptiesTheTrash())
            m_counts->noteLeftTheTrash(qsizetype(change.entries().size()));
        refreshCounts();
    });
    connect(m_journalRows, &JournalRowsModel::moveRequested, this, &JournalSidebarView::moveJournals);
    // The signals tell of changes from here on; the state as it stands has to be drawn once by
    // hand.
    updateRows();
}

JournalSidebarView::~JournalSidebarView() = default;

QToolButton* JournalSidebarView::headerButton(const QString& symbol, const QString& tooltip) {
    auto* button = new PlainSymbolButton(this);
    button->setIcon(SymbolIcon::icon(symbol));
    // Compact, as plain symbol buttons: six of them and the title fit the narrowest sidebar.
    button->setIconSize(QSize(15, 15));
    button->setFixedSize(18, 18);
    button->setToolTip(tooltip);
    // The button shows a symbol and no text, so the tooltip is also the name a screen reader
    // speaks.
    button->setAccessibleName(tooltip);
    button->setProperty("symbolName", symbol);
    return button;
}

// Builds the title and the buttons beside it. Repair, tags and backup open a sheet from this view;
// restore, import and add just raise a flag on the window state and leave the rest to those who
// follow that flag.
QWidget* JournalSidebarView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    auto* title = new QLabel(tr("Journals"), header);
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    title->setForegroundRole(QPalette::PlaceholderText);
    // Always the title's full width: it neither wraps nor shrinks.
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    title->setMinimumWidth(title->sizeHint().width());
    row->addWidget(title);
    // Takes the spare width, which pushes the buttons to the right edge.
    row->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* repair =
        headerButton(QStringLiteral("wrench.and.screwdriver"), tr("Repair Unlinked Photo References"));
    connect(repair, &QToolButton::clicked, this, &JournalSidebarView::showMigrationSheet);
    auto* tags = headerButton(QStringLiteral("tag"), tr("Manage All Tags"));
    connect(tags, &QToolButton::clicked, this, &JournalSidebarView::showTagManagerSheet);
    auto* restore =
        headerButton(QStringLiteral("arrow.counterclockwise.icloud"), tr("Restore Quillnest Backup"));
    connect(restore, &QToolButton::clicked, this,
            [this] { m_window->setIsShowingRestoreFolderPicker(true); });
    auto* import = headerButton(QStringLiteral("square.and.arrow.down"), tr("Import Day One Journal.json"));
    connect(import, &QToolButton::clicked, this, [this] { m_window->setIsShowingImportSheet(true); });
    auto* backup = headerButton(QStringLiteral("square.and.arrow.up"), tr("Backup Quillnest..."));
    connect(backup, &QToolButton::clicked, this, &JournalSidebarView::showBackupSheet);
    auto* add = headerButton(QStringLiteral("plus.circle"), tr("Add New Journal"));
    connect(add, &QToolButton::clicked, this, [this] { m_window->setIsShowingAddJournalSheet(true); });
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    // Six buttons of 18 pixels with five gaps of 4 take 128 pixels. At a sidebar width of 240,
    // less the side margins of 16 each, 80 remain for the title and the space after it.
    for (QToolButton* button : {repair, tags, restore, import, backup, add})
        buttons->addWidget(button);
    row->addLayout(buttons);
    return header;
}

// Builds the part that scrolls as one. It creates rows that updateRows writes to, so it has to run
// before the state signals are connected, and so does buildTrashRow.
QWidget* JournalSidebarView::buildList() {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Without this the content would keep its own size instead of following the width of the
    // sidebar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);

    m_thisDayRow = new SidebarRowButton(tr("This Day in History"), content);
    m_thisDayRow->setToolTip(tr("Filter and view memories created on today's date across previous years."));
    connect(m_thisDayRow, &QAbstractButton::clicked, this,
            [this] { selectSpecialList(SpecialList::thisDayInHistory); });
    m_insightsRow = new SidebarRowButton(tr("Journal Insights"), content);
    m_insightsRow->setToolTip(tr("View total words, writing habits, streaks, and yearly progress."));
    // Set once and left alone by updateRows: this row opens a sheet and has no open state to show.
    m_insightsRow->setLeadingIcon(SymbolIcon::icon(QStringLiteral("chart.bar.fill"), indigo));
    connect(m_insightsRow, &QAbstractButton::clicked, this, &JournalSidebarView::showStatsSheet);
    m_moodRow = new SidebarRowButton(tr("Mood Dot Review"), content);
    m_moodRow->setToolTip(tr("Visual grid overview mapping mood tracking colors over time."));
    connect(m_moodRow, &QAbstractButton::clicked, this,
            [this] { selectSpecialList(SpecialList::moodReview); });
    m_fortunixRow = new SidebarRowButton(tr("Fortunix Engine"), content);
    m_fortunixRow->setToolTip(tr("AI-powered prompt and reflection generator for entry inspiration."));

    connect(m_fortunixRow, &QAbstractButton::clicked, this,
            [this] { selectSpecialList(SpecialList::fortuneTeller); });
    for (SidebarRowButton* row : {m_thisDayRow, m_insightsRow, m_moodRow, m_fortunixRow})
        column->addWidget(row);

    column->addWidget(sectionHeader(tr("Journals"), content));
    m_journalList = new QListView(content);
    m_journalList->setObjectName(QStringLiteral("journalList"));
    m_journalList->setModel(m_journalRows);
    m_journalList->setItemDelegate(new JournalRowDelegate(m_journalList));
    m_journalList->setFrameShape(QFrame::NoFrame);
    m_journalList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_journalList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_journalList->viewport()->setAutoFillBackground(false);
    m_journalList->setAutoFillBackground(false);
    // The rows draw their own highlight; the selection only carries a drag.
    m_journalList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_journalList->setDragEnabled(true);
    m_journalList->setAcceptDrops(true);
    m_journalList->setDropIndicatorShown(true);
    // Only this list's own rows are accepted (the model checks where a drag comes from).
    m_journalList->setDragDropMode(QAbstractItemView::DragDrop);
    m_journalList->setDefaultDropAction(Qt::MoveAction);
    m_journalList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_journalList->setMouseTracking(true);
    // Rows act on a click, as the sidebar's other rows do, and leave the keyboard where it was.
    TabOnlyFocus::mark(m_journalList);
    connect(m_journalList, &QListView::clicked, this,
            [this](const QModelIndex& index) { selectJournal(m_journalRows->journalAt(index.row())); });
    // Reached by Tab, the rows go by the keyboard as well: Up and Down switch to the journal they
    // frame, Return (or Space) opens the framed one. A click moves the frame too, but the click
    // itself selects.
    connect(m_journalList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Without the focus, the change is left to the clicked handler. An invalid row
                // comes when the model has no current one, as after a reset. A move made by
                // frameOpenJournal must select nothing, or taking the keyboard would leave an open
                // special list.
                if (m_journalList->hasFocus() && current.isValid() && !m_isFramingRow)
                    selectJournal(m_journalRows->journalAt(current.row()));
            });
    // Some platforms send activated for a click as well as for Return. The journal is then
    // selected twice, which ends in the same state.
    connect(m_journalList, &QListView::activated, this,
            [this](const QModelIndex& index) { selectJournal(m_journalRows->journalAt(index.row())); });
    // Lets eventFilter see the list's focus and key events before the list handles them.
    m_journalList->installEventFilter(this);
    // The rows read anew (a journal added or renamed) keep the frame where the keyboard is.
    connect(m_journalRows, &QAbstractItemModel::modelReset, this, [this] {
        // A reset clears the view's current row, so the frame has to be set again. A list without
        // the keyboard gets its frame at the next FocusIn.
        if (m_journalList->hasFocus())
            frameOpenJournal();
    });
    connect(m_journalList, &QWidget::customContextMenuRequested, this, &JournalSidebarView::showJournalMenu);
    // The list grows with its rows; the sidebar's own scroll area scrolls them with the rest.
    auto fitList = [this] {
        const int rows = m_journalRows->rowCount();
        // An empty list has no row to measure and gives -1, so 28 stands in. The first row's
        // height is used for all, which requires rows of equal height.
        const int rowHeight = m_journalList->sizeHintForRow(0) > 0 ? m_journalList->sizeHintForRow(0) : 28;
        // Three rows of 28 pixels make 88. An empty list keeps the height of one row, 32 pixels,
        // which leaves room under the header.
        m_journalList->setFixedHeight(std::max(rows, 1) * rowHeight + 4);
    };
    // The height follows modelReset alone, so a changed number of rows has to be announced by a
    // reset.
    connect(m_journalRows, &QAbstractItemModel::modelReset, this, fitList);
    fitList();
    column->addWidget(m_journalList);

    column->addWidget(sectionHeader(tr("Audit"), content));
    for (AuditFilterType filter : AuditFilterTypeRaw::allCases()) {
        // The raw value is the title as it stands, never translated.
        auto* row = new SidebarRowButton(AuditFilterTypeRaw::rawValue(filter), content);
        row->setContentMargins(10, 4);
        // This icon keeps its colour when the row is open, as updateRows then gives the row a
        // light tint and no white text.
        row->setLeadingIcon(SymbolIcon::icon(ListViewSupport::auditSymbol(filter),
                                             palette().color(QPalette::Active, QPalette::PlaceholderText)),
                            12);
        // The filter is captured by value because the loop variable is gone by the time of a
        // click.
        connect(row, &QAbstractButton::clicked, this, [this, filter] { selectSpecialList(filter); });
        // The rows are appended in the order of allCases; updateRows relies on that when it finds
        // a row's filter by its index.
        m_auditRows.append(row);
        column->addWidget(row);
    }
    // Takes up the height left over, so the rows stay together at the top of a tall sidebar.
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// Built outside the scroll area, so the trash stays in view however long the list of journals
// grows.
QWidget* JournalSidebarView::buildTrashRow() {
    auto* holder = new QWidget(this);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(10, 8, 10, 8);
    m_trashRow = new SidebarRowButton(tr("Trash"), holder);
    m_trashRow->setContentMargins(12, 8);
    m_trashRow->setToolTip(tr("Safely hold deleted entries before permanent deletion."));
    connect(m_trashRow, &QAbstractButton::clicked, this, [this] { selectSpecialList(SpecialList::trash); });
    layout->addWidget(m_trashRow);
    return holder;
}

void JournalSidebarView::journalsDidChange() {
    // Compared by identity, element by element: a renamed or recoloured journal is the same list
    // (its row just draws again).
    const std::vector<std::shared_ptr<Journal>>& journals = m_window->journals();
    // Compared before m_journals is overwritten, as afterwards both would be equal and an added
    // journal would go uncounted. The order matters in this comparison, so a move counts as a
    // change too.
    const bool changed = journals != m_journals;
    m_journals = journals;
    // Handed over even when the list is the same, so that the rows are read anew in either case.
    m_journalRows->setJournals(m_journals);
    if (changed)
        refreshCounts();
}

ModelContext& JournalSidebarView::modelContext() const {
    return m_window->modelContext();
}

// The navigation state goes along for its cached rows, which serve for a journal not counted yet.
// An empty result means that the number is not known.
std::optional<int> JournalSidebarView::journalCount(const QUuid& journalID) const {
    return m_counts->journalCount(journalID, *m_navState);
}

// Makes one special list the open one: afterwards exactly one of the four flags is set, with no
// journal selected and no audit filter.
void JournalSidebarView::selectSpecialList(SpecialList list) {
    m_window->setSelectedJournal(nullptr);
    NavigationState& nav = *m_navState;
    switch (list) {
    case SpecialList::trash:
        // The trash raises its flag before it clears the others, so from here on there is no
        // moment with all four down. The other cases clear first and raise their own flag last, so
        // two are not up together.
        nav.setIsTrashSelected(true);
        nav.setIsThisDayInHistorySelected(false);
        nav.setIsMoodDotReviewSelected(false);
        nav.setIsShowingFortunix(false);
        break;
    case SpecialList::thisDayInHistory:
        nav.setIsTrashSelected(false);
        nav.setIsShowingFortunix(false);
        nav.setIsMoodDotReviewSelected(false);
        nav.setIsThisDayInHistorySelected(true);
        break;
    case SpecialList::moodReview:
        nav.setIsTrashSelected(false);
        nav.setIsShowingFortunix(false);
        nav.setIsThisDayInHistorySelected(false);
        nav.setIsMoodDotReviewSelected(true);
        break;
    case SpecialList::fortuneTeller:
        nav.setIsTrashSelected(false);
        nav.setIsThisDayInHistorySelected(false);
        nav.setIsMoodDotReviewSelected(false);
        nav.setIsShowingFortunix(true);
        break;
    }
    nav.setAuditFilter(std::nullopt);
    // The topic picker opens over whatever entry is shown.
    if (list != SpecialList::fortuneTeller)
        nav.setSelectedEntryID(std::nullopt);
}

// The counterpart for an audit filter. updateRows marks a filter as open only while no special
// flag is set, so all four are cleared before the filter is stored.
void JournalSidebarView::selectSpecialList(AuditFilterType filter) {
    m_window->setSelectedJournal(nullptr);
    m_navState->setIsTrashSelected(false);
    m_navState->setIsThisDayInHistorySelected(false);
    m_navState->setIsMoodDotReviewSelected(false);
    m_navState->setIsShowingFortunix(false);
    m_navState->setAuditFilter(filter);
    m_navState->setSelectedEntryID(std::nullopt);
}

// Opens a journal and clears the flags and the filter; a row without a journal changes nothing.
// Unlike the audit filters, it leaves the selected entry as it is.
void JournalSidebarView::selectJournal(const std::shared_ptr<Journal>& journal) {
    if (!journal)
        return;
    m_window->setSelectedJournal(journal);
    m_navState->setIsTrashSelected(false);
    m_navState->setIsThisDayInHistorySelected(false);
    m_navState->setIsMoodDotReviewSelected(false);
    m_navState->setIsShowingFortunix(false);
    m_navState->setAuditFilter(std::nullopt);
}

// Turns a drop into a new stored order. With journals A B C D, sources 0 and 2 and destination 3,
// C and then A are taken out. Both stood before 3, so the insert position falls from 3 to 1, and
// the result is B A C D.
void JournalSidebarView::moveJournals(const QList<int>& sourceOffsets, int destination) {
    std::vector<std::shared_ptr<Journal>> shown = m_journals;
    QList<std::shared_ptr<Journal>> reordered(shown.begin(), shown.end());
    const int count = static_cast<int>(reordered.size());
    QList<int> sources;
    for (int offset : sourceOffsets) {
        // A row out of range has no journal to take, and a repeated one would take a second
        // journal that was not dragged.
        if (offset >= 0 && offset < count && !sources.contains(offset))
            sources.append(offset);
    }
    if (sources.isEmpty())
        return;
    std::sort(sources.begin(), sources.end());
    // The count itself is a valid destination and means the end; -1 becomes 0.
    destination = std::clamp(destination, 0, count);
    // The moved journals keep their order and land before the journal that stood at the
    // destination.
    QList<std::shared_ptr<Journal>> moved;
    int insertAt = destination;
    // Taken from the highest row down, so that a removal does not shift the rows still to be
    // taken. Prepending restores their original order.
    for (auto it = sources.crbegin(); it != sources.crend(); ++it) {
        moved.prepend(reordered.takeAt(*it));
        // A journal taken from before the destination moves that place up by one.
        if (*it < destination)
            --insertAt;
    }
    for (qsizetype i = 0; i < moved.size(); ++i)
        reordered.insert(insertAt + i, moved.at(i));
    ModelContext& context = modelContext();
    // Marked before the first new number is set, so that a refused save can take back the whole
    // reordering and nothing older.
    const auto mark = context.markPendingChanges();
    // Each journal gets its position as its number, counted from 0, not just the moved ones. That
    // also removes gaps and ties left in the old numbers.
    for (qsizetype i = 0; i < reordered.size(); ++i)
        reordered.at(i)->setSortOrder(i);
    // An order the store refuses is taken back: the list keeps the stored one.
    SaveFailureAlert::saveOrShow(this, context, mark,
                                 QStringLiteral("The new order of the journals could not be saved"));
    // The window's list follows sortOrder (read again after a save; here after a failed one too).
    m_window->reloadJournalsAndTags();
}

// Lets go of the journal on screen first, then removes it from the store, and last drops the
// fields that still hold it. When the removal fails, it stops before the last step: the journal
// remains stored, but a selection cleared here is not restored.
void JournalSidebarView::deleteJournal(std::shared_ptr<Journal> journal) {
    // Held by value: the journal is also in fields that this function clears.
    if (!journal || journal->isDeleted())
        return;
    // Copied so that the two callbacks below can carry the id without the journal.
    const QUuid journalID = journal->id();
    if (const auto selected = m_window->selectedJournal(); selected && selected->id() == journalID)
        m_window->setSelectedJournal(nullptr);

    // The entry shown in the detail column may belong to the journal: let go of it first.
    if (const auto selectedEntry = m_navState->selectedEntryID()) {
        for (const auto& entry : journal->entries()) {
            if (entry->id() == *selectedEntry) {
                m_navState->setSelectedEntryID(std::nullopt);
                break;
            }
        }
    }

    // The companion app's tombstone is on the disk before the deletion can be: a process that
    // ends between the two leaves a tombstone of a journal still stored, which no sync sends
    // (SyncManager::buildPayload), never a deleted journal without one.
    const EntryChanges::Outcome outcome = EntryChanges::removeJournal(
        modelContext(), journal,
        {.beforeSave = [journalID] { SyncManager::recordDeletedJournalID(journalID); },
         .undo = [journalID] { SyncManager::removeDeletedIDs({journalID}, {}); }});
    if (outcome.error) {
        // Nothing was deleted; say so.
        auto* message = PlainTextMessage::make(
            QMessageBox::Warning, tr("Delete Journal?"),
            tr("The journal could not be deleted: %1").arg(outcome.error->description()), QString(),
            QMessageBox::Ok, this);
        message->setWindowModality(Qt::WindowModal);
        message->setAttribute(Qt::WA_DeleteOnClose);
        NoticeGate::open(message);
        return;
    }

    // Nobody keeps the deleted journal.
    if (m_journalToDelete == journal)
        m_journalToDelete.reset();
    // These fields are compared first because they may hold another journal, which its own sheet
    // or export still needs.
    if (m_window->journalToEdit() == journal)
        m_window->setJournalToEdit(nullptr);
    if (m_window->journalToExport() == journal)
        m_window->setJournalToExport(nullptr);

    // The journal's entries counted towards other rows as well, so the audit, trash and history
    // numbers may have changed too.
    refreshCounts();
}

// Asks for a recount of the present journals; updateRows shows the result when countsChanged
// arrives. The container is passed as a shared pointer, so it has to be owned by one already:
// shared_from_this throws otherwise.
void JournalSidebarView::refreshCounts() {
    QList<QUuid> ids;
    ids.reserve(m_journals.size());
    for (const auto& journal : std::as_const(m_journals))
        ids.append(journal->id());
    m_counts->refresh(modelContext().container().shared_from_this(), Clock::now(), ids);
}

// The frame starts on the open journal (or the first row while a special list is open): taking
// the keyboard switches to nothing, and the next Down goes on from there.
void JournalSidebarView::frameOpenJournal() {
    if (m_journalRows->rowCount() == 0)
        return;
    const auto open = std::find(m_journals.begin(), m_journals.end(), m_window->selectedJournal());
    // With the third journal open the frame goes to row 2. With no journal open, or with a special
    // flag set, it goes to row 0.
    const int row = open != m_journals.end() && !anySpecialFlag() ? int(open - m_journals.begin()) : 0;
    // Tells the currentChanged handler that this move is not the user's, so that it selects no
    // journal. The rollback restores the old value when the function ends.
    const QScopedValueRollback framing(m_isFramingRow, true);
    // NoUpdate moves the frame and leaves the selection alone, which is kept for dragging.
    m_journalList->selectionModel()->setCurrentIndex(m_journalRows->index(row),
                                                     QItemSelectionModel::NoUpdate);
}

// Returns true for a plain Space on a framed row, which keeps that key from the list. Focus
// changes and other keys are passed on, so the list still handles Up, Down and Return itself.
bool JournalSidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_journalList)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // This has to come before the list handles the focus. A list without a current row would
        // pick one itself, and the currentChanged handler would then open that journal.
        frameOpenJournal();
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Space opens the framed journal as Return does (the list would only select the row).
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier &&
            m_journalList->currentIndex().isValid()) {
            selectJournal(m_journalRows->journalAt(m_journalList->currentIndex().row()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Counts anew whenever the sidebar is shown. The constructor draws the rows but asks for no count,
// so the first numbers usually start from here.
void JournalSidebarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshCounts();
}

void JournalSidebarView::showJournalMenu(const QPoint& position) {
    // A click below the last row gives an invalid index, whose row is -1. There is no journal for
    // it, and so no menu.
    const auto journal = m_journalRows->journalAt(m_journalList->indexAt(position).row());
    if (!journal)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("Edit Journal Color..."), this, [this, journal] {
        // The journal is set before the flag, so that it is in place for whoever opens the sheet
        // when the flag changes. The export below keeps the same order.
        m_window->setJournalToEdit(journal);
        m_window->setIsShowingEditJournalSheet(true);
    });
    menu->addAction(tr("Export Journal..."), this, [this, journal] {
        m_window->setJournalToExport(journal);
        m_window->setIsShowingExportFolderPicker(true);
    });
    menu->addSeparator();
    menu->addAction(tr("Delete Journal..."), this, [this, journal] { askToDeleteJournal(journal); });
    // Qt gives the position in the viewport's coordinates for a scrolling view, so the viewport
    // maps it. The call returns while the menu is still open, which is why the menu lives on the
    // heap and deletes itself on closing.
    menu->popup(m_journalList->viewport()->mapToGlobal(position));
}

void JournalSidebarView::askToDeleteJournal(const std::shared_ptr<Journal>& journal) {
    // One question at a time: a second request must not replace m_journalToDelete while the open
    // alert still names the first journal.
    if (m_deleteAlert)
        return;
    m_journalToDelete = journal;
    // The name is the user's own text: shown as typed, never read as markup. A very long one
    // is shortened in its middle, so the alert keeps a sensible width and its question shows.
    const QString name = ShortName::of(journal->name(), fontMetrics());
    auto* alert = PlainTextMessage::make(
        QMessageBox::Warning, tr("Delete Journal?"), tr("Delete Journal?"),
        tr("Are you sure you want to delete '%1'? This will remove all entries inside it.").arg(name),
        QMessageBox::NoButton, this);
    auto* destroy = alert->addButton(tr("Delete Journal and Entries"), QMessageBox::DestructiveRole);
    auto* cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the Escape button, so a hasty key press deletes nothing.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this, alert, destroy] {
        // The clicked button is compared because the result code of a message box says nothing
        // dependable about buttons added by hand.
        const bool confirmed = alert->clickedButton() == destroy;
        // The alert is deleted some time after it has finished. Clearing the pointer now lets the
        // next question be asked at once.
        m_deleteAlert.clear();
        if (confirmed && m_journalToDelete)
            deleteJournal(m_journalToDelete);
    });
    // Stored before the alert opens, so that the check at the top holds from that moment on.
    m_deleteAlert = alert;
    NoticeGate::open(alert);
}

// Opens a sheet unless its slot holds one already, and takes over the sheet in both cases. A
// surplus one is deleted here; the other deletes itself on closing, which empties the QPointer and
// frees the slot.
void JournalSidebarView::presentSheet(QPointer<QDialog>& slot, QDialog* sheet) {
    if (slot) {
        delete sheet;
        return;
    }
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    slot = sheet;
    NoticeGate::open(sheet);
}

void JournalSidebarView::showTagManagerSheet() {
    // Checked here as well as in presentSheet, so that no second sheet is built just to be
    // deleted.
    if (!m_tagManagerSheet)
        presentSheet(m_tagManagerSheet, new TagManagerSheet(modelContext(), this));
}

void JournalSidebarView::showStatsSheet() {
    presentSheet(m_statsSheet, new JournalStatsSheet(m_window->modelContext(), this));
}

void JournalSidebarView::showBackupSheet() {
    if (!m_backupSheet)
        presentSheet(m_backupSheet, new BackupSelectionSheet(m_journals, {}, this));
}

void JournalSidebarView::showMigrationSheet() {
    if (!m_migrationSheet)
        presentSheet(m_migrationSheet,
                     new MediaMigrationSheet(modelContext(), DataMigrationManager::shared(), this));
}

// The audit filter is not part of this, as it is kept as a value and not as a flag. Callers that
// care about it have to test it as well.
bool JournalSidebarView::anySpecialFlag() const {
    return m_navState->isTrashSelected() || m_navState->isThisDayInHistorySelected() ||
           m_navState->isMoodDotReviewSelected() || m_navState->isShowingFortunix();
}

// Compared by address, so the model has to hold the window's own journal objects; a copy with the
// same id would not be highlighted. A special flag wins over a journal that is still selected.
bool JournalSidebarView::isJournalHighlighted(const Journal& journal) const {
    return m_window->selectedJournal().get() == &journal && !anySpecialFlag();
}

// Gives the rows their style, icon and number from the present state, without regard to what has
// changed. It writes nothing to the navigation, so it can follow any of its signals without
// setting off another.
void JournalSidebarView::updateRows() {
    const QColor white(Qt::white);
    // Read from the active colours, so an open row keeps its colour when the window loses the
    // focus.
    const QColor accent = palette().color(QPalette::Active, QPalette::Highlight);
    const auto badgeOn = SidebarRowButton::Style{};

    auto selectedStyle = [&](const QColor& background) {
        SidebarRowButton::Style style;
        style.background = background;
        style.titleColor = white;
        style.badgeText = white;
        style.badgeBackground = withAlpha(white, 0.25f);
        return style;
    };

    const bool thisDay = m_navState->isThisDayInHistorySelected();
    m_thisDayRow->setRowStyle(thisDay ? selectedStyle(orange) : badgeOn);
    // An open row has the full colour as its background, so the icon turns white to stand out from
    // it. The mood and trash rows swap colours in the same way.
    m_thisDayRow->setLeadingIcon(
        SymbolIcon::icon(QStringLiteral("clock.arrow.circlepath"), thisDay ? white : orange));
    // Before the first count every number is unknown, and shows so: none of one moment beside
    // another's.
    const auto known = [this](int count) {
        return m_counts->hasCounts() ? std::optional<qint64>(count) : std::nullopt;
    };
    m_thisDayRow->setBadgeCount(known(m_counts->todayMatchesCount()));

    const bool mood = m_navState->isMoodDotReviewSelected();
    m_moodRow->setRowStyle(mood ? selectedStyle(mint) : badgeOn);
    m_moodRow->setLeadingIcon(SymbolIcon::icon(QStringLiteral("square.grid.3x3.fill"), mood ? white : mint));

    const bool fortunix = m_navState->isShowingFortunix();
    const QColor fortunixColor = ColorHex::fromHex(QStringLiteral("9D4EDD"));
    SidebarRowButton::Style fortunixStyle = fortunix ? selectedStyle(fortunixColor) : badgeOn;
    // This row is tinted even while it is not open, so it replaces two colours of the default
    // style.
    if (!fortunix) {
        fortunixStyle.background = withAlpha(purple, 0.12f);
        fortunixStyle.titleColor = fortunixColor;
    }
    fortunixStyle.italicTitle = true;
    // The crystal ball needs an emoji font; without one a disc in the row's colour stands in.
    const QString ball = tr("🔮");
    // The symbol lies beyond 16 bits and takes two QChars. The font is therefore asked about the
    // whole code point, as one QChar would be just half of it.
    const bool drawable = QFontMetrics(font()).inFontUcs4(ball.toUcs4().value(0));
    m_fortunixRow->setLeadingText(drawable ? ball : QStringLiteral("●"), fortunix ? white : fortunixColor);
    m_fortunixRow->setRowStyle(fortunixStyle);
    m_fortunixRow->setTrailingIcon(SymbolIcon::icon(QStringLiteral("sparkles"), fortunix ? white : yellow),
                                   11);

    const bool anyFlag = anySpecialFlag();
    const auto auditFilter = m_navState->auditFilter();
    for (qsizetype i = 0; i < m_auditRows.size(); ++i) {
        const AuditFilterType filter = AuditFilterTypeRaw::allCases().at(i);
        SidebarRowButton::Style style;
        // An empty optional equals no filter, so without an audit filter no row is tinted. A
        // special flag also keeps the tint away.
        if (auditFilter == filter && !anyFlag)
            style.background = withAlpha(accent, 0.15f);
        m_auditRows.at(i)->setRowStyle(style);
        m_auditRows.at(i)->setBadgeCount(known(m_counts->auditCount(filter)));
    }

    const bool trash = m_navState->isTrashSelected();
    m_trashRow->setRowStyle(trash ? selectedStyle(accent) : badgeOn);
    m_trashRow->setLeadingIcon(SymbolIcon::icon(QStringLiteral("trash"), trash ? white : red));
    m_trashRow->setBadgeCount(known(m_counts->trashedCount()));

    // The journal rows are drawn through the model, which asks for their counts and highlights
    // again.
    m_journalRows->refreshRows();
}
