#pragma once

#include <QtGlobal>

// Animation curves shared by the views that move.
namespace Motion {

// A spring of the given response (seconds) and damping fraction, sampled at `t` seconds: 0 at
// the start, settling on 1 with an overshoot when damped below 1.
qreal spring(qreal t, qreal response, qreal dampingFraction);

} // namespace Motion
