#pragma once

#include "insights/HistoryDTO.h"

#include <QDate>
#include <QWidget>

#include <vector>

class EmptyStateView;
class HistoryListModel;
class HistoryThumbnails;
class NavigationState;
class QLabel;
class QListView;
class QStackedLayout;

// The column of "This Day in History": a header with today's date, three figures (entries,
// years, words) and the span of years, then the cards of the records, or an empty state. Picking
// a card selects its entry for the whole window, whatever journal it belongs to.
class ThisDayInHistoryView : public QWidget {
    Q_OBJECT
public:
    ThisDayInHistoryView(NavigationState* navState, QWidget* parent = nullptr);

    void setDtos(std::vector<HistoryDTO> dtos);
    void setTodayDate(const QDate& date);
    // The last read of the store failed (why, in the user's words, to follow a colon; empty when
    // it read): the column says so in place of figures and cards that would be untrue.
    void setLoadFailure(const QString& reason);
    QDate todayDate() const { return m_todayDate; }

    HistoryListModel* model() const { return m_model; }
    QListView* list() const { return m_list; }
    HistoryThumbnails* thumbnails() const { return m_thumbnails; }

private:
    void updateHeader();
    void showSelection();

    NavigationState* m_navState;
    QDate m_todayDate;
    HistoryListModel* m_model;
    HistoryThumbnails* m_thumbnails;
    QLabel* m_dateLabel;
    QLabel* m_entries;
    QLabel* m_years;
    QLabel* m_words;
    QWidget* m_spanRow;
    QWidget* m_figures;
    QString m_loadFailure;
    QLabel* m_span;
    QStackedLayout* m_body;
    EmptyStateView* m_empty = nullptr;
    QListView* m_list;
};
