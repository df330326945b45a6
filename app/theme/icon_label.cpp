/*
 * Paints one fixed-size icon glyph in a colour, repainting only when the icon or the colour
 * actually changes; it ignores the mouse, so presses reach the widget beneath.
 */
#include "theme/icon_label.h"

#include <QPainter>

namespace halvex {

IconLabel::IconLabel(MaterialIcon icon, int size, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconLabel::setIcon(MaterialIcon icon)
{
    if (icon != m_icon) {
        m_icon = icon;
        update();
    }
}

void IconLabel::setColor(const QColor& color)
{
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void IconLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The glyph fills the whole square, as the widget's size is the icon size.
    IconGlyphs::standard().paint(painter, QRectF(rect()), m_icon, m_color);
}

} // namespace halvex
