#pragma once

#include "entrylist/calendar/CalendarDayBuckets.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QDate>
#include <QPropertyAnimation>
#include <QUuid>

#include <optional>

class ThumbnailLoader;

// The calendar's scrolling list of months, newest first: each month a title row that stays
// pinned at the top while its month scrolls, over a Sunday-first grid of day cells. Only the
// months and cells in view are drawn, so a journal of many years costs no more than one screen.
class CalendarMonthGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CalendarMonthGridView(ThumbnailLoader* thumbnails, QWidget* parent = nullptr);

    void setBuckets(const CalendarDayBuckets& buckets);
    const CalendarDayBuckets& buckets() const { return m_buckets; }
    void setJournalColor(const QColor& color);
    void setSelectedEntryID(const std::optional<QUuid>& id);

    // Where a day's cell is in the viewport (it may lie outside the visible part); none for a
    // day of a month not shown.
    std::optional<QRect> cellRect(const QDate& day) const;
    // The day whose cell is under a viewport point.
    std::optional<QDate> dayAt(const QPoint& viewportPoint) const;
    // The scroll offset at which the month's title stands at the top; none for a month not shown.
    std::optional<int> monthOffset(const QDate& month) const;

    // Puts the month's title at the top of the view, at once.
    void scrollToMonth(const QDate& month);
    // Back to the very top, with a short spring.
    void scrollToTop();
    // The side, in device pixels, of the largest square a day's picture is drawn in.
    int pictureSidePixels() const;

    // Layout metrics, in points.
    static constexpr int sidePadding = 10;
    static constexpr int columnSpacing = 6;
    static constexpr int rowSpacing = 6;
    static constexpr int gridTopPadding = 8;
    static constexpr int gridBottomPadding = 32;
    static constexpr int listBottomPadding = 12;

signals:
    void dayClicked(const QDate& day);
    void dayContextMenuRequested(const QDate& day, const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Section {
        QDate month;
        int top = 0;     // in content coordinates
        int gridTop = 0; // first cell row
        int height = 0;  // title, grid and its padding
        int blanks = 0;
        int days = 0;
    };

    void relayout();
    int headerHeight() const;
    double columnWidth() const;
    double cellHeight() const;
    QRectF cellRectInContent(const Section& section, int index) const;
    void paintHeader(QPainter& painter, const Section& section, int y);

    ThumbnailLoader* m_thumbnails;
    CalendarDayBuckets m_buckets;
    QColor m_journalColor{0, 122, 255};
    std::optional<QUuid> m_selectedEntryID;
    QList<Section> m_sections;
    int m_contentHeight = 0;
    QPropertyAnimation m_scrollAnimation;
};
