/*
 * Maps each text style to a colour, a size in design units and a weight, and builds fonts of the
 * theme's family sized in points, so the desktop's font DPI scales every text alike. themeFont and
 * themeColor read the same table, and fontPixelHeight turns a font back into on-screen pixels.
 */
#include "theme/text_styles.h"

#include "theme/halvex_palette.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace halvex {

TextStyleSpec textStyleSpec(TextStyle style)
{
    using namespace palette;
    switch (style) {
    case TextStyle::displayLarge:
        return {white, 32, QFont::Bold};
    case TextStyle::displayMedium:
        return {white, 28, QFont::Bold};
    case TextStyle::displaySmall:
        return {white, 24, QFont::Bold};
    case TextStyle::headlineMedium:
        return {white, 20, QFont::DemiBold};
    case TextStyle::headlineSmall:
        return {white, 18, QFont::DemiBold};
    case TextStyle::titleLarge:
        return {white, 16, QFont::DemiBold};
    case TextStyle::titleMedium:
        return {white90, 14, QFont::Medium};
    case TextStyle::bodyLarge:
        return {white70, 16, QFont::Normal};
    case TextStyle::bodyMedium:
        return {white70, 14, QFont::Normal};
    case TextStyle::bodySmall:
        return {white60, 12, QFont::Normal};
    case TextStyle::labelLarge:
        return {white, 14, QFont::Medium};
    }
    // Reached only for a value outside the enumeration: a plain white 14-unit normal text.
    return {white, 14, QFont::Normal};
}

QString themeFontFamily()
{
    // Looked up once: the installed fonts do not change while the app runs.
    static const QString family = [] {
        const QString preferred = QStringLiteral("Roboto");
        if (QFontDatabase::families().contains(preferred)) {
            return preferred;
        }
        return QApplication::font().family();
    }();
    return family;
}

QFont themeFontOfSize(qreal units, QFont::Weight weight)
{
    QFont font(themeFontFamily());
    // 14 units become 10.5 points, which is 14 pixels again at 96 dpi and 21 at 144 dpi.
    font.setPointSizeF(pointsForUnits(units));
    font.setWeight(weight);
    return font;
}

QFont themeFont(TextStyle style)
{
    const TextStyleSpec spec = textStyleSpec(style);
    return themeFontOfSize(spec.size, spec.weight);
}

qreal fontPixelHeight(const QFont& font)
{
    // A font sized in pixels already states its height; only point-sized fonts need the DPI.
    if (font.pixelSize() > 0) {
        return font.pixelSize();
    }
    // The DPI that QFontMetrics converts points with.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen 96 dpi is assumed, so a theme font's height equals its units.
    const qreal dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    return font.pointSizeF() * dpi / 72.0;
}

QColor themeColor(TextStyle style)
{
    return palette::color(textStyleSpec(style).color);
}

} // namespace halvex
