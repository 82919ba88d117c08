/*
 * Shows journal rows as months of day cells under fixed weekday labels, and turns clicks into a
 * selection, a popover or a new entry. Rows given to setDtos() go to bucketEntriesByDay(), which
 * sorts them into days in the same turn or on a worker; a result that has not been overtaken ends
 * in showSorted(), which fills the grid, refreshes an open popover and emits bucketsChanged. A
 * ticket taken for each sorting tells late results from the newest. The selection is held by the
 * navigation state: clicks write it there, and its change signal brings it back to the grid, the
 * popover and the delayed scroll.
 */
#include "entrylist/calendar/JournalCalendarView.h"

#include "entrylist/ThumbnailLoader.h"
#include "entrylist/calendar/CalendarMonthGridView.h"
#include "entrylist/calendar/CalendarMonthLayout.h"
#include "entrylist/calendar/DayCellDTOView.h"
#include "entrylist/calendar/DayEntriesPopoverView.h"
#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/DateStyle.h"
#include "platform/EmptyStateView.h"
#include "platform/LocalDays.h"
#include "platform/Popover.h"
#include "platform/SymbolIcon.h"
#include "store/Journal.h"
#include "ui/ListViewSupport.h"
#include "ui/SaveFailureAlert.h"

#include <QFutureWatcher>
#include <QMenu>
#include <QPainter>
#include <QStackedLayout>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

constexpr int weekdayPaddingX = 10;
constexpr int weekdayPaddingY = 8;

QFont weekdayFont(const QFont& base) {
    QFont font = ListViewSupport::caption2Font(base);
    font.setBold(true);
    return font;
}

} // namespace

CalendarWeekdayHeader::CalendarWeekdayHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("calendarWeekdays"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CalendarWeekdayHeader::sizeHint() const {
    // Measured with the font paintEvent() starts from; that font is only ever made smaller there,
    // so the labels keep fitting this height.
    return {360, QFontMetrics(weekdayFont(font())).height() + 2 * weekdayPaddingY};
}

void CalendarWeekdayHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The bar material: the window's own colour.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QFont font = weekdayFont(this->font());
    const QStringList& labels = CalendarMonthLayout::daysOfWeek();
    // The columns share what the side padding leaves: at a width of 360, seven labels get (360 -
    // 20) / 7, about 48.6 each.
    const double share = (width() - 2.0 * weekdayPaddingX) / labels.size();
    // One line; a narrow column shrinks the labels, down to 70 %.
    const double widest = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Wed"));
    if (widest > share)
        font.setPointSizeF(font.pointSizeF() * std::max(0.7, share / widest));
    // One size serves all the labels, so they shrink together: a share of 20 against a widest
    // label of 25 gives a factor of 0.8.
    painter.setFont(font);
    painter.setPen(withOpacity(palette().color(QPalette::WindowText), 0.6));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QRectF cell(weekdayPaddingX + i * share, weekdayPaddingY, share,
                          height() - 2 * weekdayPaddingY);
        painter.drawText(cell, Qt::AlignCenter, labels.at(i));
    }
}

