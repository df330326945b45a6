/*
 * Draws an SVG file as an icon at any requested size. Each pixmap is rendered afresh through a
 * QSvgRenderer into a transparent pixmap. Disabled icons are drawn at half opacity. The renderer
 * is held by shared_ptr, so clones made by clone() share one parsed file.
 */
#include "platform/gui/svg_icon_engine.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace halvex {

// The file is parsed once here, and isValid reports whether that worked.
SvgIconEngine::SvgIconEngine(const QString& svgPath, QString themeName)
    : m_path(svgPath)
    , m_themeName(std::move(themeName))
    , m_renderer(std::make_shared<QSvgRenderer>(svgPath))
{
}

SvgIconEngine::~SvgIconEngine() = default;

bool SvgIconEngine::isValid() const
{
    return m_renderer->isValid();
}

void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(state);
    painter->save();
    if (mode == QIcon::Disabled) {
        // Multiplied rather than set, so any opacity the caller already applied is kept.
        painter->setOpacity(painter->opacity() * 0.5);
    }
    m_renderer->render(painter, QRectF(rect));
    painter->restore();
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap SvgIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    // The pixmap is sized in device pixels: 22×22 at scale 2 gives 44×44, then marked with ratio 2
    // so it still counts as 22×22 logical.
    const QSize device = (QSizeF(size) * scale).toSize();
    // An empty request still gets a 1×1 pixmap, so the result is never null.
    QPixmap pixmap(device.isEmpty() ? QSize(1, 1) : device);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(0, 0), pixmap.size()), mode, state);
    }
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QList<QSize> SvgIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(mode);
    Q_UNUSED(state);
    QList<QSize> sizes;
    for (const int side : offeredSizes) {
        sizes.append(QSize(side, side));
    }
    return sizes;
}

QSize SvgIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(mode);
    Q_UNUSED(state);
    // Any size can be drawn, so the requested size is given back unchanged.
    return size;
}

QIconEngine* SvgIconEngine::clone() const
{
    return new SvgIconEngine(*this);
}

} // namespace halvex
