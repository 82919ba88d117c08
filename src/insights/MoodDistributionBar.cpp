/*
 * Paints the shown year's moods as coloured spans side by side, clipped to a capsule, and answers
 * tooltip requests from the same geometry. No entry or width is kept between calls: painting and
 * hit testing each read the state's mood map and work the spans out afresh, so a changed map needs
 * no more than a repaint.
 */
#include "insights/MoodDistributionBar.h"

#include "insights/MoodReviewState.h"
#include "ui/EditorStyle.h"
#include "ui/MoodStyle.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

MoodDistributionBar::MoodDistributionBar(MoodReviewState* state, QWidget* parent)
    : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("moodDistributionBar"));
    setFixedHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(state, &MoodReviewState::moodMapChanged, this, qOverload<>(&QWidget::update));
}

QList<MoodStatistics::DistributionEntry> MoodDistributionBar::entries() const {
    return MoodStatistics::distributionEntries(m_state->moodMap());
}

QList<QRectF> MoodDistributionBar::segmentRects() const {
    QList<QRectF> rects;
    double x = 0;
    // Here width() is still the widget's own; inside the loop `width` is one segment's. Widths of
    // 60 and 40 give spans starting at 0 and 60.
    for (double width : MoodStatistics::segmentWidths(entries(), width())) {
        rects.append(QRectF(x, 0, width, height()));
        x += width;
    }
    return rects;
}

QString MoodDistributionBar::helpTextAt(const QPoint& pos) const {
    const auto shown = entries();
    const auto rects = segmentRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        // QRectF counts its edges as inside, so a point on a shared border belongs to the earlier
        // segment.
        if (rects.at(i).contains(QPointF(pos)))
            return MoodStatistics::segmentHelpText(shown.at(i));
    }
    return QString();
}

void MoodDistributionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    // The clip rounds the ends and also cuts off segments that run past the trailing end.
    painter.setClipPath(capsule);
    painter.setPen(Qt::NoPen);
    const auto shown = entries();
    if (shown.isEmpty()) {
        painter.fillRect(rect(), EditorStyle::withAlpha(EditorStyle::secondary(palette()), 0.12));
        return;
    }
    const auto rects = segmentRects();
    for (qsizetype i = 0; i < rects.size(); ++i)
        painter.fillRect(rects.at(i), MoodStyle::color(shown.at(i).mood));
}

bool MoodDistributionBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = helpTextAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}
