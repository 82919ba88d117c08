#pragma once

#include "insights/HistoryDTO.h"
#include "platform/DelayTimer.h"
#include "platform/LatestOnly.h"
#include "store/EntryChange.h"

#include <QWidget>

#include <memory>
#include <vector>

class JournalEntry;
class ModelContext;
class NavigationState;
class QStackedLayout;
class ThisDayInHistoryView;

// The middle column while "This Day in History" is selected: loads, on a worker thread over a
// context of its own, every live entry written on today's month and day in any year, and shows
// them in a ThisDayInHistoryView (a spinner until the first load is in). Changes to entries on
// that day, to listed entries and bulk changes reload it, 0.3 s after the last of a burst.
//
// Only the newest load delivers; a load that finishes after the column has gone is dropped.
class ThisDayInHistoryContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr int reloadDelayMs = 300;

    ThisDayInHistoryContainer(NavigationState* navState, ModelContext& context, QWidget* parent = nullptr);
    ~ThisDayInHistoryContainer() override;

    bool isLoading() const { return m_isLoading; }
    const std::vector<HistoryDTO>& historyDTOs() const { return m_historyDTOs; }
    ThisDayInHistoryView* view() const { return m_view; }

    void loadHistory();
    void handleEntryUpdated(const EntryChange& change);
    void scheduleReload();

signals:
    // A load began reading / delivered its records.
    void loadStarted();
    void loadFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ModelContext& m_context;
    std::vector<HistoryDTO> m_historyDTOs;
    bool m_isLoading = true;
    bool m_started = false;
    LatestOnly m_loads;
    DelayTimer m_historyLoadTask;
    QStackedLayout* m_stack;
    QWidget* m_progress;
    ThisDayInHistoryView* m_view;
};