JournalCalendarView::JournalCalendarView(NavigationState* navState, ModelContext& context, QWidget* parent)
    : QWidget(parent), m_navState(navState), m_context(context) {
    setObjectName(QStringLiteral("JournalCalendarView"));
    // Pictures load while the calendar is on screen.
    m_thumbnails = new ThumbnailLoader([this](const QUuid&) { return isVisible(); }, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new CalendarWeekdayHeader(this));
    layout->addWidget(ListViewSupport::divider(this));

    auto* body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    m_empty = new EmptyStateView(QStringLiteral("No Calendar Entries"),
                                 QStringLiteral("calendar.badge.exclamationmark"), QString(), body);
    m_grid = new CalendarMonthGridView(m_thumbnails, body);
    // The grid takes the loader in its constructor, so the loader learns the drawn picture size
    // afterwards, through a callback that asks the grid at each call.
    m_thumbnails->setDrawnSide([this] { return m_grid->pictureSidePixels(); });
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_grid);
    layout->addWidget(body, 1);

    // The grid gives the place of a day as a rectangle; this hidden widget is laid over that
    // rectangle so that the popover has a widget to open from.
    m_popoverAnchor = new QWidget(this);
    m_popoverAnchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_popoverAnchor->hide();

    m_selectionScroll.setSingleShot(true);
    m_selectionScroll.setInterval(selectionScrollDelayMs);
    connect(&m_selectionScroll, &DelayTimer::timeout, this, &JournalCalendarView::scrollToSelectedMonth);
    connect(m_grid, &CalendarMonthGridView::dayClicked, this, &JournalCalendarView::handleDayClick);
    connect(m_grid, &CalendarMonthGridView::dayContextMenuRequested, this,
            &JournalCalendarView::showContextMenu);
    // The navigation state may be null: the rows are still shown, but nothing is selected and a
    // tap that would select an entry does nothing.
    if (m_navState) {
        m_grid->setSelectedEntryID(m_navState->selectedEntryID());
        connect(m_navState, &NavigationState::selectedEntryIDChanged, this,
                &JournalCalendarView::selectionChanged);
    }
    // There are no rows yet, so this puts the empty state on screen and stores an empty sorting as
    // the first base to follow changes from.
    bucketEntriesByDay();
}

JournalCalendarView::~JournalCalendarView() {
    // A sorting still running finishes on its own; its result has nowhere to go.
    m_latest.invalidate();
    // Deleted while the members used by the popover's connections still exist; ~QWidget deletes
    // children only after this class's members are gone.
    if (m_popover)
        delete m_popover;
}

const QStringList& JournalCalendarView::daysOfWeek() {
    return CalendarMonthLayout::daysOfWeek();
}

const CalendarDayBuckets& JournalCalendarView::buckets() const {
    return m_grid->buckets();
}

Popover* JournalCalendarView::popover() const {
    return m_popover;
}

DayEntriesPopoverView* JournalCalendarView::openPopover() const {
    // A closed popover lives on until its deferred deletion, so a non-null pointer alone does not
    // mean that it is open.
    return m_popover && m_popover->isVisible() ? m_popoverContent.data() : nullptr;
}

void JournalCalendarView::setDtos(const EntryListRows& dtos) {
    // Returning before a ticket is taken leaves a sorting already running for these same rows to
    // finish and be shown.
    if (EntryListRowsEquality::sameRows(dtos, m_dtos))
        return;
    m_dtos = dtos;
    m_thumbnails->forgetFailures();
    bucketEntriesByDay();
}

void JournalCalendarView::setJournalColor(const QColor& color) {
    // Kept here as well as in the grid, because each popover is given the colour when it is made.
    m_journalColor = color;
    m_grid->setJournalColor(color);
}

void JournalCalendarView::setActiveJournal(std::shared_ptr<Journal> journal) {
    m_activeJournal = std::move(journal);
}

void JournalCalendarView::setScrollToTopTrigger(int trigger) {
    // The optional is empty before the first call: a first value of 3 is only remembered, 3 again
    // does nothing, and 4 scrolls.
    const bool changed = m_scrollToTopTrigger && *m_scrollToTopTrigger != trigger;
    m_scrollToTopTrigger = trigger;
    if (changed)
        m_grid->scrollToTop();
}

void JournalCalendarView::setPlaceAndWeatherStarter(CalendarNewEntry::PlaceAndWeatherStarter starter) {
    m_startPlaceAndWeather = std::move(starter);
}

