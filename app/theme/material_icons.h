#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace halvex {

// Icons of the Material Design icons font, by code point.
enum class MaterialIcon : char32_t
{
    article = 0xef42,
    contentCopy = 0xe14d,
    deleteOutline = 0xe92e,
    devices = 0xe1b1,
    dns = 0xe875,
    errorOutline = 0xe001,
    fileUpload = 0xe2c6,
    hourglassEmpty = 0xe88b,
    person = 0xe7fd,
    playArrow = 0xe037,
    publicGlobe = 0xe80b,
    qrCode = 0xef6b,
    qrCodeScanner = 0xf206,
    refresh = 0xe5d5,
    router = 0xe328,
    settings = 0xe8b8,
    stop = 0xe047,
    syncLock = 0xeaee,
    syncProblem = 0xe629,
    vpnLock = 0xe62f,
};

// Draws Material icons from the icon font. Without the font (or without a
// glyph in it) an icon falls back to a plain symbol of the text font, and
// to nothing at all when that font lacks the symbol too: never an empty box.
class IconGlyphs final
{
public:
    // `family` is the icon font's family; the standard one finds the
    // installed Material Icons font.
    explicit IconGlyphs(QString family);

    static const IconGlyphs& standard();

    bool hasIconFont() const { return m_hasIconFont; }
    // What paint() draws for `icon`: the code point in the icon font, the
    // fallback symbol in the text font, or an empty text.
    QString glyph(MaterialIcon icon) const;
    bool usesIconFont(MaterialIcon icon) const;
    QFont font(MaterialIcon icon, qreal pixelSize) const;

    // The icon centred in `box`, `box.height()` units tall.
    void paint(QPainter& painter, const QRectF& box, MaterialIcon icon, const QColor& color) const;
    QPixmap pixmap(MaterialIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0) const;
    QIcon icon(MaterialIcon icon, int size, const QColor& color) const;

    // The plain symbol drawn without the icon font.
    static QString fallbackSymbol(MaterialIcon icon);

private:
    QString m_family;
    bool m_hasIconFont = false;
};

} // namespace halvex
