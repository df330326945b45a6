/*
 * Builds the home screen's radial glow. For a 400×600 window the centre is (200, 60), the radius
 * 600, and the gradient is fully transparent from 360 outward.
 */
#include "screens/home/home_background.h"

#include "theme/halvex_palette.h"

namespace halvex {

QRadialGradient homeGlow(const QSizeF& window)
{
    const QPointF center(window.width() / 2, window.height() / 2 * (1 - 0.8));
    const qreal radius = 1.5 * qMin(window.width(), window.height());
    QRadialGradient glow(center, radius);
    glow.setColorAt(0.0, palette::color(palette::glowInner));
    glow.setColorAt(0.3, palette::color(palette::glowMiddle));
    glow.setColorAt(0.6, Qt::transparent);
    return glow;
}

} // namespace halvex
