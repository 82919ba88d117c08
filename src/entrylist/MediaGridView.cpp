/*
 * Shows the column's media rows as square cells and reports back how far down they are seen. A
 * change of the rows or of their visible count runs showRows(), which hands the model the leading
 * rows and queues reportShownCells(). That report can raise the visible count, which leads back to
 * showRows(). Painting asks the loader for each cell's image, and the loader asks
 * showsAttachment() whether an attachment is still on screen.
 */
#include "entrylist/MediaGridView.h"

#include "entrylist/EntryColumnState.h"
#include "entrylist/MediaGridModel.h"
#include "entrylist/ThumbnailLoader.h"
#include "entrylist/ThumbnailPainter.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <cmath>

#include <algorithm>

namespace {

// Paints one square cell of the grid.
class MediaCellDelegate : public QStyledItemDelegate {
public:
    MediaCellDelegate(MediaGridView* view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const EntryListDTORef row = m_view->gridModel()->rowModel(index.row());
        if (!row)
            return;
        const std::optional<QImage> image =
            m_view->thumbnails()->thumbnail(row->attachmentID, row->attachmentFilename);
        const int side = m_view->cellSide();
        // Half the spacing is left on each side of the square, so neighbouring cells end up 2
        // pixels apart.
        const QRectF cell(option.rect.left() + MediaGridView::spacing / 2.0,
                          option.rect.top() + MediaGridView::spacing / 2.0, side, side);
        ThumbnailPainter::paintMediaCell(painter, cell, *row, image);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The same pitch that updateGridSize() sets, so each item fills its grid step exactly.
        const int pitch = m_view->cellSide() + MediaGridView::spacing;
        return QSize(pitch, pitch);
    }

private:
    MediaGridView* m_view;
};

} // namespace

MediaGridView::MediaGridView(EntryColumnState* state, QWidget* parent)
    : QListView(parent), m_state(state), m_model(new MediaGridModel(this)) {
    setObjectName(QStringLiteral("mediaGrid"));
    m_thumbnails = new ThumbnailLoader([this](const QUuid& id) { return showsAttachment(id); }, this);
    // In device pixels, rounded up: a side of 101 at a ratio of 1.5 gives 152.
    m_thumbnails->setDrawnSide([this] { return int(std::ceil(cellSide() * devicePixelRatioF())); });
    setModel(m_model);
    setItemDelegate(new MediaCellDelegate(this));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setViewportMargins(1, 1, 1, 1);
    viewport()->setAutoFillBackground(true);

    connect(m_thumbnails, &ThumbnailLoader::thumbnailReady, viewport(), qOverload<>(&QWidget::update));
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { m_state->openMediaRow(m_model->rowModel(index.row())); });
    connect(m_state, &EntryColumnState::sortedMediaDTOsChanged, this, &MediaGridView::showRows);
    connect(m_state, &EntryColumnState::visibleMediaCountChanged, this, &MediaGridView::showRows);
    connect(m_state, &EntryColumnState::scrollToTopTriggerChanged, this, [this] { scrollToTop(); });
    updateGridSize();
    showRows();
}

int MediaGridView::cellSide() const {
    // The width the list lays its cells out in: it keeps room for the scroll bar it may need.
    const int width = maximumViewportSize().width() - 2 -
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    // Rounding down keeps three pitches within the width: 308 gives a side of 100, and 3 * 102 =
    // 306 fits. Below a width of 36 the floor of 10 applies instead.
    return std::max(10, (width - columns * spacing) / columns);
}

void MediaGridView::updateGridSize() {
    const int pitch = cellSide() + spacing;
    setGridSize(QSize(pitch, pitch));
}

void MediaGridView::showRows() {
    m_model->setRows(m_state->sortedMediaDTOs().mid(0, m_state->visibleMediaCount()));
    // Queued, so that a page added in answer to the report does not re-enter showRows() while it
    // runs. With the view as context, a pending call is dropped when the view is destroyed.
    QTimer::singleShot(0, this, &MediaGridView::reportShownCells);
}

void MediaGridView::resizeEvent(QResizeEvent* event) {
    // Set before the base class handles the resize, so its layout wraps by the new pitch.
    updateGridSize();
    QListView::resizeEvent(event);
    QTimer::singleShot(0, this, &MediaGridView::reportShownCells);
}

void MediaGridView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    reportShownCells();
}

void MediaGridView::reportShownCells() {
    const int count = m_model->rowCount();
    if (count == 0 || !isVisible())
        return;
    // Cells are laid out in reading order: the last one whose top is above the bottom edge.
    const int bottom = viewport()->height();
    // Binary search for the first cell whose top is at or below the bottom edge; it relies on tops
    // never decreasing with the index. With row tops at 0, 102, 204 and 306 and a height of 300,
    // low ends at 9 and cell 8 is reported.
    int low = 0;
    int high = count;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (visualRect(m_model->index(mid)).top() < bottom)
            low = mid + 1;
        else
            high = mid;
    }
    if (low > 0)
        m_state->mediaCellShown(low - 1);
}

bool MediaGridView::showsAttachment(const QUuid& attachmentID) const {
    if (!isVisible())
        return false;
    const QRect area = viewport()->rect();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QRect rect = visualRect(m_model->index(row));
        // Later cells start no higher, so the search can stop here. Cells scrolled off above the
        // viewport are passed over by the intersection test instead.
        if (rect.top() >= area.bottom())
            break;
        if (rect.intersects(area) && m_model->rowModel(row)->attachmentID == attachmentID)
            return true;
    }
    return false;
}
