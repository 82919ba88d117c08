/*
 * Shows one journal as a column: a header with its name, a map toggle and a lock button above a
 * list of its entries that are not in the trash. reload fetches the entries, rebuilds the list and
 * hands matching rows to the navigation state. Choosing a row writes the selected entry ID there,
 * and a change of that ID comes back through showSelection. Both methods that change the list in
 * code block its signals, so their changes don't count as a choice by the user.
 */
#include "window/standins/NeighbourStandIns.h"

#include "lock/AppLockManager.h"
#include "lock/PasscodeManagementView.h"
#include "platform/EmptyStateView.h"
#include "platform/Popover.h"
#include "platform/SymbolIcon.h"
#include "store/AppEvents.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"
#include "window/ColumnWidth.h"
#include "window/MainWindowState.h"
#include "window/NavigationState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int uuidRole = Qt::UserRole + 1;

QLabel* plainLabel(const QString& text, QWidget* parent, qreal scale = 1.0, bool bold = false) {
    auto* label = new QLabel(parent);
    // The plain format must be set because QLabel otherwise detects rich text; markup characters
    // in a journal name appear as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QVBoxLayout* zeroMarginColumn(QWidget* widget) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A row for the stand-in list; the real entry list computes its own snippet and word count.
EntryListDTORef rowFor(JournalEntry& entry) {
    auto row = std::make_shared<EntryListDTO>();
    row->id = entry.persistentModelID();
    row->uuid = entry.id();
    row->title = entry.title();
    row->creationDate = entry.creationDate();
    row->previewSnippet = entry.previewSnippet().value_or(QString());
    row->locationName = entry.locationName();
    row->weatherSummary = entry.weatherSummary();
    row->attachmentCount = qint64(entry.attachments().size());
    for (const auto& tag : entry.tags())
        row->tagNames << tag->name();
    // Words are runs of non-blank characters: two words with blanks around them count as 2, an
    // empty body as 0, because empty parts are skipped.
    row->wordCount =
        entry.bodyText().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
    return row;
}

} // namespace

EntryColumnViewStandIn::EntryColumnViewStandIn(std::shared_ptr<Journal> activeJournal,
                                               std::vector<std::shared_ptr<Tag>> allTags,
                                               MainWindowState* window, NavigationState* navState,
                                               ModelContext& context, QWidget* parent)
    : QWidget(parent), m_journal(std::move(activeJournal)), m_allTags(std::move(allTags)),
      m_navState(navState), m_context(context) {
    setObjectName(QStringLiteral("EntryColumnView"));
    ColumnWidth{320, 380, 650}.applyTo(this);
    auto* layout = zeroMarginColumn(this);
    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 10, 12);
    // The journal must not be null; its name is read here and reload uses it without a check.
    m_name = plainLabel(m_journal->name(), header, 1.3, true);
    m_name->setObjectName(QStringLiteral("entryColumnJournalName"));
    headerLayout->addWidget(m_name);
    headerLayout->addStretch(1);
    auto* mapButton = new QToolButton(header);
    mapButton->setObjectName(QStringLiteral("mapButton"));
    mapButton->setAutoRaise(true);
    mapButton->setIcon(SymbolIcon::icon(QStringLiteral("map")));
    mapButton->setToolTip(QStringLiteral("Map"));
    connect(mapButton, &QToolButton::clicked, this, [this] {
        m_navState->setViewMode(m_navState->viewMode() == MainViewMode::map ? MainViewMode::list
                                                                            : MainViewMode::map);
    });
    headerLayout->addWidget(mapButton);
    // The lock chip: its look follows the lock state; a click opens the passcode popover, a
    // second click closes it.
    auto* lockButton = new QToolButton(header);
    lockButton->setObjectName(QStringLiteral("lockButton"));
    lockButton->setAutoRaise(true);
    AppLockManager& lock = AppLockManager::shared();
    // The captured reference is to the shared manager itself, not to a local of this constructor.
    // The first call below sets the look by hand, since the signals report later changes, and
    // lockButton as context ends the connections with the button.
    auto showLockState = [lockButton, &lock] {
        lockButton->setIcon(SymbolIcon::icon(lock.isLocked() ? QStringLiteral("lock.fill")
                                                             : QStringLiteral("lock.open.fill")));
        lockButton->setToolTip(!lock.isPasscodeSet() ? QStringLiteral("Set Up App Passcode")
                               : lock.isLocked()     ? QStringLiteral("Locked")
                                                     : QStringLiteral("Lock or Manage Security"));
    };
    showLockState();
    connect(&lock, &AppLockManager::isLockedChanged, lockButton, showLockState);
    connect(&lock, &AppLockManager::isPasscodeSetChanged, lockButton, showLockState);
    // The handler needs to remember the popover from one click to the next, so the pointer lives
    // in shared storage. QPointer turns null once the popover is destroyed, and the next click
    // then opens another.
    auto popover = std::make_shared<QPointer<Popover>>();
    connect(lockButton, &QToolButton::clicked, lockButton, [lockButton, popover] {
        if (*popover)
            (*popover)->close();
        else
            *popover = PasscodeManagementView::present(lockButton);
    });
    headerLayout->addWidget(lockButton);
    layout->addWidget(header);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("entryList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setStyleSheet(QStringLiteral("QListWidget::item { padding: 6px 12px; }"));
    layout->addWidget(m_list, 1);

    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // With no current row the navigation state keeps its selection.
        if (item)
            m_navState->setSelectedEntryID(item->data(uuidRole).toUuid());
    });
    connect(m_navState, &NavigationState::selectedEntryIDChanged, this,
            &EntryColumnViewStandIn::showSelection);
    // Someone dropped this journal's rows: load them afresh.
    connect(m_navState, &NavigationState::journalDTOCacheChanged, this, [this] {
        // reload stores this journal's rows itself, so acting just on missing rows keeps a notice
        // about stored rows from starting another load.
        if (!m_journal->isDeleted() && !m_navState->journalRows(m_journal->id()))
            reload();
    });
    // An update to an entry of another journal reloads this list as well.
    connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated, this, [this] { reload(); });
    connect(window, &MainWindowState::journalEdited, this, [this](const std::shared_ptr<Journal>& journal) {
        if (journal == m_journal)
            m_name->setText(journal->name());
    });
    reload();
}

