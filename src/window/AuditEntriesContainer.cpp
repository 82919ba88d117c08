/*
 * Shows the entries that match one audit filter, with a menu that narrows them to one journal. A
 * load runs in the background and fills m_allDTOs; applyRows() then derives the visible sections
 * and picks the page: progress, list or empty state. Changing the journal works on the rows
 * already loaded, while changing the audit filter or receiving an entry change starts a new load.
 * Loads can overlap, so each holds a ticket and only the current one may deliver. The selected
 * entry lives in NavigationState, and the list follows it.
 */
#include "window/AuditEntriesContainer.h"

#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "platform/EmptyStateView.h"
#include "platform/SymbolIcon.h"
#include "store/AppEvents.h"
#include "store/ColorHex.h"
#include "store/Journal.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/ColumnWidth.h"
#include "ui/ListViewSupport.h"
#include "ui/SelectionListView.h"
#include "window/AuditEntriesLoader.h"
#include "window/AuditEntriesModel.h"
#include "window/AuditRowDelegate.h"

#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

QIcon colorDot(const QColor& color) {
    QPixmap pixmap(8, 8);
    // A new QPixmap has undefined contents, so it is cleared before the circle is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 8, 8));
    return QIcon(pixmap);
}

} // namespace

// Sets up the pages and connections without loading entries; that waits for the first showEvent().
// The header, menu and page are brought up to date at the end, once the widgets they touch are in
// place.
AuditEntriesContainer::AuditEntriesContainer(AuditFilterType filterType, MainWindowState* window,
                                             NavigationState* navState, QWidget* parent)
    : QWidget(parent), m_filterType(filterType), m_window(window), m_navState(navState),
      m_symbol(new QLabel(this)), m_title(new QLabel(this)), m_journalMenuButton(new QToolButton(this)),
      m_body(new QStackedWidget(this)), m_progress(new QWidget(this)), m_list(new SelectionListView(this)),
      m_model(new AuditEntriesModel(this)) {
    setObjectName(QStringLiteral("AuditEntriesContainer"));
    ColumnWidth{360, 400, 650}.applyTo(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(8);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ListViewSupport::title2Font(m_title->font()));
    headerRow->addWidget(m_symbol);
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    m_journalMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_journalMenuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_journalMenuButton->setAutoRaise(true);
    // The label carries its own up-and-down chevron.
    m_journalMenuButton->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_journalMenuButton->setFont(ListViewSupport::captionFont(m_journalMenuButton->font()));
    m_journalMenuButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    headerRow->addWidget(m_journalMenuButton);
    layout->addWidget(header);
    layout->addWidget(ListViewSupport::divider(this));

    auto* progressLayout = new QVBoxLayout(m_progress);
    auto* bar = new QProgressBar(m_progress);
    bar->setRange(0, 0); // busy
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    progressLayout->addStretch(1);
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    progressLayout->addStretch(1);

    m_list->setModel(m_model);
    m_list->setItemDelegate(new AuditRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewSupport::writeUserSelection(m_list, AuditEntriesModel::EntryIdRole, m_navState);
    m_body->addWidget(m_progress);
    m_body->addWidget(m_list);
    makeEmptyState();
    layout->addWidget(m_body, 1);

    // A selection made elsewhere reaches the list this way.
    connect(m_navState, &NavigationState::selectedEntryIDChanged, this,
            &AuditEntriesContainer::showSelection);
    // The menu follows the window's journals; the rows keep the names they were loaded with.
    connect(m_window, &MainWindowState::journalsChanged, this, &AuditEntriesContainer::rebuildJournalMenu);
    connect(m_window, &MainWindowState::journalEdited, this, &AuditEntriesContainer::rebuildJournalMenu);
    // One load per change; entries removed from the trash were never listed (a stretch of Empty
    // Trash leaves the list as it is).
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this, [this](const EntryChange& change) {
        if (!change.onlyEmptiesTheTrash())
            reloadEntries();
    });
    updateHeader();
    rebuildJournalMenu();
    applyRows();
}

// The watchers are children and their handlers are bound to this object, so no result arrives
// after it is gone. What can outlast it is a running load, which shares m_latest's cancellation.
AuditEntriesContainer::~AuditEntriesContainer() {
    m_latest.invalidate();
}

QString AuditEntriesContainer::title() const {
    return m_title->text();
}

void AuditEntriesContainer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first showing loads; later ones keep what is there (changes come with notifications).
    if (!m_hasLoaded) {
        // Set before the load starts, so showing the widget again meanwhile does not start a
        // second one.
        m_hasLoaded = true;
        reloadEntries();
    }
}

// The same filter again is ignored and does not refresh. A new one loads even if the widget has
// not been shown yet, and m_hasLoaded then keeps the first showing from loading again.
void AuditEntriesContainer::setFilterType(AuditFilterType filterType) {
    if (m_filterType == filterType)
        return;
    m_filterType = filterType;
    // The old filter's rows never show under the new title.
    m_allDTOs.clear();
    m_isLoading = true;
    updateHeader();
    applyRows();
    m_hasLoaded = true;
    reloadEntries();
}

// Needs no load, since m_allDTOs holds the entries of every journal for the filter. During a load
// the progress page stays, and the choice takes effect when the rows arrive.
void AuditEntriesContainer::setSelectedJournalFilter(const std::optional<QUuid>& journalID) {
    m_selectedJournalFilter = journalID;
    rebuildJournalMenu();
    applyRows();
}

