/*
 * Shows the navigation columns as plain Qt lists whose rows carry their meaning in item data
 * roles. In the sidebar a click goes through rowClicked into the window and navigation state, and
 * signals from those two objects lead back to markActiveRow, so the highlight is derived from that
 * state; changes to the journals or their cached rows go through rebuild instead. The trash column
 * reloads from the store on update and save signals and writes the chosen entry's id to the
 * navigation state. The audit column shows a heading over a fixed notice.
 */
#include "window/standins/SidebarStandIns.h"

#include "platform/EmptyStateView.h"
#include "platform/SymbolIcon.h"
#include "store/AppEvents.h"
#include "store/ColorHex.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "window/ColumnWidth.h"
#include "window/MainWindowState.h"
#include "window/NavigationState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Sidebar rows keep their RowKind here as an int, which markActiveRow, rowClicked and
// showJournalMenu cast back.
constexpr int kindRole = Qt::UserRole + 1;
// What the payload holds depends on the row: a journal's QUuid, an audit filter as int, or nothing
// for the other sidebar rows. The trash list uses the same role for the entry's id.
constexpr int payloadRole = Qt::UserRole + 2;

QString auditSymbol(AuditFilterType filter) {
    switch (filter) {
    case AuditFilterType::noMedia:
        return QStringLiteral("photo");
    case AuditFilterType::noTags:
        return QStringLiteral("tag");
    case AuditFilterType::noText:
        return QStringLiteral("doc.text");
    case AuditFilterType::noMood:
        return QStringLiteral("questionmark.circle");
    case AuditFilterType::conflicted:
        return QStringLiteral("arrow.triangle.merge");
    }
    // Reached for a value outside the cases above; addRow treats an empty symbol name as a row
    // without an icon.
    return QString();
}

// The parent owns the header and, through it, the label. A caller that has to change the text
// later passes titleLabel to get the label back, as the audit column does; the trash column leaves
// it null.
QWidget* columnHeader(const QString& title, QWidget* parent, QLabel** titleLabel = nullptr) {
    auto* header = new QWidget(parent);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* label = new QLabel(header);
    label->setTextFormat(Qt::PlainText);
    label->setText(title);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    label->setFont(font);
    layout->addWidget(label);
    layout->addStretch(1);
    if (titleLabel)
        *titleLabel = label;
    return header;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain-shadow line is drawn in the widget's foreground colour, so setting that to the
    // palette's mid tone tints the divider.
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

} // namespace

// Both pointers must be valid, since their signals are connected and their state is read before
// the constructor returns.
JournalSidebarViewStandIn::JournalSidebarViewStandIn(MainWindowState* window, NavigationState* navState,
                                                     QWidget* parent)
    : QWidget(parent), m_window(window), m_navState(navState) {
    setObjectName(QStringLiteral("JournalSidebarView"));
    ColumnWidth{240, 260, 350}.applyTo(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 10, 10, 10);
    auto* title = new QLabel(QStringLiteral("Journals"), header);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    title->setFont(titleFont);
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    auto* add = new QToolButton(header);
    add->setObjectName(QStringLiteral("addJournalButton"));
    add->setIcon(SymbolIcon::icon(QStringLiteral("plus.circle")));
    add->setToolTip(QStringLiteral("Add New Journal"));
    add->setAutoRaise(true);
    connect(add, &QToolButton::clicked, this, [this] { m_window->setIsShowingAddJournalSheet(true); });
    headerLayout->addWidget(add);
    auto* more = new QToolButton(header);
    more->setObjectName(QStringLiteral("sidebarMoreButton"));
    more->setIcon(SymbolIcon::icon(QStringLiteral("ellipsis.circle")));
    more->setToolTip(QStringLiteral("Import and Restore"));
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more);
    menu->addAction(SymbolIcon::icon(QStringLiteral("square.and.arrow.down")),
                    QStringLiteral("Import Day One Journal.json"), this,
                    [this] { m_window->setIsShowingImportSheet(true); });
    menu->addAction(SymbolIcon::icon(QStringLiteral("arrow.counterclockwise.icloud")),
                    QStringLiteral("Restore Quillnest Backup"), this,
                    [this] { m_window->setIsShowingRestoreFolderPicker(true); });
    more->setMenu(menu);
    headerLayout->addWidget(more);
    layout->addWidget(header);
    layout->addWidget(divider(this));

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(16, 16));
    // With this policy the list emits customContextMenuRequested on a right click, which
    // showJournalMenu answers.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; } QListWidget::item { padding: 5px 8px; }"));
    layout->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemClicked, this, &JournalSidebarViewStandIn::rowClicked);
    connect(m_list, &QListWidget::customContextMenuRequested, this,
            &JournalSidebarViewStandIn::showJournalMenu);

    // Changes to the journal list or to the cached rows alter the row set or the counts and need a
    // full rebuild; a changed selection just moves the highlight.
    connect(m_window, &MainWindowState::journalsChanged, this, &JournalSidebarViewStandIn::rebuild);
    connect(m_window, &MainWindowState::selectedJournalChanged, this,
            &JournalSidebarViewStandIn::markActiveRow);
    connect(m_navState, &NavigationState::journalDTOCacheChanged, this, &JournalSidebarViewStandIn::rebuild);
    // The braced list needs one common pointer type, so a signal added here must have the same
    // parameters as the others.
    for (auto signal :
         {&NavigationState::isTrashSelectedChanged, &NavigationState::isThisDayInHistorySelectedChanged,
          &NavigationState::isMoodDotReviewSelectedChanged, &NavigationState::isShowingFortunixChanged})
        connect(m_navState, signal, this, &JournalSidebarViewStandIn::markActiveRow);
    connect(m_navState, &NavigationState::auditFilterChanged, this,
            &JournalSidebarViewStandIn::markActiveRow);
    // Has to come after m_list is created, because it fills that list; it also sets the first
    // highlight.
    rebuild();
}