void JournalCalendarView::bucketEntriesByDay() {
    // The empty state follows the rows at once; the months follow when they are sorted.
    m_stack->setCurrentWidget(m_dtos.isEmpty() ? static_cast<QWidget*>(m_empty) : m_grid);
    // Taken before the paths part, so rows sorted in this turn, or an empty list, also overtake a
    // worker still busy with older rows.
    const LatestOnly::Ticket ticket = m_latest.next();
    const QDate today = Clock::now().toLocalTime().date();
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (m_dtos.isEmpty()) {
        showSorted({}, {}, zone, CalendarDayBuckets::bucketEntriesByDay({}, today));
        return;
    }
    // A change of the rows shown: only the rows new to the calendar are looked at, in this turn.
    if (m_sortedRows && m_sortedZone == zone) {
        // The stored days hold only for the zone they were worked out in; after a change of the
        // system's zone this block is skipped and every row is sorted anew.
        LocalDays localDays;
        if (const auto days = CalendarDayBuckets::followDays(*m_sortedRows, m_sortedDays, m_dtos, localDays,
                                                             followLimit, newRowsLimit)) {
            showSorted(m_dtos, *days, zone, CalendarDayBuckets::ofDays(m_dtos, *days, today));
            return;
        }
    }
    // Stays true until showSorted() clears it. An overtaken worker returns without touching it, so
    // it goes on standing for the newer sorting.
    m_bucketing = true;
    struct Sorting {
        CalendarDayBuckets buckets;
        QList<QDate> days;
        QByteArray zone;
    };
    // A copy of its own for the worker and for the finished handler, since setDtos() may replace
    // m_dtos while the sorting runs.
    const EntryListRows rows = m_dtos;
    auto* watcher = new QFutureWatcher<Sorting>(this);
    // Connected before setFuture(), so that a sorting that ends very quickly is still noticed.
    connect(watcher, &QFutureWatcher<Sorting>::finished, this, [this, watcher, ticket, rows] {
        watcher->deleteLater();
        // An older sorting that finishes after a newer one started never replaces it.
        if (!m_latest.isCurrent(ticket))
            return;
        const Sorting sorted = watcher->result();
        showSorted(rows, sorted.days, sorted.zone, sorted.buckets);
    });
    watcher->setFuture(BackgroundWork::start([rows, today] {
        Sorting sorted;
        // Read again beside the days rather than taken from the caller: the zone may have changed
        // while the work waited, and showSorted() stores the two as a pair that must match.
        sorted.zone = QTimeZone::systemTimeZoneId();
        LocalDays localDays;
        sorted.days = CalendarDayBuckets::daysOf(rows, localDays);
        sorted.buckets = CalendarDayBuckets::ofDays(rows, sorted.days, today);
        return sorted;
    }));
}

void JournalCalendarView::showSorted(const EntryListRows& rows, const QList<QDate>& days,
                                     const QByteArray& zone, const CalendarDayBuckets& buckets) {
    // Cleared, and the base for the next change stored, before the signal goes out, so a listener
    // to bucketsChanged finds isBucketingCurrent() true.
    m_bucketing = false;
    m_sortedRows = rows;
    m_sortedDays = days;
    m_sortedZone = zone;
    m_grid->setBuckets(buckets);
    // Has to follow setBuckets(), because the popover takes its rows from the grid's buckets.
    refreshPopover();
    emit bucketsChanged();
}

void JournalCalendarView::handleDayClick(const QDate& day) {
    // Built only to decide what the tap means. Its rows come from the buckets on screen, not from
    // m_dtos, which may be ahead of them while a worker sorts.
    const DayCellDTOView cell(day, buckets().rowsOn(day), m_journalColor,
                              m_navState ? m_navState->selectedEntryID() : std::nullopt, QDate());
    switch (cell.handleTap()) {
    case DayCellDTOView::Tap::selectEntry:
        if (m_navState)
            m_navState->setSelectedEntryID(cell.firstRow()->uuid);
        break;
    case DayCellDTOView::Tap::showPopover:
        showPopover(day);
        break;
    case DayCellDTOView::Tap::nothing:
        break;
    }
}

