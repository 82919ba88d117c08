#pragma once

#include "insights/MoodStatistics.h"

#include <QWidget>

class MoodReviewState;

// The thin bar of the review's header that splits its width among the moods by their number of
// days in the shown year; grey when the year has none. Each segment's tooltip gives its mood,
// days and truncated share.
class MoodDistributionBar : public QWidget {
    Q_OBJECT
public:
    explicit MoodDistributionBar(MoodReviewState* state, QWidget* parent = nullptr);

    QList<MoodStatistics::DistributionEntry> entries() const;
    // Each segment's span, leading to trailing; a segment raised to its least width pushes the
    // rest past the trailing end.
    QList<QRectF> segmentRects() const;
    // The tooltip at `pos`; empty over the grey bar or past the last segment.
    QString helpTextAt(const QPoint& pos) const;

    QSize sizeHint() const override { return QSize(240, 12); }
    QSize minimumSizeHint() const override { return QSize(120, 12); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    MoodReviewState* m_state;
};