// Throws away all rows and builds them again from the current state, then restores the highlight.
// Item pointers held from before this call are dangling afterwards.
void JournalSidebarViewStandIn::rebuild() {
    m_rebuilding = true;
    m_list->clear();
    auto addRow = [this](RowKind kind, const QString& text, const QString& symbol, const QColor& tint,
                         const QVariant& payload = {}) {
        auto* item = new QListWidgetItem(m_list);
        item->setText(text);
        item->setData(kindRole, int(kind));
        item->setData(payloadRole, payload);
        if (!symbol.isEmpty())
            item->setIcon(SymbolIcon::icon(symbol, tint));
        // Section headings get no item flags, so they can be neither selected nor enabled.
        if (kind == header) {
            item->setFlags(Qt::NoItemFlags);
            QFont font = m_list->font();
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 0.85);
            item->setFont(font);
        }
        return item;
    };
    addRow(thisDay, QStringLiteral("This Day in History"), QStringLiteral("clock.arrow.circlepath"),
           QColor("#FF9500"));
    addRow(moodReview, QStringLiteral("Mood Dot Review"), QStringLiteral("square.grid.3x3.fill"),
           QColor("#00C7BE"));
    addRow(fortunix, QStringLiteral("🔮 Fortunix Engine"), QStringLiteral("sparkles"), QColor("#9D4EDD"));
    addRow(header, QStringLiteral("Journals"), QString(), QColor());
    for (const auto& journal : m_window->journals()) {
        // A journal without cached rows yields no list here and is counted as 0.
        const auto rows = m_navState->journalRows(journal->id());
        const qsizetype count = rows ? rows->size() : 0;
        // The enumerator is qualified because the loop variable of the same name hides it. A
        // journal called Trips with three cached rows reads "Trips  (3)".
        addRow(RowKind::journal, QStringLiteral("%1  (%2)").arg(journal->name()).arg(count),
               journal->iconName().value_or(QStringLiteral("book.closed.fill")),
               ColorHex::fromHex(journal->colorHex()), journal->id());
    }
    addRow(header, QStringLiteral("Audit"), QString(), QColor());
    for (AuditFilterType filter : AuditFilterTypeRaw::allCases())
        addRow(audit, AuditFilterTypeRaw::rawValue(filter), auditSymbol(filter), QColor(), int(filter));
    addRow(trash, QStringLiteral("Trash"), QStringLiteral("trash"), QColor("#FF3B30"));
    // Must be cleared before the call below, which would otherwise return at once and leave the
    // new rows without a highlight.
    m_rebuilding = false;
    markActiveRow();
}

