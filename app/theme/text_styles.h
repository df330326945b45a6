#pragma once

#include <QColor>
#include <QFont>
#include <QRgb>

namespace halvex {

enum class TextStyle
{
    displayLarge,
    displayMedium,
    displaySmall,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
};

// Sizes are the design's units: pixels on a 96 dpi desktop. Fonts are made
// in points from them, so the desktop's font DPI (and the text scaling that
// desktops apply through it) enlarges every text alike.
struct TextStyleSpec
{
    QRgb color;
    int size;
    QFont::Weight weight;
};

TextStyleSpec textStyleSpec(TextStyle style);

// The theme's font for `style`: the theme's family at the style's size and weight.
QFont themeFont(TextStyle style);
QColor themeColor(TextStyle style);

// Points for a size in the design's units: the size holds at 96 dpi.
constexpr qreal pointsForUnits(qreal units)
{
    return units * 72.0 / 96.0;
}

// A font of the theme's family, `units` tall at 96 dpi.
QFont themeFontOfSize(qreal units, QFont::Weight weight = QFont::Normal);

// The height in pixels that `font` is drawn at on the desktop's screens.
qreal fontPixelHeight(const QFont& font);

// The family the text styles use: Roboto when it is installed, otherwise the
// application's default family.
QString themeFontFamily();

} // namespace halvex
