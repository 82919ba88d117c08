#pragma once

#include "insights/DayMoodDTO.h"

#include <QWidget>

class AsyncThumbnailView;
class ExpandedMonthGridCard;
class MainWindowState;
class MoodDayStripSlot;
class MoodDistributionBar;
class MoodReviewState;
class NavigationState;
class QLabel;
class QPushButton;
class QToolButton;
class StatPill;

// The mood review: one calendar year of moods across all journals. A header with the year
// switcher, the distribution bar and the statistics; twelve month cards in three columns; and,
// while a day with a mood is selected, a strip with that day's entry and "Open Entry".
class MoodDotReviewView : public QWidget {
    Q_OBJECT
public:
    MoodDotReviewView(MainWindowState* window, NavigationState* navState, QWidget* parent = nullptr);

    MoodReviewState* state() const { return m_state; }
    QToolButton* previousYearButton() const { return m_previous; }
    QToolButton* nextYearButton() const { return m_next; }
    QString shownYear() const;
    // The statistics shown, in order.
    QList<StatPill*> statPills() const;
    MoodDistributionBar* distributionBar() const { return m_bar; }
    ExpandedMonthGridCard* monthCard(int monthIndex) const;
    // The day strip; hidden while no selected day has a mood (the room it leaves closes with a
    // short motion).
    QWidget* detailStrip() const { return m_strip; }
    QWidget* detailStripSlot() const;
    // Whether the strip or a month card is still moving.
    bool isAnimating() const;
    QLabel* detailTitle() const { return m_detailTitle; }
    QLabel* detailJournal() const { return m_detailJournal; }
    AsyncThumbnailView* detailThumbnail() const { return m_thumbnail; }
    QPushButton* openEntryButton() const { return m_openEntry; }

    // Selects the record's journal (when it still is one), leaves the review, and selects the
    // entry once the window has reacted to the new journal.
    void openEntry(const DayMoodDTO& record);

private:
    void showStatistics();
    void showDetail();

    MainWindowState* m_window;
    NavigationState* m_navState;
    MoodReviewState* m_state;
    QToolButton* m_previous;
    QToolButton* m_next;
    QLabel* m_year;
    MoodDistributionBar* m_bar;
    QLabel* m_failure; // why the moods could not be read, in place of the figures
    StatPill* m_tracked;
    StatPill* m_topMood;
    StatPill* m_streak;
    QList<ExpandedMonthGridCard*> m_cards;
    QWidget* m_strip;
    MoodDayStripSlot* m_stripSlot;
    QLabel* m_badge;
    QLabel* m_detailDate;
    QLabel* m_detailJournal;
    QLabel* m_detailTitle;
    AsyncThumbnailView* m_thumbnail;
    QPushButton* m_openEntry;
};