// Worked out afresh on each call, so it can't disagree with the loaded rows or the chosen journal.
QList<AuditJournalSectionDTO> AuditEntriesContainer::journalSections() const {
    return AuditEntriesLoader::journalSections(m_allDTOs, m_selectedJournalFilter);
}

void AuditEntriesContainer::reloadEntries() {
    m_isLoading = true;
    applyRows();
    const LatestOnly::Ticket ticket = m_latest.next();
    // The worker gets its own reference to the container and a copy of the filter, so it does not
    // touch this widget, which belongs to the GUI thread and may be gone before the load ends.
    const std::shared_ptr<ModelContainer> container = m_window->modelContext().container().shared_from_this();
    const AuditFilterType filter = m_filterType;
    auto* watcher = new QFutureWatcher<QList<AuditEntryDTO>>(this);
    // Connected before setFuture(), so even a load that finishes at once is noticed. With two
    // loads in a row, the first one's ticket is no longer current when it ends; it returns before
    // result() is read and leaves m_isLoading set for the second.
    connect(watcher, &QFutureWatcher<QList<AuditEntryDTO>>::finished, this, [this, watcher, ticket] {
        // The watcher is still sending its signal here, so it can't be deleted directly.
        watcher->deleteLater();
        // A load overtaken by a newer one (another filter, a later change) is dropped.
        if (!m_latest.isCurrent(ticket))
            return;
        m_allDTOs = watcher->result();
        m_isLoading = false;
        applyRows();
        emit entriesLoaded();
    });
    // The load it overtakes stops: one load runs however many changes come in a row.
    watcher->setFuture(BackgroundWork::run(m_latest.cancellation(), [container, filter] {
        return AuditEntriesLoader::loadAuditEntries(container, filter);
    }));
    emit loadStarted();
}

// While loading, the model is left alone and just the page changes. Otherwise the order matters:
// the selected row is looked up in the model, so the new sections must be in place first.
void AuditEntriesContainer::applyRows() {
    if (m_isLoading) {
        m_body->setCurrentWidget(m_progress);
        return;
    }
    const auto sections = journalSections();
    m_model->setSections(sections);
    m_body->setCurrentWidget(sections.isEmpty() ? static_cast<QWidget*>(m_emptyState) : m_list);
    showSelection();
}

void AuditEntriesContainer::showSelection() {
    const auto selected = m_navState->selectedEntryID();
    // With no selected entry, -1 stands for no row.
    m_list->showSelectedRow(selected ? m_model->rowOf(*selected) : -1);
}

void AuditEntriesContainer::updateHeader() {
    // Takes the active colour group, so the symbol keeps its colour if this runs while the window
    // is inactive.
    const QColor secondary = palette().color(QPalette::Active, QPalette::PlaceholderText);
    m_symbol->setPixmap(SymbolIcon::pixmap(ListViewSupport::auditSymbol(m_filterType), 18, secondary));
    m_title->setText(AuditFilterTypeRaw::rawValue(m_filterType));
    // The empty page gets its symbol when it is created, so another symbol means another page.
    if (m_emptyState && m_emptyState->symbolName() != ListViewSupport::auditSymbol(m_filterType))
        makeEmptyState();
}

// Adds the new page and, if the old one was showing, switches to it before deleting the old.
// Deleting the current page first would make the stack turn to some other page for a moment.
void AuditEntriesContainer::makeEmptyState() {
    auto* empty = new EmptyStateView(tr("Nothing Found"), ListViewSupport::auditSymbol(m_filterType),
                                     tr("No entries match this audit filter."), m_body);
    const bool shown = m_emptyState && m_body->currentWidget() == m_emptyState;
    m_body->addWidget(empty);
    if (shown)
        m_body->setCurrentWidget(empty);
    delete m_emptyState;
    m_emptyState = empty;
}

void AuditEntriesContainer::rebuildJournalMenu() {
    // A new menu each time: the old one may be the one whose item is being handled right now.
    if (QMenu* old = m_journalMenuButton->menu())
        old->deleteLater();
    auto* menu = new QMenu(m_journalMenuButton);
    m_journalMenuButton->setMenu(menu);
    menu->addAction(tr("All Journals"), this, [this] { setSelectedJournalFilter(std::nullopt); });
    if (!m_window->journals().empty()) {
        menu->addSeparator();
        for (const auto& journal : m_window->journals()) {
            // Copied into the action, which outlives the loop variable.
            const QUuid id = journal->id();
            // A name with "&" stays as written.
            QString name = journal->name();
            // Qt takes a single "&" in a menu text as the mark of a shortcut letter, so "Food &
            // Wine" is passed as "Food && Wine".
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            menu->addAction(name, this, [this, id] { setSelectedJournalFilter(id); });
        }
    }
    // The chosen journal is looked up by id on each rebuild, so a new name or colour shows on the
    // button as well as in the menu.
    std::shared_ptr<Journal> shown;
    if (m_selectedJournalFilter) {
        for (const auto& journal : m_window->journals()) {
            if (journal->id() == *m_selectedJournalFilter) {
                shown = journal;
                break;
            }
        }
    }
    const QString chevron = QStringLiteral(" ⇕");
    if (shown) {
        QString name = shown->name();
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        m_journalMenuButton->setIcon(colorDot(ColorHex::fromHex(shown->colorHex())));
        m_journalMenuButton->setText(name + chevron);
    } else {
        // An empty icon removes the dot left by the journal chosen before.
        m_journalMenuButton->setIcon(QIcon());
        m_journalMenuButton->setText(tr("All Journals") + chevron);
    }
}
