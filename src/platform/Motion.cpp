/*
 * Evaluates the closed-form step response of an underdamped oscillator starting at rest.
 */
#include "platform/Motion.h"

#include <algorithm>
#include <cmath>

namespace Motion {

qreal spring(qreal t, qreal response, qreal dampingFraction) {
    if (t <= 0)
        return 0;
    const qreal omega = 2 * M_PI / response;
    // A fraction of 1 would make the damped frequency zero, a divisor below.
    const qreal zeta = std::clamp(dampingFraction, 0.01, 0.999);
    const qreal damped = omega * std::sqrt(1 - zeta * zeta);
    const qreal decay = std::exp(-zeta * omega * t);
    return 1 - decay * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}

} // namespace Motion