void JournalCalendarView::showPopover(const QDate& day) {
    // At most one popover is open: the one before is closed before its pointer is overwritten
    // below.
    closePopover();
    const auto cell = m_grid->cellRect(day);
    if (!cell)
        return;
    auto* content = new DayEntriesPopoverView(day, m_journalColor, m_thumbnails);
    content->setRows(buckets().rowsOn(day), m_navState ? m_navState->selectedEntryID() : std::nullopt);
    connect(content, &DayEntriesPopoverView::entryChosen, this, [this](const QUuid& id) {
        if (m_navState)
            m_navState->setSelectedEntryID(id);
        closePopover();
    });
    connect(content, &DayEntriesPopoverView::newEntryRequested, this, [this, day] {
        // The popover goes first, then the entry is made.
        closePopover();
        createEntry(day);
    });
    auto* popover = new Popover(content, Qt::BottomEdge, this);
    popover->setObjectName(QStringLiteral("dayEntriesPopover"));
    // Deletion is deferred because the closing may start in a signal of the popover's own content,
    // as both handlers above do. Once it is deleted, the QPointer m_popover turns null by itself.
    connect(popover, &Popover::closed, popover, &QObject::deleteLater);
    m_popover = popover;
    m_popoverContent = content;
    // The rectangle is in the coordinates of the grid's viewport while the anchor is a child of
    // this view, so the corner is mapped; this must be done before the popover opens from the
    // anchor.
    m_popoverAnchor->setGeometry(QRect(m_grid->viewport()->mapTo(this, cell->topLeft()), cell->size()));
    popover->popUp(m_popoverAnchor);
}

void JournalCalendarView::closePopover() {
    if (m_popover)
        m_popover->close();
}

void JournalCalendarView::refreshPopover() {
    if (!openPopover())
        return;
    // The day is asked of the content itself, so the popover stays on its day whichever rows have
    // changed.
    m_popoverContent->setRows(buckets().rowsOn(m_popoverContent->date()),
                              m_navState ? m_navState->selectedEntryID() : std::nullopt);
    // The number of rows may have changed, and with it the height the popover needs.
    m_popover->adjustSize();
}

void JournalCalendarView::showContextMenu(const QDate& day, const QPoint& globalPosition) {
    auto* menu = new QMenu(this);
    // popup() returns at once, so no caller is left to delete the menu when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* create = menu->addAction(SymbolIcon::icon(QStringLiteral("square.and.pencil")),
                                      QStringLiteral("New Entry on %1").arg(DateStyle::abbreviated(day)));
    connect(create, &QAction::triggered, this, [this, day] { createEntry(day); });
    menu->popup(globalPosition);
}

void JournalCalendarView::createEntry(const QDate& day) {
    const CalendarNewEntry::Created created =
        CalendarNewEntry::createEntry(day, m_context, m_activeJournal, m_navState, m_startPlaceAndWeather);
    if (!created.entry)
        SaveFailureAlert::show(this, QStringLiteral("The new entry could not be saved"), created.failure);
}

void JournalCalendarView::selectionChanged() {
    // No null check is needed: the constructor connects this slot only when there is a navigation
    // state, and only to that object's signal.
    m_grid->setSelectedEntryID(m_navState->selectedEntryID());
    refreshPopover();
    m_selectionScroll.start();
}

void JournalCalendarView::scrollToSelectedMonth() {
    if (!m_navState)
        return;
    // The month is found among the rows handed in, then looked for among the months on screen.
    // While a worker is still sorting it may be missing there, and then nothing scrolls.
    const auto monthID = CalendarMonthLayout::selectedMonthID(m_dtos, m_navState->selectedEntryID());
    if (!monthID)
        return;
    for (const QDate& month : buckets().monthsToDisplay) {
        if (CalendarMonthLayout::monthID(month) == *monthID) {
            m_grid->scrollToMonth(month);
            return;
        }
    }
}
