/*
 * Builds a rounded card that holds its content in a padded vertical layout. Painting fills the
 * rounded outline, draws the ripple clipped to that outline, and then strokes a hairline border. A
 * DropShadow sibling below supplies the shadow. On a tappable card, a left press starts the
 * ripple, and a release inside the card emits tapped.
 */
#include "theme/glass_card.h"

#include "theme/drop_shadow.h"
#include "theme/halvex_palette.h"
#include "theme/ink_ripple.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace halvex {

namespace {

QPainterPath cardOutline(const QRectF& bounds)
{
    QPainterPath path;
    path.addRoundedRect(bounds, GlassCard::cornerRadius, GlassCard::cornerRadius);
    return path;
}

} // namespace

GlassCard::GlassCard(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_fill(palette::color(palette::glassFill))
    , m_ripple(new InkRipple(*this))
    , m_shadow(new DropShadow(*this, {palette::color(palette::cardShadow), {0, 25}, 50, -12}, cornerRadius))
{
    m_layout->setContentsMargins(defaultPadding, defaultPadding, defaultPadding, defaultPadding);
    m_layout->setSpacing(0);
}

void GlassCard::setPadding(const QMargins& padding)
{
    m_layout->setContentsMargins(padding);
}

QMargins GlassCard::padding() const
{
    return m_layout->contentsMargins();
}

void GlassCard::setFillColor(const QColor& color)
{
    m_fill = color;
    update();
}

void GlassCard::setTappable(bool tappable)
{
    m_tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void GlassCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the edge: half a unit in from the widget's rect.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // One outline serves the fill, the ripple's clip and the border.
    const QPainterPath outline = cardOutline(bounds);
    painter.fillPath(outline, m_fill);
    // The ripple is drawn after the fill and before the border, so the hairline stays on top of
    // it.
    m_ripple->paint(painter, outline);
    painter.setPen(QPen(palette::color(palette::hairline), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

void GlassCard::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and presses on a card that is not tappable, go to the base class handling.
    if (!m_tappable || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // m_pressed ties a release to a press that began on this card; a release without one is passed
    // on.
    m_pressed = true;
    m_ripple->start(event->position());
}

void GlassCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tappable || !m_pressed || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    // Releasing outside the card ends the press without emitting tapped.
    if (rect().contains(event->position().toPoint())) {
        emit tapped();
    }
}

} // namespace halvex
