#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <QRgb>

// The app's colours, named once; every screen takes its colours from here.
namespace halvex::palette {

inline constexpr QRgb accentPink = 0xFFFF64C8;
inline constexpr QRgb accentViolet = 0xFFC864FF;
inline constexpr QRgb glassFill = 0x14FFFFFF;
inline constexpr QRgb hairline = 0x1AFFFFFF;
inline constexpr QRgb background = 0xFF000000;
inline constexpr QRgb error = 0xFFCF6679;
inline constexpr QRgb onError = 0xFF000000;
inline constexpr QRgb snackBackground = 0xE625010F;
inline constexpr QRgb tooltipFill = 0xE6000000;
inline constexpr QRgb tooltipBorder = 0x4DFF64C8;
inline constexpr QRgb white = 0xFFFFFFFF;
inline constexpr QRgb white90 = 0xE6FFFFFF;
inline constexpr QRgb white70 = 0xB3FFFFFF;
inline constexpr QRgb white60 = 0x99FFFFFF;
inline constexpr QRgb white12 = 0x1FFFFFFF;
inline constexpr QRgb faintFill = 0x0DFFFFFF;
inline constexpr QRgb cardShadow = 0x40000000;
inline constexpr QRgb buttonGlow = 0x4DFF64C8;
inline constexpr QRgb glowInner = 0x4DFF64C8;
inline constexpr QRgb glowMiddle = 0x26C878FF;
inline constexpr QRgb amber = 0xFFFFC107;
// Warnings: a warn line of the log, a network that does not answer.
inline constexpr QRgb warning = 0xFFFFB74D;
inline constexpr QRgb green = 0xFF4CAF50;
inline constexpr QRgb red = 0xFFF44336;
inline constexpr QRgb redAccent = 0xFFFF5252;

inline QColor color(QRgb argb)
{
    return QColor::fromRgba(argb);
}

// Accent pink to accent violet, from the top-left to the bottom-right corner
// of `over`.
inline QLinearGradient accentGradient(const QRectF& over)
{
    QLinearGradient gradient(over.topLeft(), over.bottomRight());
    gradient.setColorAt(0.0, color(accentPink));
    gradient.setColorAt(1.0, color(accentViolet));
    return gradient;
}

} // namespace halvex::palette