// Recomputes the highlight of each row from the window and navigation state, so it can run after
// any change, in any order, and repeatedly with the same result. Header rows stay inactive.
void JournalSidebarViewStandIn::markActiveRow() {
    // While rebuild is filling the list, a signal that arrives here is ignored; rebuild does the
    // marking itself once the rows are complete.
    if (m_rebuilding)
        return;
    const auto selected = m_window->selectedJournal();
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        bool active = false;
        switch (RowKind(item->data(kindRole).toInt())) {
        case thisDay:
            active = m_navState->isThisDayInHistorySelected();
            break;
        case moodReview:
            active = m_navState->isMoodDotReviewSelected();
            break;
        case fortunix:
            active = m_navState->isShowingFortunix();
            break;
        case journal:
            active = selected && selected->id() == item->data(payloadRole).toUuid();
            break;
        case audit:
            // The filter is optional, so its presence is checked before it is compared with the
            // row's stored int; with no filter set, no audit row is active.
            active = m_navState->auditFilter() &&
                     int(*m_navState->auditFilter()) == item->data(payloadRole).toInt();
            break;
        case trash:
            active = m_navState->isTrashSelected();
            break;
        case header:
            break;
        }
        item->setSelected(active);
    }
}

// Switches to one of the lists that belong to no journal. Each flag is set from a comparison with
// kind, so the others are cleared in the same pass: for trash, the trash flag becomes true, the
// other flags false and the filter empty. The filter has a value just when the caller passes one,
// as for audit rows, and the selected entry is cleared since it belonged to the previous list.
void JournalSidebarViewStandIn::selectSpecialList(RowKind kind, std::optional<AuditFilterType> filter) {
    m_window->setSelectedJournal(nullptr);
    m_navState->setIsThisDayInHistorySelected(kind == thisDay);
    m_navState->setIsMoodDotReviewSelected(kind == moodReview);
    m_navState->setIsTrashSelected(kind == trash);
    m_navState->setIsShowingFortunix(false);
    m_navState->setAuditFilter(filter);
    m_navState->setSelectedEntryID(std::nullopt);
}

// Translates a clicked row into state. Kind and payload are read from the item before the setters
// run, because a setter's signal could lead to rebuild, which deletes the item.
void JournalSidebarViewStandIn::rowClicked(QListWidgetItem* item) {
    const auto kind = RowKind(item->data(kindRole).toInt());
    switch (kind) {
    case journal: {
        const QUuid id = item->data(payloadRole).toUuid();
        for (const auto& candidate : m_window->journals()) {
            if (candidate->id() == id) {
                m_window->setSelectedJournal(candidate);
                // Leaves the loop, not the switch, so the special-list flags below are cleared as
                // well. If no journal has this id, the selected journal stays as it was.
                break;
            }
        }
        m_navState->setIsTrashSelected(false);
        m_navState->setIsThisDayInHistorySelected(false);
        m_navState->setIsMoodDotReviewSelected(false);
        m_navState->setIsShowingFortunix(false);
        m_navState->setAuditFilter(std::nullopt);
        break;
    }
    // Handled apart from selectSpecialList, which turns the Fortunix flag off.
    case fortunix:
        m_window->setSelectedJournal(nullptr);
        m_navState->setIsTrashSelected(false);
        m_navState->setIsThisDayInHistorySelected(false);
        m_navState->setIsMoodDotReviewSelected(false);
        m_navState->setAuditFilter(std::nullopt);
        m_navState->setIsShowingFortunix(true);
        break;
    case audit:
        selectSpecialList(audit, AuditFilterType(item->data(payloadRole).toInt()));
        break;
    case thisDay:
    case moodReview:
    case trash:
        selectSpecialList(kind);
        break;
    case header:
        break;
    }
    // Pressing a row makes the list select it by itself; marking again makes the highlight follow
    // the state even if the click changed nothing.
    markActiveRow();
}

// Opens the edit and export menu for the journal row under the pointer. Empty space, other kinds
// of row and a journal that is no longer in the window's list give no menu.
void JournalSidebarViewStandIn::showJournalMenu(const QPoint& position) {
    QListWidgetItem* item = m_list->itemAt(position);
    if (!item || RowKind(item->data(kindRole).toInt()) != journal)
        return;
    std::shared_ptr<Journal> target;
    for (const auto& candidate : m_window->journals()) {
        if (candidate->id() == item->data(payloadRole).toUuid())
            target = candidate;
    }
    if (!target)
        return;
    QMenu menu(this);
    // The actions capture the shared pointer rather than the list item: exec runs its own event
    // loop, during which a rebuild may delete the item while the journal stays alive. The journal
    // is set before the sheet is requested, so it is in place when the request goes out.
    menu.addAction(QStringLiteral("Edit Journal Color..."), this, [this, target] {
        m_window->setJournalToEdit(target);
        m_window->setIsShowingEditJournalSheet(true);
    });
    menu.addAction(QStringLiteral("Export Journal..."), this, [this, target] {
        m_window->setJournalToExport(target);
        m_window->setIsShowingExportFolderPicker(true);
    });
    // For a scroll area such as this list the requested position is in viewport coordinates, so it
    // is mapped through the viewport, not the list.
    menu.exec(m_list->viewport()->mapToGlobal(position));
}

