#pragma once

#include <QRadialGradient>
#include <QSizeF>

namespace halvex {

// The soft glow behind the whole home screen: pink fading through violet to
// nothing, centred 80 % of the way from the middle to the top edge, with a
// radius of 1.5 times the shorter side.
QRadialGradient homeGlow(const QSizeF& window);

} // namespace halvex
