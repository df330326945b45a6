/*
 * Animates a press ripple for a surface widget: start() runs a 0-to-1 eased animation whose every
 * step stores the progress and repaints the surface, whose paintEvent calls paint() inside its
 * outline. Hiding the surface stops it, through an event filter.
 */
#include "theme/ink_ripple.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace halvex {

InkRipple::InkRipple(QWidget& surface)
    : QObject(&surface)
    , m_surface(surface)
{
    m_animation.setDuration(durationMs);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        m_surface.update();
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        m_progress = 0;
        m_surface.update();
    });
    surface.installEventFilter(this);
}

void InkRipple::start(const QPointF& center)
{
    if (!m_surface.isVisible()) {
        return;
    }
    m_center = center;
    // Stopping first restarts a running ripple from zero at the new point.
    m_animation.stop();
    m_animation.start();
}

void InkRipple::stop()
{
    if (isRunning()) {
        m_animation.stop();
        m_progress = 0;
        m_surface.update();
    }
}

bool InkRipple::eventFilter(QObject* watched, QEvent* event)
{
    // Hide also reaches the surface when an ancestor of it is hidden.
    if (watched == &m_surface && event->type() == QEvent::Hide) {
        stop();
    }
    return QObject::eventFilter(watched, event);
}

void InkRipple::paint(QPainter& painter, const QPainterPath& outline) const
{
    if (!isRunning()) {
        return;
    }
    const QRectF bounds = outline.boundingRect();
    // Far enough to reach the farthest corner from the press point.
    qreal reach = 0;
    for (const QPointF& corner : {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()}) {
        reach = qMax(reach, std::hypot(corner.x() - m_center.x(), corner.y() - m_center.y()));
    }
    painter.save();
    painter.setClipPath(outline, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    QColor ink(255, 255, 255);
    // Opacity falls from 0.16 to zero as the circle grows to its full reach.
    ink.setAlphaF(static_cast<float>(0.16 * (1.0 - m_progress)));
    painter.setBrush(ink);
    const qreal radius = reach * m_progress;
    painter.drawEllipse(m_center, radius, radius);
    painter.restore();
}

} // namespace halvex