// Keeps a reference to the context, which must outlive this widget because each reload fetches
// from it.
TrashEntriesContainerStandIn::TrashEntriesContainerStandIn(NavigationState* navState, ModelContext& context,
                                                           QWidget* parent)
    : QWidget(parent), m_navState(navState), m_context(context) {
    setObjectName(QStringLiteral("TrashEntriesContainer"));
    ColumnWidth{360, 400, 650}.applyTo(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(columnHeader(QStringLiteral("Trash"), this));
    layout->addWidget(divider(this));
    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_list, 1);
    // Shares the space under the divider with the list; reload shows one of the two and hides the
    // other.
    m_empty = new EmptyStateView(
        QStringLiteral("Trash is Empty"), QStringLiteral("trash"),
        QStringLiteral("Deleted entries stay in Trash for 7 days before being permanently removed."), this);
    layout->addWidget(m_empty, 1);
    // Follows the current item, so moving with the arrow keys opens entries just as a click does.
    // The item is null when no row is current, and then the selection is left alone.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            m_navState->setSelectedEntryID(item->data(payloadRole).toUuid());
    });
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this,
            &TrashEntriesContainerStandIn::reload);
    connect(&m_context, &ModelContext::didSave, this, &TrashEntriesContainerStandIn::reload);
    reload();
}

// Fetches the trashed entries anew and replaces all rows, keeping the open entry highlighted if it
// is still among them.
void TrashEntriesContainerStandIn::reload() {
    // Declared outside the try block so that a failed fetch leaves it empty; the column then shows
    // the empty state.
    std::vector<std::shared_ptr<JournalEntry>> entries;
    try {
        entries = m_context.fetch(FetchDescriptor<JournalEntry>(
            Predicate::isNotNull(QStringLiteral("trashedDate")), {{QStringLiteral("trashedDate"), false}}));
    } catch (const StoreError&) {
    }
    // Clearing the list and setting the current item would emit currentItemChanged, whose handler
    // writes the navigation state. The blocker holds until the function returns, so a refresh does
    // not change which entry is open.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const auto& entry : entries) {
        auto* item = new QListWidgetItem(
            entry->title().isEmpty() ? QStringLiteral("Untitled Entry") : entry->title(), m_list);
        item->setData(payloadRole, entry->id());
        // An unset selection equals no id, so no row becomes current then.
        if (m_navState->selectedEntryID() == entry->id())
            m_list->setCurrentItem(item);
    }
    m_list->setVisible(!entries.empty());
    m_empty->setVisible(entries.empty());
}

// The window and navigation state arguments are left unnamed because nothing here uses them; they
// keep the constructor call the same as for the real view.
AuditEntriesContainerStandIn::AuditEntriesContainerStandIn(AuditFilterType filterType, MainWindowState*,
                                                           NavigationState*, QWidget* parent)
    : QWidget(parent), m_filterType(filterType) {
    setObjectName(QStringLiteral("AuditEntriesContainer"));
    ColumnWidth{360, 400, 650}.applyTo(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Fills m_title through the out pointer, which setFilterType relies on later.
    layout->addWidget(columnHeader(AuditFilterTypeRaw::rawValue(filterType), this, &m_title));
    layout->addWidget(divider(this));
    layout->addWidget(new EmptyStateView(QStringLiteral("Audit Lists"),
                                         QStringLiteral("doc.text.magnifyingglass"),
                                         QStringLiteral("This build does not check entries yet."), this),
                      1);
}

// Updates the heading in place; the notice below it does not depend on the filter, so nothing else
// has to be rebuilt.
void AuditEntriesContainerStandIn::setFilterType(AuditFilterType filterType) {
    m_filterType = filterType;
    m_title->setText(AuditFilterTypeRaw::rawValue(filterType));
}
