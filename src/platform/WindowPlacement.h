#pragma once

#include <QList>
#include <QRect>

// Where a window saved in an earlier run may come back. A saved place can lie off every screen
// now (a monitor unplugged, a smaller display, another resolution); a window there could be
// neither seen nor moved.
namespace WindowPlacement {

// `saved` when its top strip (where the title bar is grabbed) shows enough on one of the
// screens' available areas; otherwise the same size, shrunk to fit, centred on the first
// (primary) screen. `saved` unchanged when there is no screen.
QRect keepOnScreen(const QRect& saved, const QList<QRect>& availableScreens);

} // namespace WindowPlacement
