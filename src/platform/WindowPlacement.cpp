#include "platform/WindowPlacement.h"

#include <algorithm>

namespace WindowPlacement {

namespace {

// How much of the top strip must show: enough to grab and drag the window back.
constexpr int gripHeight = 40;
constexpr int visibleGripWidth = 100;
constexpr int visibleGripHeight = 20;

} // namespace

QRect keepOnScreen(const QRect& saved, const QList<QRect>& availableScreens) {
    if (availableScreens.isEmpty() || !saved.isValid())
        return saved;
    const QRect grip(saved.left(), saved.top(), saved.width(), std::min(saved.height(), gripHeight));
    for (const QRect& screen : availableScreens) {
        const QRect shown = grip.intersected(screen);
        if (shown.width() >= std::min(visibleGripWidth, grip.width()) &&
            shown.height() >= std::min(visibleGripHeight, grip.height()))
            return saved;
    }
    const QRect& primary = availableScreens.front();
    QRect placed(QPoint(0, 0), saved.size().boundedTo(primary.size()));
    placed.moveCenter(primary.center());
    return placed;
}

} // namespace WindowPlacement
