/*
 * Draws one month's days as coloured squares and turns clicks on them into changes of the shared
 * selection. A click only writes to MoodReviewState; the ring moves when the state's signal comes
 * back, so a card follows its own clicks and changes made elsewhere by one path. The two
 * animations run from 0 to 1 and merely ask for repaints, while painting reads their progress and
 * works out the colours. Square positions are recomputed from the state's year on each use, and
 * painting, hit testing and tooltips share them.
 */
#include "insights/ExpandedMonthGridCard.h"

#include "insights/MoodReviewState.h"
#include "insights/MoodStatistics.h"
#include "platform/Motion.h"
#include "ui/EditorStyle.h"
#include "ui/MoodStyle.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr int padding = 16;
constexpr int spacing = 10;
constexpr int square = 22;
constexpr int gap = 6;
constexpr int columns = 7;
constexpr int gridWidth = columns * square + (columns - 1) * gap; // 190

QFont titleFont() {
    return EditorStyle::font(15, QFont::Bold);
}

// A new mood map fades in over 0.3 s, easing in and out.
constexpr int fadeMilliseconds = 300;

// Starts and ends at rest; the last point (1, 1) makes the curve finish exactly on the new colour.
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Where a running animation is, 1 once it has ended (or never ran).
qreal progressOf(const QVariantAnimation* animation) {
    // Testing the state lets a ring set in the constructor, whose animation was never started, be
    // drawn at full strength.
    return animation->state() == QAbstractAnimation::Running ? animation->currentValue().toReal() : 1.0;
}

// Alpha is mixed like the other channels: halfway from 0.12 to 1 gives 0.56, so a square gaining a
// mood also grows more opaque.
QColor blend(const QColor& from, const QColor& to, qreal share) {
    share = std::clamp<qreal>(share, 0, 1);
    const auto mix = [share](float a, float b) { return a + (b - a) * float(share); };
    QColor result;
    result.setRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                   mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
    return result;
}

// The caller starts it; `owner` is its parent and deletes it. Each new value repaints the owner.
QVariantAnimation* unitAnimation(int milliseconds, const QEasingCurve& curve, QWidget* owner) {
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner, qOverload<>(&QWidget::update));
    return animation;
}

} // namespace

ExpandedMonthGridCard::ExpandedMonthGridCard(MoodReviewState* state, int monthIndex, const QString& monthName,
                                             QWidget* parent)
    : QWidget(parent), m_state(state), m_monthIndex(monthIndex), m_monthName(monthName) {
    setObjectName(QStringLiteral("monthCard_%1").arg(monthIndex));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_fade = unitAnimation(fadeMilliseconds, easeInOut(), this);
    m_ring = unitAnimation(selectionSpring.milliseconds, Motion::springCurve<selectionSpring>(), this);
    // Needs m_fade, which it stops. The ring's day is then set directly, so a card created with a
    // selection shows it at once, without the spring.
    showMapAsItIs();
    m_ringTo = state->selectedDate();

    // Everything shown is drawn from the review's state: repaint whenever it changes.
    connect(state, &MoodReviewState::moodMapChanged, this, &ExpandedMonthGridCard::fadeToNewMap);
    connect(state, &MoodReviewState::selectedDateChanged, this, &ExpandedMonthGridCard::moveRing);
    connect(state, &MoodReviewState::selectedYearChanged, this, [this] {
        // Another year's days: they show the map as it is (a new one follows), without a fade.
        showMapAsItIs();
        updateGeometry();
        update();
    });
}

// Days without a mood get no entry here; squareColor() gives them the faint grey, read from the
// palette at that moment.
void ExpandedMonthGridCard::showMapAsItIs() {
    m_fade->stop();
    m_fadeFrom.clear();
    m_shownColors.clear();
    for (const QDate& day : days())
        if (const QColor color = mapColor(day); color.isValid())
            m_shownColors.insert(day, color);
}

QColor ExpandedMonthGridCard::noMoodColor() const {
    return EditorStyle::withAlpha(EditorStyle::secondary(palette()), 0.12);
}

// An invalid colour means the day has no record, and callers test for that.
QColor ExpandedMonthGridCard::mapColor(const QDate& day) const {
    const auto found = m_state->moodMap().constFind(day);
    return found == m_state->moodMap().constEnd() ? QColor() : MoodStyle::color(found->mood);
}

// The target comes from the colours last taken over, not from the live map, so a square never
// jumps ahead of its fade. A day absent from m_fadeFrom keeps its colour throughout.
QColor ExpandedMonthGridCard::squareColor(const QDate& day) const {
    const QColor target = m_shownColors.value(day, noMoodColor());
    const auto from = m_fadeFrom.constFind(day);
    if (from == m_fadeFrom.constEnd() || m_fade->state() != QAbstractAnimation::Running)
        return target;
    return blend(*from, target, progressOf(m_fade));
}

bool ExpandedMonthGridCard::isAnimating() const {
    return m_fade->state() == QAbstractAnimation::Running || m_ring->state() == QAbstractAnimation::Running;
}

void ExpandedMonthGridCard::fadeToNewMap() {
    // Every square starts from the colour it shows now, even partway through an earlier fade.
    QHash<QDate, QColor> from;
    // Both tables are built aside because squareColor() still reads the old ones, and the running
    // fade, for the days left in the loop.
    QHash<QDate, QColor> shown;
    for (const QDate& day : days()) {
        const QColor now = squareColor(day);
        const QColor color = mapColor(day);
        if (color.isValid())
            shown.insert(day, color);
        // Days that already look right are left out; if that is all of them, no animation starts.
        if (now != (color.isValid() ? color : noMoodColor()))
            from.insert(day, now);
    }
    // Starting an animation that is already running does nothing, so it is stopped first to begin
    // again at 0.
    m_fade->stop();
    m_fadeFrom = std::move(from);
    m_shownColors = std::move(shown);
    if (!m_fadeFrom.isEmpty())
        m_fade->start();
    update();
}

