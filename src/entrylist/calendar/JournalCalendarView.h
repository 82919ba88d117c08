#pragma once

#include "entrylist/calendar/CalendarDayBuckets.h"
#include "entrylist/calendar/CalendarNewEntry.h"
#include "navigation/EntryListDTO.h"
#include "platform/DelayTimer.h"
#include "platform/LatestOnly.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

class CalendarMonthGridView;
class ThumbnailLoader;
class DayEntriesPopoverView;
class EmptyStateView;
class Journal;
class ModelContext;
class NavigationState;
class Popover;
class QStackedLayout;

// The entry column's calendar mode: a fixed row of weekday labels ("Sun" … "Sat") over the
// months that hold the shown rows, newest first, as grids of day cells. It is handed the
// column's filtered rows each time they change. Rows that differ from the rows shown in up to
// tens of thousands of places (an edit, a sync's new entries) are sorted into days at once, from
// the days of the rows shown, so the calendar changes in the turn the list and the sidebar do;
// other rows (another journal, a reload, the calendar's first rows) are sorted on a worker, and a sorting
// that a newer one has overtaken never replaces the newer result. With no rows it shows "No Calendar
// Entries".
//
// A click on a day with one entry selects it; on a day with several it opens a popover listing
// them, with "New Entry on This Date"; every day's context menu offers "New Entry on <date>".
// Each selection change scrolls, 0.05 s later, to the selected entry's month when it is shown;
// each change of the scroll-to-top trigger scrolls back to the top.
class JournalCalendarView : public QWidget {
    Q_OBJECT
public:
    JournalCalendarView(NavigationState* navState, ModelContext& context, QWidget* parent = nullptr);
    ~JournalCalendarView() override;

    // The rows to show, newest first. A list equal to the current one changes nothing.
    void setDtos(const EntryListRows& dtos);
    const EntryListRows& dtos() const { return m_dtos; }
    void setJournalColor(const QColor& color);
    QColor journalColor() const { return m_journalColor; }
    // The journal a new entry goes into.
    void setActiveJournal(std::shared_ptr<Journal> journal);
    // Scrolls to the top whenever the value changes (not when first set).
    void setScrollToTopTrigger(int trigger);
    // Starts the place and weather fill of an entry made here.
    void setPlaceAndWeatherStarter(CalendarNewEntry::PlaceAndWeatherStarter starter);

    // Makes a new entry on the day, at the current time of day.
    void createEntry(const QDate& day);

    CalendarMonthGridView* grid() const { return m_grid; }
    const CalendarDayBuckets& buckets() const;
    // Rows that differ from the rows shown in more places than this are sorted on a worker; so are
    // rows that keep none of them past `newRowsLimit` (another journal, the calendar's first rows).
    static constexpr qsizetype followLimit = 50000;
    static constexpr qsizetype newRowsLimit = 2000;

    // True once the newest sorting of the rows has been shown.
    bool isBucketingCurrent() const { return !m_bucketing; }
    // The open entries popover's content, or null.
    DayEntriesPopoverView* openPopover() const;
    Popover* popover() const;
    // The weekday labels as shown.
    static const QStringList& daysOfWeek();

    static constexpr int selectionScrollDelayMs = 50;

signals:
    // A new sorting of the rows is on screen.
    void bucketsChanged();

private:
    void bucketEntriesByDay();
    // Shows the buckets of `rows`, whose local days in the zone `zone` are `days`.
    void showSorted(const EntryListRows& rows, const QList<QDate>& days, const QByteArray& zone,
                    const CalendarDayBuckets& buckets);
    void handleDayClick(const QDate& day);
    void showContextMenu(const QDate& day, const QPoint& globalPosition);
    void showPopover(const QDate& day);
    void closePopover();
    void refreshPopover();
    void selectionChanged();
    void scrollToSelectedMonth();

    NavigationState* m_navState;
    ModelContext& m_context;
    std::shared_ptr<Journal> m_activeJournal;
    EntryListRows m_dtos;
    QColor m_journalColor{0, 122, 255};
    std::optional<int> m_scrollToTopTrigger;
    CalendarNewEntry::PlaceAndWeatherStarter m_startPlaceAndWeather;

    ThumbnailLoader* m_thumbnails;
    QStackedLayout* m_stack;
    EmptyStateView* m_empty;
    CalendarMonthGridView* m_grid;
    LatestOnly m_latest;
    bool m_bucketing = false;
    // The rows the buckets shown were made of, with their local days and the zone of those days:
    // what a change of the rows is followed from.
    std::optional<EntryListRows> m_sortedRows;
    QList<QDate> m_sortedDays;
    QByteArray m_sortedZone;
    DelayTimer m_selectionScroll;
    QPointer<Popover> m_popover;
    QPointer<DayEntriesPopoverView> m_popoverContent;
    QWidget* m_popoverAnchor;
};

// The fixed row of weekday labels above the months.
class CalendarWeekdayHeader : public QWidget {
    Q_OBJECT
public:
    explicit CalendarWeekdayHeader(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {70, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
