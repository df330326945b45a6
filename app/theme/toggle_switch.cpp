/*
 * Implements the switch: a checkable button whose checked state changes only through setOn, while
 * a click emits switched() with the opposite of the shown value and changes nothing itself. A
 * slide animation moves a position between 0 (off) and 1 (on), from which the paint blends the
 * colours and places the thumb. Hiding snaps the position to the checked state, so a switch never
 * reappears mid-slide.
 */
#include "theme/toggle_switch.h"

#include "theme/halvex_palette.h"
#include "theme/keyboard_focus.h"
#include "theme/theme_accessibility.h"

#include <QPainter>

namespace halvex {

namespace {

[[maybe_unused]] const bool accessibilityReady = installThemeAccessibility();

} // namespace

ToggleSwitch::Colors ToggleSwitch::accentColors()
{
    QColor track = palette::color(palette::accentPink);
    // The on track is the accent at half opacity beneath a full-accent thumb.
    track.setAlphaF(0.5F);
    return {
        track, palette::color(palette::accentPink), palette::color(palette::white12), palette::color(palette::white60)};
}

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
    , m_colors(accentColors())
{
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    m_focus = new KeyboardFocus(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_slide.setDuration(200);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { emit switched(!isChecked()); });
}

void ToggleSwitch::setOn(bool on)
{
    // An unchanged value neither animates nor repaints.
    if (on == isChecked()) {
        return;
    }
    // Also tells assistive technology that the state changed.
    setChecked(on);
    const qreal target = on ? 1.0 : 0.0;
    if (isVisible()) {
        m_slide.stop();
        // Starting from the current position lets a reversal mid-slide turn back smoothly rather
        // than jump to the far end.
        m_slide.setStartValue(m_position);
        m_slide.setEndValue(target);
        m_slide.start();
    } else {
        m_position = target;
        update();
    }
}

void ToggleSwitch::setColors(const Colors& colors)
{
    m_colors = colors;
    update();
}

void ToggleSwitch::hideEvent(QHideEvent* event)
{
    m_slide.stop();
    m_position = isChecked() ? 1.0 : 0.0;
    QAbstractButton::hideEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
    const qreal radius = track.height() / 2;
    const auto blend = [this](const QColor& off, const QColor& on) {
        const auto mix = [this](int a, int b) {
            // A linear mix per channel, truncated: at position 0.5, red 255 off and 0 on gives
            // 127.
            return static_cast<int>(a + (b - a) * m_position);
        };
        return QColor(mix(off.red(), on.red()),
                      mix(off.green(), on.green()),
                      mix(off.blue(), on.blue()),
                      mix(off.alpha(), on.alpha()));
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(blend(m_colors.offTrack, m_colors.onTrack));
    painter.drawRoundedRect(track, radius, radius);
    // The thumb leaves a 3-unit margin inside the track: at the 52 by 32 size hint the track is 48
    // by 24, the thumb 18, and x runs from 5 to 29.
    const qreal thumb = track.height() - 6;
    const qreal x = track.left() + 3 + (track.width() - thumb - 6) * m_position;
    painter.setBrush(blend(m_colors.offThumb, m_colors.onThumb));
    painter.drawEllipse(QRectF(x, track.top() + 3, thumb, thumb));
    if (m_focus->isShown()) {
        FocusRing::paint(painter, QRectF(rect()).adjusted(0, 2, 0, -2), radius + 2);
    }
}

} // namespace halvex
