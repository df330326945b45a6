/*
 * Paints an indeterminate spinner: a looping animation drives a phase from 0 to 1 every 1.4
 * seconds, and each step stores it and repaints. Showing the widget starts the loop and hiding
 * stops it. Both the arc's length and its rotation come from that one phase, and the arc shrinks
 * inward while the keyboard focus ring shows.
 */
#include "theme/progress_ring.h"

#include "theme/halvex_palette.h"
#include "theme/keyboard_focus.h"
#include "theme/theme_accessibility.h"

#include <QPainter>

#include <cmath>

namespace halvex {

namespace {

// Registers the theme's accessibility factory during static initialisation, before any ring can be
// created.
[[maybe_unused]] const bool accessibilityReady = installThemeAccessibility();

} // namespace

ProgressRing::ProgressRing(int diameter, qreal strokeWidth, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_strokeWidth(strokeWidth)
    , m_color(palette::color(palette::accentPink))
{
    setFixedSize(diameter, diameter);
    // Takes no focus unless given one (a busy switch lends it its place).
    setFocusPolicy(Qt::NoFocus);
    m_focus = new KeyboardFocus(*this);
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(1.0);
    m_spin.setDuration(1400);
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_phase = value.toReal();
        update();
    });
}

void ProgressRing::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ProgressRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_spin.start();
}

void ProgressRing::hideEvent(QHideEvent* event)
{
    m_spin.stop();
    QWidget::hideEvent(event);
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_strokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Room for the focus ring around the arc while it shows.
    const qreal focusRoom = m_focus->isShown() ? FocusRing::width + 1 : 0;
    const qreal inset = m_strokeWidth / 2 + 0.5 + focusRoom;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The arc grows and shrinks while the whole ring turns.
    const qreal sweep = 70 + 220 * (0.5 - 0.5 * std::cos(m_phase * 2 * M_PI));
    // The start falls by 720 degrees per loop, so the ring makes two turns for each
    // grow-and-shrink.
    const qreal start = -m_phase * 720;
    // drawArc takes sixteenths of a degree; the negative span runs clockwise from the start.
    painter.drawArc(ring, qRound(start * 16), qRound(-sweep * 16));
    if (m_focus->isShown()) {
        FocusRing::paint(painter, QRectF(rect()), width() / 2.0);
    }
}

} // namespace halvex
