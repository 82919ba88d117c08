#pragma once

#include <QDate>
#include <QList>
#include <QWidget>

class MoodReviewState;

// One month of the mood review, painted as one widget: the month's name over a grid of seven
// columns with one square per day (the 1st always in the first column), coloured by the day's
// mood. Clicking a square selects its day in the review, clicking the selected day clears the
// selection; every card of the review shares that one selection.
class ExpandedMonthGridCard : public QWidget {
    Q_OBJECT
public:
    ExpandedMonthGridCard(MoodReviewState* state, int monthIndex, const QString& monthName,
                          QWidget* parent = nullptr);

    int monthIndex() const { return m_monthIndex; }
    QString monthName() const { return m_monthName; }
    // The days shown, in order (recomputed from the review's year).
    QList<QDate> days() const;
    int rowCount() const;
    // The square of a day of this month, in widget coordinates; empty for another day.
    QRect squareRect(const QDate& day) const;
    // The day whose square lies under `pos`, if any.
    QDate dayAt(const QPoint& pos) const;
    // The tooltip of a day's square.
    QString helpText(const QDate& day) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect gridRect() const;

    MoodReviewState* m_state;
    int m_monthIndex;
    QString m_monthName;
    QDate m_pressed;
};
