/*
 * Stacks the months of the day buckets as sections in content coordinates and paints those that
 * meet the viewport. relayout builds the section list and the scroll range from the buckets and
 * the viewport's size. Painting, hit testing and scrolling all read that list, using the scroll
 * bar's value to pass between content and viewport coordinates. New buckets and resizes therefore
 * run relayout, while a new colour, selection or thumbnail only repaints. Clicks and context menus
 * find their day through dayAt and leave as signals.
 */
#include "entrylist/calendar/CalendarMonthGridView.h"

#include "entrylist/ThumbnailLoader.h"
#include "entrylist/calendar/DayCellDTOView.h"
#include "platform/Clock.h"
#include "platform/DateStyle.h"
#include "ui/ListViewSupport.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace {

constexpr int headerPaddingX = 10;
constexpr int headerPaddingY = 8;

// headerHeight measures with this font and paintHeader draws with it, so a change here keeps the
// title's height and its text in step.
QFont headlineFont(const QFont& base) {
    QFont font = ListViewSupport::headlineFont(base);
    font.setBold(true);
    return font;
}

} // namespace

CalendarMonthGridView::CalendarMonthGridView(ThumbnailLoader* thumbnails, QWidget* parent)
    : QAbstractScrollArea(parent), m_thumbnails(thumbnails) {
    setObjectName(QStringLiteral("CalendarMonthGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(24);
    // Each scroll step repaints the whole viewport, because the pinned title does not move along
    // with the cells.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    // The animation writes the scroll bar's own value, so its steps repaint through the connection
    // above.
    m_scrollAnimation.setTargetObject(verticalScrollBar());
    m_scrollAnimation.setPropertyName("value");
    m_scrollAnimation.setDuration(300);
    m_scrollAnimation.setEasingCurve(QEasingCurve::OutCubic);
    if (m_thumbnails)
        connect(m_thumbnails, &ThumbnailLoader::thumbnailReady, viewport(), qOverload<>(&QWidget::update));
}

void CalendarMonthGridView::setBuckets(const CalendarDayBuckets& buckets) {
    m_buckets = buckets;
    // The months may differ in number and length, so section tops and the scroll range are rebuilt
    // before the repaint reads them.
    relayout();
    viewport()->update();
}

void CalendarMonthGridView::setJournalColor(const QColor& color) {
    if (color == m_journalColor)
        return;
    m_journalColor = color;
    viewport()->update();
}

void CalendarMonthGridView::setSelectedEntryID(const std::optional<QUuid>& id) {
    if (id == m_selectedEntryID)
        return;
    m_selectedEntryID = id;
    viewport()->update();
}

int CalendarMonthGridView::headerHeight() const {
    return QFontMetrics(headlineFont(font())).height() + 2 * headerPaddingY;
}

// Seven columns share what the side paddings and six gaps leave: a viewport 700 wide gives (700 -
// 20 - 36) / 7 = 92. The floor of 10 keeps cells from getting a zero or negative width in a very
// narrow view.
double CalendarMonthGridView::columnWidth() const {
    const double available = viewport()->width() - 2 * sidePadding - 6 * columnSpacing;
    return std::max(10.0, available / 7.0);
}

double CalendarMonthGridView::cellHeight() const {
    return columnWidth() / DayCellDTOView::aspectRatio;
}

void CalendarMonthGridView::relayout() {
    m_sections.clear();
    m_sections.reserve(m_buckets.monthsToDisplay.size());
    const int header = headerHeight();
    const double rowHeight = cellHeight();
    int y = 0;
    for (const QDate& month : std::as_const(m_buckets.monthsToDisplay)) {
        Section section;
        section.month = month;
        section.top = y;
        section.gridTop = y + header + gridTopPadding;
        section.blanks = month.dayOfWeek() % 7;
        section.days = month.daysInMonth();
        // Adding 6 rounds the division up to whole weeks: a 31-day month starting on a Saturday
        // has 6 blanks, and (6 + 31 + 6) / 7 gives 6 rows.
        const int rows = (section.blanks + section.days + 6) / 7;
        // Rows have one gap fewer than their count. Rounding up to a whole pixel keeps the last
        // row, whose height is fractional, from reaching past the space reserved for it.
        const int gridHeight = int(std::ceil(rows * rowHeight + std::max(0, rows - 1) * rowSpacing));
        section.height = header + gridTopPadding + gridHeight + gridBottomPadding;
        y += section.height;
        m_sections.append(section);
    }
    m_contentHeight = m_sections.isEmpty() ? 0 : y + listBottomPadding;
    verticalScrollBar()->setPageStep(viewport()->height());
    // Content shorter than the viewport gives the range 0 to 0, so there is nothing to scroll. A
    // shrinking range also pulls the current value back inside it.
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
}

int CalendarMonthGridView::pictureSidePixels() const {
    return int(std::ceil(std::max(columnWidth(), cellHeight()) * devicePixelRatioF()));
}

// The index counts the leading blanks too, so day d sits at blanks + d - 1. With 3 blanks the 15th
// has index 17, which is row 2, column 3, the same column as the 1st.
QRectF CalendarMonthGridView::cellRectInContent(const Section& section, int index) const {
    const int row = index / 7;
    const int column = index % 7;
    const double width = columnWidth();
    const double height = cellHeight();
    return QRectF(sidePadding + column * (width + columnSpacing),
                  section.gridTop + row * (height + rowSpacing), width, height);
}

std::optional<QRect> CalendarMonthGridView::cellRect(const QDate& day) const {
    for (const Section& section : m_sections) {
        if (section.month.year() == day.year() && section.month.month() == day.month()) {
            const QRectF rect = cellRectInContent(section, section.blanks + day.day() - 1);
            // Cell edges are fractional; toAlignedRect grows the result to the whole pixels that
            // enclose the cell.
            return rect.translated(0, -verticalScrollBar()->value()).toAlignedRect();
        }
    }
    return std::nullopt;
}

std::optional<QDate> CalendarMonthGridView::dayAt(const QPoint& viewportPoint) const {
    const QPointF point(viewportPoint.x(), viewportPoint.y() + verticalScrollBar()->value());
    // The pinned title covers the cells beneath it.
    if (viewportPoint.y() < headerHeight() && !m_sections.isEmpty())
        return std::nullopt;
    for (const Section& section : m_sections) {
        // The bottom edge is excluded, so a point on the border of two months belongs to the lower
        // one.
        if (point.y() < section.top || point.y() >= section.top + section.height)
            continue;
        for (int day = 1; day <= section.days; ++day) {
            if (cellRectInContent(section, section.blanks + day - 1).contains(point))
                return QDate(section.month.year(), section.month.month(), day);
        }
        // Sections do not overlap, so a point on a title, a gap or a blank ends the search here.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> CalendarMonthGridView::monthOffset(const QDate& month) const {
    for (const Section& section : m_sections) {
        if (section.month.year() == month.year() && section.month.month() == month.month())
            return section.top;
    }
    return std::nullopt;
}

void CalendarMonthGridView::scrollToMonth(const QDate& month) {
    if (const auto offset = monthOffset(month)) {
        // A running animation would overwrite the new value at its next step, so it stops first.
        // setValue clamps to the range, so a month near the end may come to rest below the top.
        m_scrollAnimation.stop();
        verticalScrollBar()->setValue(*offset);
    }
}

void CalendarMonthGridView::scrollToTop() {
    m_scrollAnimation.stop();
    // The start is read afresh on each call, so a repeated call continues from wherever the view
    // stands.
    m_scrollAnimation.setStartValue(verticalScrollBar()->value());
    m_scrollAnimation.setEndValue(0);
    m_scrollAnimation.start();
}

void CalendarMonthGridView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Cell height follows from the width, so a resize moves the top of each section after the
    // first.
    relayout();
}

// Here y is in viewport coordinates, unlike section.top; callers subtract the scroll value
// themselves.
void CalendarMonthGridView::paintHeader(QPainter& painter, const Section& section, int y) {
    const QRect rect(0, y, viewport()->width(), headerHeight());
    // A thin, translucent material: the cells show faintly through it.
    QColor material = palette().color(QPalette::Base);
    material.setAlphaF(0.88f);
    painter.fillRect(rect, material);
    painter.setFont(headlineFont(font()));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect.adjusted(headerPaddingX, 0, -headerPaddingX, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     DateStyle::monthAndYear(section.month));
}

void CalendarMonthGridView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int scroll = verticalScrollBar()->value();
    const int viewHeight = viewport()->height();
    // Read once per paint, so all cells drawn in one pass agree on which day is today.
    const QDate today = Clock::now().toLocalTime().date();
    const QPalette& colors = palette();
    const int header = headerHeight();
    const Section* pinned = nullptr;
    const Section* next = nullptr;
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        const Section& section = m_sections.at(i);
        if (section.top + section.height <= scroll)
            continue;
        // Sections are ordered by top, so nothing after this one can be in view.
        if (section.top >= scroll + viewHeight)
            break;
        if (!pinned) {
            pinned = &section;
            // Both pointers refer into m_sections, which must not change while painting.
            next = i + 1 < m_sections.size() ? &m_sections.at(i + 1) : nullptr;
        }
        painter.save();
        painter.translate(0, -scroll);
        for (int day = 1; day <= section.days; ++day) {
            const QRectF rect = cellRectInContent(section, section.blanks + day - 1);
            if (rect.bottom() < scroll || rect.top() > scroll + viewHeight)
                continue;
            const QDate date(section.month.year(), section.month.month(), day);
            const DayCellDTOView cell(date, m_buckets.rowsOn(date), m_journalColor, m_selectedEntryID, today);
            std::optional<QImage> picture;
            // Only cells that passed the check above ask for a picture. Without one the cell is
            // painted with a null image, and thumbnailReady later triggers a repaint.
            if (const EntryListDTORef row = cell.thumbnailRow(); row && m_thumbnails)
                picture = m_thumbnails->thumbnail(row->attachmentID, row->attachmentFilename);
            cell.paint(painter, rect, colors, picture ? &*picture : nullptr);
        }
        // The titles below need viewport coordinates, so the scroll translation is undone first.
        painter.restore();
        if (&section != pinned)
            paintHeader(painter, section, section.top - scroll);
    }
    if (pinned) {
        // The first visible month's title stays at the top until the next title pushes it away.
        int y = std::max(0, pinned->top - scroll);
        // With a header of 30, the next section at 500 and a scroll of 480, y becomes -10: the
        // title slides up by 10 and its bottom meets the next title at 20.
        if (next)
            y = std::min(y, next->top - scroll - header);
        // Drawn after all the cells, since it has to lie over them.
        paintHeader(painter, *pinned, y);
    }
}

void CalendarMonthGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const auto day = dayAt(event->position().toPoint()))
            emit dayClicked(*day);
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CalendarMonthGridView::contextMenuEvent(QContextMenuEvent* event) {
    if (const auto day = dayAt(event->pos())) {
        emit dayContextMenuRequested(*day, event->globalPos());
        // Accepted here, so the event goes no further; a point with no day falls through to the
        // base class.
        event->accept();
        return;
    }
    QAbstractScrollArea::contextMenuEvent(event);
}
