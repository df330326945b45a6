#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace halvex {

// Icons of the Material Design icons font, by code point.
enum class MaterialIcon : char32_t
{
    arrowBack = 0xe5c4,
    arrowDropDown = 0xe5c5,
    article = 0xef42,
    cameraswitch = 0xefeb,
    clear = 0xe14c,
    contentCopy = 0xe14d,
    contentPaste = 0xe14f,
    copyAll = 0xe2ec,
    deleteOutline = 0xe92e,
    devices = 0xe1b1,
    dns = 0xe875,
    errorOutline = 0xe001,
    fileDownload = 0xe2c4,
    fileUpload = 0xe2c6,
    filterList = 0xe152,
    flashOn = 0xe3e7,
    hourglassEmpty = 0xe88b,
    image = 0xe3f4,
    person = 0xe7fd,
    playArrow = 0xe037,
    publicGlobe = 0xe80b,
    qrCode = 0xef6b,
    qrCodeScanner = 0xf206,
    refresh = 0xe5d5,
    router = 0xe328,
    search = 0xe8b6,
    searchOff = 0xea76,
    settings = 0xe8b8,
    stop = 0xe047,
    syncLock = 0xeaee,
    syncProblem = 0xe629,
    terminal = 0xeb8e,
    videocamOff = 0xe04c,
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
    // A picture of the icon for a screen of `devicePixelRatio`.
    QPixmap pixmap(MaterialIcon icon, int size, const QColor& color, qreal devicePixelRatio) const;
    // The icon at whatever size and pixel ratio it is drawn; the glyphs must
    // outlive it (the standard ones do).
    QIcon icon(MaterialIcon icon, const QColor& color) const;

    // The plain symbol drawn without the icon font.
    static QString fallbackSymbol(MaterialIcon icon);

private:
    QString m_family;
    bool m_hasIconFont = false;
    // Which icons the font has, found out once each: screens paint many.
    mutable QHash<char32_t, bool> m_inFont;
};

} // namespace halvex
