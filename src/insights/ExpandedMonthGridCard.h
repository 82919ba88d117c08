#pragma once

#include "platform/Motion.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>

class MoodReviewState;
class QVariantAnimation;

// One month of the mood review, painted as one widget: the month's name over a grid of seven
// columns with one square per day (the 1st always in the first column), coloured by the day's
// mood. Clicking a square selects its day in the review, clicking the selected day clears the
// selection; every card of the review shares that one selection. A new mood map fades the
// squares from their old colours to the new ones (0.3 s, ease in and out); the selection ring
// leaves one day and reaches the next with a short spring.
class ExpandedMonthGridCard : public QWidget {
    Q_OBJECT
public:
    // A click on a day moves the selection with this spring: response 0.25 s, damping fraction
    // 0.7, settled after about 0.35 s.
    static constexpr Motion::Spring selectionSpring{0.25, 0.7, 350};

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
    // The colour a day's square is painted in now (partway through a fade, a blend).
    QColor squareColor(const QDate& day) const;
    // Whether a fade or a ring move is still running.
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect gridRect() const;
    QColor noMoodColor() const;
    QColor mapColor(const QDate& day) const;
    void showMapAsItIs();
    void fadeToNewMap();
    void moveRing();

    MoodReviewState* m_state;
    int m_monthIndex;
    QString m_monthName;
    QDate m_pressed;
    // The fade: the colours of the days with a mood under the map last shown, and the colours
    // the fade started from (only days whose colour changes).
    QHash<QDate, QColor> m_shownColors;
    QHash<QDate, QColor> m_fadeFrom;
    QVariantAnimation* m_fade;
    // The ring: the day it leaves and the day it reaches.
    std::optional<QDate> m_ringFrom;
    std::optional<QDate> m_ringTo;
    QVariantAnimation* m_ring;
};
