#include "entrylist/EntryTableView.h"

#include "entrylist/EntryListRowDelegate.h"
#include "entrylist/EntryTableModel.h"
#include "entrylist/ThumbnailLoader.h"
#include "entrylist/ThumbnailPainter.h"
#include "navigation/NavigationState.h"
#include "platform/LocalDayWatch.h"
#include "ui/ScrollBarStyle.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

EntryTableView::EntryTableView(NavigationState* navState, QWidget* parent)
    : SelectionListView(parent), m_navState(navState), m_model(new EntryTableModel(this)) {
    setObjectName(QStringLiteral("entryTable"));
    m_thumbnails = new ThumbnailLoader([this](const QUuid& id) { return showsAttachment(id); }, this);
    m_thumbnails->prepareRoundedThumbnails(EntryListRowDelegate::thumbnailSide,
                                           ThumbnailPainter::fixedSideRadius,
                                           [this] { return viewport()->devicePixelRatioF(); });
    m_delegate = new EntryListRowDelegate(m_model, m_thumbnails, this);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSpacing(0);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(24);
    verticalScrollBar()->setStyle(ScrollBarStyle::shared());

    connect(m_thumbnails, &ThumbnailLoader::thumbnailReady, viewport(), qOverload<>(&QWidget::update));
    // A row's weekday and day are those of its local date: made again in a new time zone.
    connect(&LocalDayWatch::instance(), &LocalDayWatch::zoneChanged, this, [this] {
        m_delegate->forgetTexts();
        viewport()->update();
    });
    connect(this, &SelectionListView::userSelectionChanged, this, &EntryTableView::writeUserSelection);
    connect(m_navState, &NavigationState::selectedEntryIDChanged, this,
            [this](const std::optional<QUuid>& id) { applySelection(id); });
}

void EntryTableView::setTableRows(std::shared_ptr<const EntryTableRows> rows) {
    const int currentRow = currentIndex().row();
    const std::optional<QUuid> currentEntry = currentRow >= 0 ? m_model->entryID(currentRow) : std::nullopt;
    if (m_model->update(std::move(rows)))
        m_thumbnails->forgetFailures();
    // After a reload the selection comes from the shared state, not from the old row index.
    applySelection(m_navState->selectedEntryID());
    // The current entry left the list (deleted, trashed by a sync): the keyboard stays on its
    // place, which the row after it takes, so the user goes on from there. Current, not selected:
    // the program opens no entry the user did not choose.
    if (currentEntry && !currentIndex().isValid() && m_model->rowOf(*currentEntry) < 0)
        keepPlaceAt(currentRow);
    if (m_model->rowCount() > 0)
        claimInitialFocus();
}

void EntryTableView::keepPlaceAt(int row) {
    const int count = m_model->rowCount();
    int place = -1;
    for (int r = std::max(0, row); r < count && place < 0; ++r) {
        if (m_model->entryID(r))
            place = r;
    }
    for (int r = std::min(row, count) - 1; r >= 0 && place < 0; --r) {
        if (m_model->entryID(r))
            place = r;
    }
    if (place < 0)
        return;
    changeQuietly(
        [&] { selectionModel()->setCurrentIndex(m_model->index(place), QItemSelectionModel::NoUpdate); });
}

void EntryTableView::replaceRow(const EntryListDTORef& row) {
    m_model->replaceRow(row);
}

void EntryTableView::setScrollToTopTrigger(qint64 trigger) {
    if (trigger == m_lastScrollToTopTrigger)
        return;
    m_lastScrollToTopTrigger = trigger;
    scrollToTop(); // the newest month's header
}

void EntryTableView::resetForJournal() {
    m_model->update(std::shared_ptr<const EntryTableRows>());
    m_hasClaimedInitialFocus = false;
    scrollToTop();
}

void EntryTableView::applySelection(const std::optional<QUuid>& wanted) {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    const std::optional<QUuid> shown =
        selected.isEmpty() ? std::nullopt : m_model->entryID(selected.first().row());
    if (shown == wanted)
        return; // already showing it: no scrolling either
    const int row = wanted ? m_model->rowOf(*wanted) : -1;
    showSelectedRow(row);
    if (row >= 0)
        scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible);
}

void EntryTableView::writeUserSelection() {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    const std::optional<QUuid> id =
        selected.isEmpty() ? std::nullopt : m_model->entryID(selected.first().row());
    m_navState->setSelectedEntryID(id);
}

void EntryTableView::claimInitialFocus() {
    if (m_hasClaimedInitialFocus)
        return;
    m_hasClaimedInitialFocus = true;
    // After the current update, and only when nothing else holds the keyboard (the search field
    // or the editor keep it).
    QTimer::singleShot(0, this, [self = QPointer<EntryTableView>(this)] {
        if (!self || !self->isVisible() || !self->window())
            return;
        QWidget* focus = self->window()->focusWidget();
        if (!focus || focus == self->window())
            self->setFocus(Qt::OtherFocusReason);
    });
}

