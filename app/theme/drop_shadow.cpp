/*
 * Paints a blurred rounded-rectangle shadow from a sibling widget kept directly beneath its
 * target. blurredTile draws a solid rounded square, blurs its alpha with three horizontal and
 * three vertical box passes, and then tints it. tileFor caches that tile in QPixmapCache per
 * radius, sigma, colour and pixel ratio. Each DropShadow filters its target's events and calls
 * follow() to copy geometry, stacking and visibility. paintEvent stretches the tile over its rect
 * as nine slices, so the corners keep their shape while the edges stretch.
 */
#include "theme/drop_shadow.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QtWidgets/qdrawutil.h>

#include <cmath>
#include <vector>

namespace halvex {

namespace {

// One pass of a box blur over the alpha channel, along rows or columns.
void boxBlurAlpha(std::vector<float>& alpha, int width, int height, int radius, bool horizontal)
{
    // Because sigmaForBlur never brings boxRadius below 1 here, this only guards direct calls.
    if (radius <= 0) {
        return;
    }
    // The roles swap with direction: a horizontal pass walks `height` rows of `width` samples, and
    // a vertical pass walks `width` columns of `height` samples.
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<float> line(static_cast<size_t>(length));
    // Each output is the mean of 2*radius+1 samples; radius 4 averages 9, so scale is 1/9.
    const float scale = 1.0F / static_cast<float>(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& {
            const int x = horizontal ? i : l;
            const int y = horizontal ? l : i;
            return alpha[static_cast<size_t>(y * width + x)];
        };
        // Samples outside the image count as transparent, so the blur fades toward zero at the
        // tile's edge instead of repeating the border.
        auto clamped = [&](int i) {
            return i < 0 || i >= length ? 0.0F : at(i);
        };
        float sum = 0;
        // Seeds the running sum with the window centred on index 0.
        for (int i = -radius; i <= radius; ++i) {
            sum += clamped(i);
        }
        // The window slides by adding the sample that enters at i+radius+1 and dropping the one
        // that leaves at i-radius, so a line costs the same whatever the radius.
        for (int i = 0; i < length; ++i) {
            // Results go to a separate buffer because the window still reads source samples behind
            // i, which writing in place would already have replaced.
            line[static_cast<size_t>(i)] = sum * scale;
            sum += clamped(i + radius + 1) - clamped(i - radius);
        }
        for (int i = 0; i < length; ++i) {
            at(i) = line[static_cast<size_t>(i)];
        }
    }
}

} // namespace

QImage DropShadow::blurredTile(qreal radius, qreal sigma, const QColor& color)
{
    // A margin of three sigma gives the blur room to fade out; sigma 4 gives pad 12.
    const int pad = static_cast<int>(std::ceil(3 * sigma));
    // The inner size is odd, so the tile has one centre row and column for paintEvent to stretch;
    // radius 12 gives inner 25 and, with pad 12, a tile 49 pixels square.
    const int inner = static_cast<int>(std::ceil(2 * radius)) + 1;
    const int size = inner + 2 * pad;

    QImage shape(size, size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(pad, pad, inner, inner), radius, radius);
    }

    // Only alpha is blurred, since the shape is solid black; the colour is applied when the tile
    // is built below.
    std::vector<float> alpha(static_cast<size_t>(size * size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            alpha[static_cast<size_t>(y * size + x)] = static_cast<float>(qAlpha(shape.pixel(x, y))) / 255.0F;
        }
    }
    // Three box passes per direction come close to a Gaussian of this sigma.
    const int boxRadius = static_cast<int>(std::lround(std::sqrt(sigma * sigma * 4.0 + 1.0) / 2.0));
    // With sigma 4, boxRadius is lround(sqrt(65)/2) = 4, so each of the six passes averages 9
    // samples.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(alpha, size, size, boxRadius, true);
        boxBlurAlpha(alpha, size, size, boxRadius, false);
    }

    // Each pixel carries the full colour, with its alpha scaled by both the blurred coverage and
    // the colour's own alpha, rounded and clamped to 0–255.
    QImage tile(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float a = alpha[static_cast<size_t>(y * size + x)] * static_cast<float>(color.alphaF());
            tile.setPixel(x, y, qRgba(color.red(), color.green(), color.blue(), qBound(0, qRound(a * 255.0F), 255)));
        }
    }
    return tile;
}

