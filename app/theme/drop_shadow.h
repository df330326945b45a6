#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace halvex {

// A shadow in the usual box-shadow terms (units are device-independent pixels).
struct BoxShadow
{
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal spread = 0;
};

// The shadow of a rounded widget, painted outside the widget's own bounds.
// It lives as the widget's sibling directly beneath it and follows the
// widget's geometry, visibility and parent; the blurred image is one small
// nine-slice tile, so a screen with many cards pays for no effect pass. The
// tile is blurred at the pixel ratio of the screen the shadow is painted on,
// again when the window moves to a screen of another ratio, and shared by
// every shadow of the same look.
class DropShadow final : public QWidget
{
    Q_OBJECT

public:
    DropShadow(QWidget& target, const BoxShadow& shadow, qreal targetRadius);

    // An inactive shadow is not painted (a disabled button loses its glow).
    void setActive(bool active);
    bool isActive() const { return m_active; }
    const BoxShadow& shadow() const { return m_shadow; }

    // Flutter-style conversion from a blur radius to a Gaussian sigma.
    static qreal sigmaForBlur(qreal blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }
    // The blurred tile: a rounded square of corner `radius`, padded by the
    // blur, in pixels.
    static QImage blurredTile(qreal radius, qreal sigma, const QColor& color);
    // The tile for a screen of `devicePixelRatio`, blurred once per look.
    static QPixmap tileFor(qreal radius, qreal sigma, const QColor& color, qreal devicePixelRatio);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    int padding() const;
    int cornerRadius() const;

    QPointer<QWidget> m_target;
    BoxShadow m_shadow;
    qreal m_targetRadius;
    bool m_active = true;
};

} // namespace halvex