void EntryTableView::showEvent(QShowEvent* event) {
    SelectionListView::showEvent(event);
    if (m_model->rowCount() > 0 && !m_hasClaimedInitialFocus)
        claimInitialFocus();
}

bool EntryTableView::showsAttachment(const QUuid& attachmentID) const {
    if (!isVisible())
        return false;
    const QRect area = viewport()->rect();
    for (QModelIndex index = indexAt(QPoint(1, 1)); index.isValid();
         index = m_model->index(index.row() + 1)) {
        if (!visualRect(index).intersects(area))
            break;
        const EntryListDTORef row = m_model->rowModel(index.row());
        if (row && row->attachmentID == attachmentID)
            return true;
    }
    return false;
}

int EntryTableView::floatingHeaderRow() const {
    const QModelIndex top = indexAt(QPoint(1, 0));
    if (!top.isValid())
        return -1;
    const int header = m_model->headerRowFor(top.row());
    if (header < 0 || (header == top.row() && visualRect(top).top() >= 0))
        return -1;
    return header;
}

void EntryTableView::paintEvent(QPaintEvent* event) {
    SelectionListView::paintEvent(event);
    // The row whose menu is open, and the row the keyboard stands on while none is selected (the
    // place of a deleted entry), are outlined.
    const QModelIndex current = currentIndex();
    const bool outlinesCurrent = hasFocus() && current.isValid() && !selectionModel()->isSelected(current);
    for (const QModelIndex& row : {QModelIndex(m_menuRow), outlinesCurrent ? current : QModelIndex()}) {
        if (!row.isValid())
            continue;
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(visualRect(row)).adjusted(5, 2, -5, -2), 6, 6);
    }
    // The month of the top row stays pinned while its rows scroll under it; the next month's
    // header pushes it up as it arrives.
    const int header = floatingHeaderRow();
    if (header < 0)
        return;
    int y = 0;
    for (int row = header + 1; row < m_model->rowCount(); ++row) {
        const QRect rect = visualRect(m_model->index(row));
        if (rect.top() >= EntryTableModel::headerHeight)
            break;
        if (m_model->isHeader(row)) {
            y = std::min(0, rect.top() - EntryTableModel::headerHeight);
            break;
        }
    }
    QPainter painter(viewport());
    EntryListRowDelegate::paintHeader(&painter,
                                      QRect(0, y, viewport()->width(), EntryTableModel::headerHeight),
                                      m_model->headerTitle(header), palette());
}

void EntryTableView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    SelectionListView::scrollTo(index, hint);
    if (!index.isValid() || m_model->isHeader(index.row()))
        return;
    // Qt brings a row above the viewport to its top edge, where the pinned month header covers
    // it: the row goes down by what it hides (its own header then stands above it in its place).
    const int hidden = EntryTableModel::headerHeight - visualRect(index).top();
    if (hidden > 0 && floatingHeaderRow() >= 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - hidden);
}

void EntryTableView::scrollContentsBy(int dx, int dy) {
    SelectionListView::scrollContentsBy(dx, dy);
    // Qt moves the pixels already drawn and repaints only the strip that came into view: the
    // pinned header moved with them, away from the top. Its place, and the band it was moved
    // into, are drawn again (the header of the new top row, and the rows that were under it).
    if (dy != 0)
        viewport()->update(QRect(0, 0, viewport()->width(), EntryTableModel::headerHeight + std::max(0, dy)));
}

void EntryTableView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && m_model->isHeader(index.row())) {
        event->accept(); // a month header selects nothing and keeps the selection
        return;
    }
    if (!index.isValid() && event->button() == Qt::LeftButton) {
        selectionModel()->clear(); // below the last row: nothing selected
        event->accept();
        return;
    }
    SelectionListView::mousePressEvent(event);
}

QModelIndex EntryTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = currentIndex();
    const QModelIndex next = SelectionListView::moveCursor(cursorAction, modifiers);
    if (!next.isValid() || !m_model->isHeader(next.row()))
        return next;
    // Step over month headers in the direction of travel; stay put when only headers follow.
    int step = 1;
    if (cursorAction == MoveUp || cursorAction == MovePageUp || cursorAction == MovePrevious ||
        cursorAction == MoveLeft || cursorAction == MoveEnd)
        step = -1;
    int row = next.row();
    while (row >= 0 && row < m_model->rowCount() && m_model->isHeader(row))
        row += step;
    if (row < 0 || row >= m_model->rowCount())
        return current;
    return m_model->index(row);
}

void EntryTableView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    const EntryListDTORef row = index.isValid() ? m_model->rowModel(index.row()) : nullptr;
    if (!row) {
        event->accept(); // a header or the empty area: nothing to offer
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The clicked row's entry, which need not be the selected one.
    menu->addAction(tr("Delete Entry"), this, [this, row] {
        if (m_onDelete)
            m_onDelete(row);
    });
    m_menuRow = index;
    viewport()->update();
    connect(menu, &QMenu::aboutToHide, this, [this] {
        m_menuRow = QPersistentModelIndex();
        viewport()->update();
    });
    menu->popup(event->globalPos());
    event->accept();
}
