/*
 * Paints a round icon button: a hover or keyboard-focus fill, a focus ring, an ink ripple started
 * by a left press, then the icon glyph. The ripple and focus helpers are QObject children of the
 * button and repaint it when their state changes; hover is tracked here through enter and leave
 * events.
 */
#include "theme/icon_button.h"

#include "theme/halvex_palette.h"
#include "theme/ink_ripple.h"
#include "theme/keyboard_focus.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace halvex {

IconButton::IconButton(MaterialIcon icon, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_color(palette::color(palette::white))
    , m_ripple(new InkRipple(*this))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_focus = new KeyboardFocus(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconButton::setMaterialIcon(MaterialIcon icon)
{
    m_icon = icon;
    update();
}

void IconButton::setIconColor(const QColor& color)
{
    m_color = color;
    update();
}

void IconButton::setIconPixelSize(int size)
{
    m_iconSize = size;
    updateGeometry();
    update();
}

QSize IconButton::sizeHint() const
{
    // Material's 48-unit touch target around a 24-unit icon.
    const int side = m_iconSize * 2;
    return {side, side};
}

bool IconButton::event(QEvent* event)
{
    // It shows only an icon: it is called what its tooltip says.
    if (event->type() == QEvent::ToolTipChange) {
        setAccessibleName(toolTip());
    }
    return QAbstractButton::event(event);
}

void IconButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void IconButton::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled() && event->button() == Qt::LeftButton) {
        // A disabled button or another mouse button gets no ripple; the base class still handles
        // the press.
        m_ripple->start(event->position());
    }
    QAbstractButton::mousePressEvent(event);
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    // A circle on the shorter side, centred: a 60 by 48 button gets a 48-pixel circle starting at
    // x 6.
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPainterPath outline;
    outline.addEllipse(circle);
    if (m_hovered || m_focus->isShown()) {
        painter.fillPath(outline, palette::color(palette::glassFill));
    }
    if (m_focus->isShown()) {
        FocusRing::paint(painter, circle, side / 2);
    }
    // Drawn after the fill and ring and before the icon, so the ink spreads under the glyph,
    // clipped to the circle.
    m_ripple->paint(painter, outline);
    QColor color = m_color;
    if (!isEnabled()) {
        // A disabled icon keeps 40 percent of its colour's opacity.
        color.setAlphaF(color.alphaF() * 0.4F);
    }
    const QRectF iconBox(
        circle.center().x() - m_iconSize / 2.0, circle.center().y() - m_iconSize / 2.0, m_iconSize, m_iconSize);
    IconGlyphs::standard().paint(painter, iconBox, m_icon, color);
}

} // namespace halvex
