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

// Sizes are device-independent pixels.
struct TextStyleSpec
{
    QRgb color;
    int pixelSize;
    QFont::Weight weight;
};

TextStyleSpec textStyleSpec(TextStyle style);

// The theme's font for `style`: the theme's family at the style's size and weight.
QFont themeFont(TextStyle style);
QColor themeColor(TextStyle style);

// The family the text styles use: Roboto when it is installed, otherwise the
// application's default family.
QString themeFontFamily();

} // namespace halvex