void ExpandedMonthGridCard::moveRing() {
    const std::optional<QDate> selected = m_state->selectedDate();
    // A signal that repeats the same day must not replay the spring.
    if (selected == m_ringTo)
        return;
    // Either end may be empty or lie in another month. No square matches it then, so when the
    // selection changes month, one card fades its ring out while the other fades its own in.
    m_ringFrom = m_ringTo;
    m_ringTo = selected;
    m_ring->stop();
    m_ring->start();
    update();
}

QList<QDate> ExpandedMonthGridCard::days() const {
    return MoodStatistics::monthDays(m_state->selectedYear(), m_monthIndex);
}

int ExpandedMonthGridCard::rowCount() const {
    // Rounds up: 31 days give 37 / 7 = 5 rows, 28 give 34 / 7 = 4, and an empty month gives 0.
    return int((days().size() + columns - 1) / columns);
}

QRect ExpandedMonthGridCard::gridRect() const {
    const int top = padding + QFontMetrics(titleFont()).height() + spacing;
    const int rows = rowCount();
    // Gaps lie only between rows, so five rows take 5 × 22 + 4 × 6 = 134; without the test, no
    // rows would give −6.
    return QRect(padding, top, gridWidth, rows > 0 ? rows * square + (rows - 1) * gap : 0);
}

QRect ExpandedMonthGridCard::squareRect(const QDate& day) const {
    const QList<QDate> shown = days();
    const qsizetype index = shown.indexOf(day);
    if (index < 0)
        return QRect();
    const QRect grid = gridRect();
    // The 10th has index 9, so row 1 and column 2, and its left edge is 16 + 2 × 28 = 72.
    const int row = int(index / columns);
    const int column = int(index % columns);
    return QRect(grid.left() + column * (square + gap), grid.top() + row * (square + gap), square, square);
}

// The gaps between squares belong to no day: a point there gives an invalid date.
QDate ExpandedMonthGridCard::dayAt(const QPoint& pos) const {
    for (const QDate& day : days()) {
        if (squareRect(day).contains(pos))
            return day;
    }
    return QDate();
}

QString ExpandedMonthGridCard::helpText(const QDate& day) const {
    const auto found = m_state->moodMap().constFind(day);
    // A day without a record is passed as a null pointer.
    return MoodStatistics::dayHelpText(day, found == m_state->moodMap().constEnd() ? nullptr : &*found);
}

QSize ExpandedMonthGridCard::sizeHint() const {
    // Five rows are kept for every month, so the cards of a row line up.
    const int top = padding + QFontMetrics(titleFont()).height() + spacing;
    // No month needs more than five rows, as 31 days fill four rows and three squares of the
    // fifth.
    return QSize(gridWidth + 2 * padding, top + 5 * square + 4 * gap + padding);
}

void ExpandedMonthGridCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = EditorStyle::secondary(palette());
    painter.setPen(Qt::NoPen);
    painter.setBrush(EditorStyle::withAlpha(secondary, 0.04));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);

    painter.setFont(titleFont());
    painter.setPen(secondary);
    painter.drawText(QRect(padding, padding, gridWidth, QFontMetrics(titleFont()).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_monthName);

    // A spring may overshoot 1, which would give the day being left a negative share and the new
    // one too much alpha.
    const qreal ringShare = std::clamp<qreal>(progressOf(m_ring), 0, 1);
    const QColor ringColor = EditorStyle::primary(palette());
    for (const QDate& day : days()) {
        const QRectF box = squareRect(day);
        painter.setPen(Qt::NoPen);
        painter.setBrush(squareColor(day));
        painter.drawRoundedRect(box, 4, 4);
        // Once the spring has ended the share is 1, so the day left gets 0 and m_ringFrom need not
        // be cleared.
        const qreal ring = day == m_ringTo ? ringShare : day == m_ringFrom ? 1 - ringShare : 0;
        if (ring > 0) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(EditorStyle::withAlpha(ringColor, ringColor.alphaF() * ring), 2));
            // The 2-wide pen straddles its outline; moving that in by 1 keeps the ring inside the
            // square.
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        }
    }
}

void ExpandedMonthGridCard::mousePressEvent(QMouseEvent* event) {
    // Another button, or a press beside the squares, leaves an invalid date that no release can
    // match.
    m_pressed = event->button() == Qt::LeftButton ? dayAt(event->position().toPoint()) : QDate();
    event->accept();
}

void ExpandedMonthGridCard::mouseReleaseEvent(QMouseEvent* event) {
    const QDate day = dayAt(event->position().toPoint());
    // Press and release must hit the same day, so dragging off a square cancels the click.
    const bool clicked = event->button() == Qt::LeftButton && day.isValid() && day == m_pressed;
    m_pressed = QDate();
    if (!clicked)
        return;
    const std::optional<QDate> selected = m_state->selectedDate();
    m_state->setSelectedDate(selected && *selected == day ? std::nullopt : std::optional<QDate>(day));
}

bool ExpandedMonthGridCard::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QDate day = dayAt(help->pos());
        if (day.isValid())
            QToolTip::showText(help->globalPos(), helpText(day), this, squareRect(day));
        else
            QToolTip::hideText();
        // Handled here even between squares, where an open tooltip is hidden. The rectangle given
        // to showText() makes the tip vanish once the cursor leaves that square.
        return true;
    }
    return QWidget::event(event);
}