QPixmap DropShadow::tileFor(qreal radius, qreal sigma, const QColor& color, qreal devicePixelRatio)
{
    // A handful of looks at one or two ratios; Qt's pixmap cache holds them
    // and lets them go with the application.
    const QString key = QStringLiteral("halvex-shadow-%1-%2-%3-%4")
                            .arg(radius)
                            .arg(sigma)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio);
    QPixmap tile;
    // A hit skips the blur. An entry the cache has evicted is simply blurred again and reinserted.
    if (QPixmapCache::find(key, &tile)) {
        return tile;
    }
    // Radius and sigma are scaled into device pixels before blurring, and the ratio is set on the
    // pixmap so it still draws at its size in units.
    tile = QPixmap::fromImage(blurredTile(radius * devicePixelRatio, sigma * devicePixelRatio, color));
    tile.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, tile);
    return tile;
}

DropShadow::DropShadow(QWidget& target, const BoxShadow& shadow, qreal targetRadius)
    : QWidget(target.parentWidget())
    , m_target(&target)
    , m_shadow(shadow)
    , m_targetRadius(targetRadius)
{
    // The shadow reaches past the target's bounds, so clicks must pass through it to whatever lies
    // beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target.installEventFilter(this);
    // The shadow goes with its target. Until deleteLater runs, the QPointer m_target reads null,
    // and follow() hides the shadow.
    connect(&target, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

int DropShadow::padding() const
{
    // This is the same three-sigma margin that blurredTile adds, here in units.
    return static_cast<int>(std::ceil(3 * sigmaForBlur(m_shadow.blurRadius)));
}

int DropShadow::cornerRadius() const
{
    // Spread enlarges the corner, or shrinks it when negative, and the result is clamped at zero.
    // A card's 24 with spread -12 gives 12, and the int cast truncates any fraction.
    return static_cast<int>(qMax<qreal>(0, m_targetRadius + m_shadow.spread));
}

void DropShadow::setActive(bool active)
{
    if (m_active == active) {
        return;
    }
    m_active = active;
    follow();
}

bool DropShadow::eventFilter(QObject* watched, QEvent* event)
{
    // Events are watched but never consumed; they all continue to the target.
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::ParentChange:
            // The shadow re-parents along with the target so it stays a sibling that can be
            // stacked under it.
            setParent(m_target->parentWidget());
            follow();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DropShadow::follow()
{
    // With no target, or no shared parent, there is nothing to sit under, so the shadow hides.
    if (!m_target || parentWidget() == nullptr || parentWidget() != m_target->parentWidget()) {
        hide();
        return;
    }
    const int pad = padding();
    const QRect shape = QRectF(m_target->geometry())
                            .translated(m_shadow.offset)
                            .adjusted(-m_shadow.spread, -m_shadow.spread, m_shadow.spread, m_shadow.spread)
                            .toAlignedRect();
    // Example: a card at (0,0) sized 100×80 with offset (0,25) and spread -12 gives the shape
    // (12,37) sized 76×56. Blur 50 gives sigma 29.37 and pad 89, so the widget covers (-77,-52)
    // sized 254×234.
    setGeometry(shape.adjusted(-pad, -pad, pad, pad));
    // The shadow is restacked on every call, because a ZOrderChange of the target calls follow()
    // again.
    stackUnder(m_target);
    // The shadow shows only while it is active and the target would be visible within their
    // parent.
    setVisible(m_active && m_target->isVisibleTo(parentWidget()));
}

void DropShadow::paintEvent(QPaintEvent*)
{
    // Asked at every paint: a move to a screen of another ratio repaints.
    const qreal ratio = devicePixelRatioF();
    const qreal sigma = sigmaForBlur(m_shadow.blurRadius);
    const QPixmap tile = tileFor(cornerRadius(), sigma, m_shadow.color, ratio);
    // The tile's own padding and corner, in its pixels, map onto the
    // widget's, in units.
    const int tilePadding = static_cast<int>(std::ceil(3 * sigma * ratio));
    // tileCorner reaches the tile's centre column: padding plus half the odd inner size, rounded
    // down. At ratio 1 with radius 12 and sigma 4, that is 12 + 25/2 = 24, leaving one middle
    // pixel to stretch.
    const int tileCorner = tilePadding + static_cast<int>(std::ceil(2 * cornerRadius() * ratio) + 1) / 2;
    // The same corner in units: tile pixels divided by the ratio and rounded.
    const int corner = qRound(tileCorner / ratio);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The tile is drawn as nine slices: the four corners fill corner-sized areas, and the edge and
    // centre slices stretch to fill the rest of rect().
    qDrawBorderPixmap(&painter,
                      rect(),
                      QMargins(corner, corner, corner, corner),
                      tile,
                      QRect(QPoint(0, 0), tile.size()),
                      QMargins(tileCorner, tileCorner, tileCorner, tileCorner));
}

} // namespace halvex
