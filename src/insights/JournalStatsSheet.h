#pragma once

#include "insights/LibraryStatistics.h"
#include "platform/LatestOnly.h"

#include <QDialog>

#include <optional>

class ModelContext;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The library statistics sheet: a 580 × 620 window-modal dialog with a header, a middle area
// (a spinner while the figures are computed, then the statistics page, nothing when the
// library has no live entries, or a message saying so when the store could not be read) and a
// "Done" button. It only reads; closing is its one action.
//
// Each time it is shown it starts one load: the entries are read and counted on a worker thread
// over a context of its own, so the window stays responsive however large the library is. A
// load that finishes after the sheet has gone is dropped.
class JournalStatsSheet : public QDialog {
    Q_OBJECT
public:
    explicit JournalStatsSheet(ModelContext& context, QWidget* parent = nullptr);
    ~JournalStatsSheet() override;

    bool isCalculating() const { return m_isCalculating; }
    const std::optional<LibraryStatistics::CalculatedStats>& stats() const { return m_stats; }
    // Why the last load could not read the store; none when it could.
    const std::optional<QString>& loadFailure() const { return m_loadFailure; }

    // Reads and counts in the background; returns at once.
    void loadStats();

signals:
    // A load finished (with or without figures).
    void loadFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showMiddleArea();
    QWidget* makeStatisticsPage(const LibraryStatistics::CalculatedStats& stats);

    ModelContext& m_context;
    bool m_isCalculating = true;
    std::optional<LibraryStatistics::CalculatedStats> m_stats;
    std::optional<QString> m_loadFailure;
    LatestOnly m_loads;
    QStackedWidget* m_middle;
    QWidget* m_progressPage;
    QScrollArea* m_statsPage;
    QWidget* m_emptyPage;
    QWidget* m_failurePage;
    QLabel* m_failureReason;
};
