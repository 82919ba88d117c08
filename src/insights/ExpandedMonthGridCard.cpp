#include "insights/ExpandedMonthGridCard.h"

#include "editor/EditorStyle.h"
#include "editor/MoodStyle.h"
#include "insights/MoodReviewState.h"
#include "insights/MoodStatistics.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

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

} // namespace

ExpandedMonthGridCard::ExpandedMonthGridCard(MoodReviewState* state, int monthIndex, const QString& monthName,
                                             QWidget* parent)
    : QWidget(parent), m_state(state), m_monthIndex(monthIndex), m_monthName(monthName) {
    setObjectName(QStringLiteral("monthCard_%1").arg(monthIndex));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Everything shown is drawn from the review's state: repaint whenever it changes.
    const auto repaint = [this] {
        updateGeometry();
        update();
    };
    connect(state, &MoodReviewState::moodMapChanged, this, repaint);
    connect(state, &MoodReviewState::selectedDateChanged, this, repaint);
    connect(state, &MoodReviewState::selectedYearChanged, this, repaint);
}

QList<QDate> ExpandedMonthGridCard::days() const {
    return MoodStatistics::monthDays(m_state->selectedYear(), m_monthIndex);
}

int ExpandedMonthGridCard::rowCount() const {
    return int((days().size() + columns - 1) / columns);
}

QRect ExpandedMonthGridCard::gridRect() const {
    const int top = padding + QFontMetrics(titleFont()).height() + spacing;
    const int rows = rowCount();
    return QRect(padding, top, gridWidth, rows > 0 ? rows * square + (rows - 1) * gap : 0);
}

QRect ExpandedMonthGridCard::squareRect(const QDate& day) const {
    const QList<QDate> shown = days();
    const qsizetype index = shown.indexOf(day);
    if (index < 0)
        return QRect();
    const QRect grid = gridRect();
    const int row = int(index / columns);
    const int column = int(index % columns);
    return QRect(grid.left() + column * (square + gap), grid.top() + row * (square + gap), square, square);
}

QDate ExpandedMonthGridCard::dayAt(const QPoint& pos) const {
    for (const QDate& day : days()) {
        if (squareRect(day).contains(pos))
            return day;
    }
    return QDate();
}

QString ExpandedMonthGridCard::helpText(const QDate& day) const {
    const auto found = m_state->moodMap().constFind(day);
    return MoodStatistics::dayHelpText(day, found == m_state->moodMap().constEnd() ? nullptr : &*found);
}

QSize ExpandedMonthGridCard::sizeHint() const {
    // Five rows are kept for every month, so the cards of a row line up.
    const int top = padding + QFontMetrics(titleFont()).height() + spacing;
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

    const MoodMap& moods = m_state->moodMap();
    const std::optional<QDate> selected = m_state->selectedDate();
    const QColor noMood = EditorStyle::withAlpha(secondary, 0.12);
    for (const QDate& day : days()) {
        const QRectF box = squareRect(day);
        const auto found = moods.constFind(day);
        painter.setPen(Qt::NoPen);
        painter.setBrush(found == moods.constEnd() ? noMood : MoodStyle::color(found->mood));
        painter.drawRoundedRect(box, 4, 4);
        if (selected && *selected == day) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(EditorStyle::primary(palette()), 2));
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        }
    }
}

void ExpandedMonthGridCard::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton ? dayAt(event->position().toPoint()) : QDate();
    event->accept();
}

void ExpandedMonthGridCard::mouseReleaseEvent(QMouseEvent* event) {
    const QDate day = dayAt(event->position().toPoint());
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
        return true;
    }
    return QWidget::event(event);
}