void EntryColumnViewStandIn::setActiveJournal(std::shared_ptr<Journal> journal) {
    // A null or unchanged journal is ignored. The new one is stored before the reload, because
    // reload fetches for m_journal.
    if (!journal || journal == m_journal)
        return;
    m_journal = std::move(journal);
    m_name->setText(m_journal->name());
    reload();
}

void EntryColumnViewStandIn::setAllTags(std::vector<std::shared_ptr<Tag>> tags) {
    m_allTags = std::move(tags);
}

void EntryColumnViewStandIn::reload() {
    // For a deleted journal the rows on screen stay as they are.
    if (m_journal->isDeleted())
        return;
    std::vector<std::shared_ptr<JournalEntry>> entries;
    try {
        entries = m_context.fetch(FetchDescriptor<JournalEntry>(
            Predicate::equal(QStringLiteral("journal"),
                             QVariant::fromValue(m_journal->persistentModelID())) &&
                Predicate::isNull(QStringLiteral("trashedDate")),
            {{QStringLiteral("creationDate"), false}}));
    } catch (const StoreError&) {
    }
    EntryListRows rows;
    rows.reserve(qsizetype(entries.size()));
    {
        // Clearing and refilling may move the current row; blocked signals keep that from
        // overwriting the selected entry ID. The block ends before showSelection, which takes its
        // own.
        const QSignalBlocker blocker(m_list);
        m_list->clear();
        const QLocale locale;
        for (const auto& entry : entries) {
            rows << rowFor(*entry);
            const QString title =
                entry->title().isEmpty() ? QStringLiteral("Untitled Entry") : entry->title();
            auto* item =
                new QListWidgetItem(title + QLatin1Char('\n') +
                                        locale.toString(entry->creationDate().date(), QLocale::LongFormat),
                                    m_list);
            item->setData(uuidRole, entry->id());
        }
    }
    showSelection();
    // Runs after the list is complete, so whoever reacts to the stored rows finds it up to date.
    m_navState->setJournalRows(m_journal->id(), rows);
}

void EntryColumnViewStandIn::showSelection() {
    // Without the block, setCurrentRow would report back through currentItemChanged and write the
    // selection again.
    const QSignalBlocker blocker(m_list);
    const auto selected = m_navState->selectedEntryID();
    for (int i = 0; i < m_list->count(); ++i) {
        if (selected && m_list->item(i)->data(uuidRole).toUuid() == *selected) {
            m_list->setCurrentRow(i);
            return;
        }
    }
    // Reached when nothing is selected or the selected entry is not in this list, for instance
    // because it belongs to another journal.
    m_list->setCurrentRow(-1);
}
