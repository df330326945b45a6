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
// nine-slice tile, so a screen with many cards pays for no effect pass.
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
    // The blurred tile: a rounded square of corner `radius`, padded by the blur.
    static QImage blurredTile(qreal radius, qreal sigma, const QColor& color);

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
    QPixmap m_tile;
};

} // namespace halvex
