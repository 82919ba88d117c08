#pragma once

#include <QEasingCurve>
#include <QtGlobal>

// Animation curves shared by the views that move.
namespace Motion {

// A spring of the given response (seconds) and damping fraction, sampled at `t` seconds: 0 at
// the start, settling on 1 with an overshoot when damped below 1.
qreal spring(qreal t, qreal response, qreal dampingFraction);

// A spring run as an animation of `milliseconds`, long enough for it to have settled.
struct Spring {
    double response;
    double dampingFraction;
    int milliseconds;
};

// The spring as an easing curve over the animation's progress, ending exactly on 1.
template <Spring s> QEasingCurve springCurve() {
    QEasingCurve curve;
    curve.setCustomType([](qreal progress) -> qreal {
        return progress >= 1 ? 1 : spring(progress * s.milliseconds / 1000.0, s.response, s.dampingFraction);
    });
    return curve;
}

} // namespace Motion
