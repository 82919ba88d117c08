/*
 * Puts an event filter on the scroll area's viewport that turns a mostly vertical wheel event into
 * a move of the horizontal bar and consumes it.
 */
#include "ui/SidewaysWheel.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

class SidewaysWheelFilter : public QObject {
public:
    SidewaysWheelFilter(QAbstractScrollArea* strip) : QObject(strip), m_strip(strip) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint angle = wheel->angleDelta();
        if (std::abs(angle.y()) <= std::abs(angle.x()))
            return false; // already sideways: the scroll area's own handling
        QScrollBar* bar = m_strip->horizontalScrollBar();
        if (bar->maximum() <= bar->minimum())
            return false;
        // Touchpads report pixels; a wheel notch (120) moves as far as the lines a notch scrolls.
        const int delta = !wheel->pixelDelta().isNull()
                              ? wheel->pixelDelta().y()
                              : angle.y() * bar->singleStep() * QApplication::wheelScrollLines() / 120;
        // Turning the wheel up gives a positive angle and moves towards the start: with a step of
        // 20 and 3 lines, one notch is 120 * 20 * 3 / 120 = 60. setValue() clamps at both ends.
        bar->setValue(bar->value() - delta);
        wheel->accept();
        return true;
    }

private:
    QAbstractScrollArea* m_strip;
};

} // namespace

namespace SidewaysWheel {

void install(QAbstractScrollArea* strip) {
    // The filter is a child of the strip, so it is deleted with it.
    strip->viewport()->installEventFilter(new SidewaysWheelFilter(strip));
}

} // namespace SidewaysWheel
