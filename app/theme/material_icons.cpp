/*
 * Maps each MaterialIcon to something drawable: its code point in the icon font when that font is
 * installed and has the glyph, otherwise a symbol from the theme's text font, or nothing.
 * standard() builds one shared IconGlyphs on first use; glyph(), font() and paint() all go through
 * usesIconFont(), whose answers are cached per code point. pixmap() and icon() both draw through
 * paint(), the latter by a QIconEngine that renders afresh at each size and pixel ratio requested.
 */
#include "theme/material_icons.h"

#include "theme/text_styles.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>

namespace halvex {

namespace {

// Used when the font file cannot be registered; the constructor then checks whether this family is
// installed at all.
constexpr auto iconFontFamily = "Material Icons";
constexpr auto iconFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

QString findIconFontFamily()
{
    // The package's TrueType file is registered even when fontconfig lists
    // the family: fontconfig also lists the package's WOFF2 file, which Qt
    // would otherwise pick, and opening that means unpacking the whole font
    // before the first icon can be drawn.
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(iconFontFile));
    // A negative id means the file could not be loaded.
    if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty()) {
        return QFontDatabase::applicationFontFamilies(id).constFirst();
    }
    return QString::fromLatin1(iconFontFamily);
}

// True only when the font's own glyphs cover the code point, not a fallback font's.
bool fontHasGlyph(const QFont& font, char32_t codePoint)
{
    return QFontMetricsF(font).inFontUcs4(codePoint);
}

} // namespace

IconGlyphs::IconGlyphs(QString family)
    : m_family(std::move(family))
{
    // The settings glyph serves as the probe: without it, the font counts as absent for every
    // icon.
    QFont probe(m_family);
    probe.setPixelSize(24);
    // Font matching hands out a substitute for a family that is not there.
    m_hasIconFont = QFontDatabase::families().contains(m_family) && probe.exactMatch() &&
                    fontHasGlyph(probe, static_cast<char32_t>(MaterialIcon::settings));
}

const IconGlyphs& IconGlyphs::standard()
{
    // Built once, on first use, from the registered family; later calls share it.
    static const IconGlyphs glyphs(findIconFontFamily());
    return glyphs;
}

// Symbols for when the icon font is missing or lacks a glyph; several icons share one.
QString IconGlyphs::fallbackSymbol(MaterialIcon icon)
{
    switch (icon) {
    case MaterialIcon::article:
        return QStringLiteral("\u2261");
    case MaterialIcon::contentCopy:
        return QStringLiteral("\u2750");
    case MaterialIcon::deleteOutline:
        return QStringLiteral("\u2715");
    case MaterialIcon::devices:
        return QStringLiteral("\u25AD");
    case MaterialIcon::dns:
        return QStringLiteral("\u25A4");
    case MaterialIcon::errorOutline:
        return QStringLiteral("!");
    case MaterialIcon::fileUpload:
        return QStringLiteral("\u21E7");
    case MaterialIcon::fileDownload:
        return QStringLiteral("\u21E9");
    case MaterialIcon::hourglassEmpty:
        return QStringLiteral("\u231B");
    case MaterialIcon::person:
        return QStringLiteral("\u263A");
    case MaterialIcon::playArrow:
        return QStringLiteral("\u25B6");
    case MaterialIcon::publicGlobe:
        return QStringLiteral("\u25CE");
    case MaterialIcon::qrCode:
    case MaterialIcon::qrCodeScanner:
        return QStringLiteral("\u25A6");
    case MaterialIcon::refresh:
        return QStringLiteral("\u21BB");
    case MaterialIcon::router:
        return QStringLiteral("\u25C9");
    case MaterialIcon::settings:
        return QStringLiteral("\u2699");
    case MaterialIcon::stop:
        return QStringLiteral("\u25A0");
    case MaterialIcon::syncLock:
        return QStringLiteral("\u21BA");
    case MaterialIcon::syncProblem:
        return QStringLiteral("\u26A0");
    case MaterialIcon::vpnLock:
        return QStringLiteral("\u25C8");
    case MaterialIcon::arrowBack:
        return QStringLiteral("\u2190");
    case MaterialIcon::arrowDropDown:
        return QStringLiteral("\u25BE");
    case MaterialIcon::cameraswitch:
        return QStringLiteral("\u21C4");
    case MaterialIcon::clear:
        return QStringLiteral("\u2715");
    case MaterialIcon::contentPaste:
        return QStringLiteral("\u2398");
    case MaterialIcon::copyAll:
        return QStringLiteral("\u2750");
    case MaterialIcon::filterList:
        return QStringLiteral("\u2630");
    case MaterialIcon::flashOn:
        return QStringLiteral("\u26A1");
    case MaterialIcon::image:
        return QStringLiteral("\u25A3");
    case MaterialIcon::search:
        return QStringLiteral("\u2315");
    case MaterialIcon::searchOff:
        return QStringLiteral("\u2298");
    case MaterialIcon::terminal:
        return QStringLiteral(">_");
    case MaterialIcon::videocamOff:
        return QStringLiteral("\u2298");
    }
    // Reached only for a value outside the cases; the empty string then makes paint() draw
    // nothing.
    return {};
}

bool IconGlyphs::usesIconFont(MaterialIcon icon) const
{
    // Without the icon font, every icon falls back and nothing is cached.
    if (!m_hasIconFont) {
        return false;
    }
    const char32_t codePoint = static_cast<char32_t>(icon);
    // m_inFont keeps each code point's answer, so the font is queried once per icon.
    const auto known = m_inFont.constFind(codePoint);
    if (known != m_inFont.cend()) {
        return known.value();
    }
    QFont iconFont(m_family);
    iconFont.setPixelSize(24);
    const bool inFont = fontHasGlyph(iconFont, codePoint);
    m_inFont.insert(codePoint, inFont);
    return inFont;
}

QString IconGlyphs::glyph(MaterialIcon icon) const
{
    if (usesIconFont(icon)) {
        const char32_t codePoint = static_cast<char32_t>(icon);
        return QString::fromUcs4(&codePoint, 1);
    }
    // A fallback is used only if the theme font has every one of its code points: for the
    // two-character terminal symbol both must be there, otherwise the result is empty and nothing
    // is painted.
    const QString symbol = fallbackSymbol(icon);
    QFont textFont(themeFontFamily());
    textFont.setPixelSize(24);
    const QList<uint> codePoints = symbol.toUcs4();
    for (const uint codePoint : codePoints) {
        if (!fontHasGlyph(textFont, codePoint)) {
            return {};
        }
    }
    return symbol;
}

QFont IconGlyphs::font(MaterialIcon icon, qreal pixelSize) const
{
    QFont result(usesIconFont(icon) ? m_family : themeFontFamily());
    // Never below one pixel: a 0.4-pixel request rounds to 0 and becomes 1.
    result.setPixelSize(qMax(1, qRound(pixelSize)));
    // Icon glyphs must not be synthesised bold or hinted out of their box.
    result.setStyleStrategy(QFont::PreferAntialias);
    return result;
}

void IconGlyphs::paint(QPainter& painter, const QRectF& box, MaterialIcon icon, const QColor& color) const
{
    const QString text = glyph(icon);
    if (text.isEmpty()) {
        return;
    }
    // Uses the box's shorter side, so the glyph stays square in a wide box.
    const qreal size = qMin(box.width(), box.height());
    // A fallback symbol of the text font is drawn a little smaller, so it
    // sits in the same box as the icon it stands for.
    const qreal pixelSize = usesIconFont(icon) ? size : size * 0.8;
    painter.save();
    painter.setFont(font(icon, pixelSize));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

QPixmap IconGlyphs::pixmap(MaterialIcon icon, int size, const QColor& color, qreal devicePixelRatio) const
{
    // Backed by physical pixels: 24 at ratio 2 gives 48 by 48, painted in 24-unit logical
    // coordinates once the ratio is set. A zero size gives a null pixmap, returned as is.
    QPixmap result(QSize(size, size) * devicePixelRatio);
    if (result.isNull()) {
        return result;
    }
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, QRectF(0, 0, size, size), icon, color);
    return result;
}

namespace {

// Draws the glyph anew for every size and pixel ratio asked for, so the icon
// is sharp on any screen, not only at the ratios someone rendered ahead.
class GlyphIconEngine final : public QIconEngine
{
public:
    GlyphIconEngine(const IconGlyphs& glyphs, MaterialIcon icon, const QColor& color)
        : m_glyphs(glyphs)
        , m_icon(icon)
        , m_color(color)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        m_glyphs.paint(*painter, QRectF(rect), m_icon, colorFor(mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The plain pixmap request is the ratio-1 case.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in the pixels of a screen of pixel ratio `scale`.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // The pixmap is square, on the request's shorter side.
        const int side = qMin(size.width(), size.height());
        QPixmap result(side, side);
        if (result.isNull()) {
            return result;
        }
        result.setDevicePixelRatio(scale);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The box is in logical units: a 48-pixel side at scale 2 is drawn as 24, which the ratio
        // maps back to 48 pixels.
        m_glyphs.paint(painter, QRectF(0, 0, side / scale, side / scale), m_icon, colorFor(mode));
        return result;
    }

    // The copy refers to the same IconGlyphs, not a copy of it.
    QIconEngine* clone() const override { return new GlyphIconEngine(m_glyphs, m_icon, m_color); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        QColor color = m_color;
        if (mode == QIcon::Disabled) {
            // The same 40 percent opacity as a disabled IconButton.
            color.setAlphaF(color.alphaF() * 0.4F);
        }
        return color;
    }

    // Held by reference: the IconGlyphs must outlive every icon made from it, as the one from
    // standard() does.
    const IconGlyphs& m_glyphs;
    MaterialIcon m_icon;
    QColor m_color;
};

} // namespace

QIcon IconGlyphs::icon(MaterialIcon icon, const QColor& color) const
{
    // QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(*this, icon, color));
}

} // namespace halvex
