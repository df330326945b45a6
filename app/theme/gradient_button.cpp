/*
 * Paints a rounded push button: an accent gradient with a DropShadow glow, or a glass gradient
 * with a hairline border for the secondary look. The ripple, focus ring and a centred
 * icon-and-label row are drawn on top of the fill. The glow follows hasGlow() and is updated on
 * construction, on a secondary change and on every enabled change. sizeHint and paintEvent measure
 * the same row, so the button is sized for what it draws.
 */
#include "theme/gradient_button.h"

#include "theme/drop_shadow.h"
#include "theme/halvex_palette.h"
#include "theme/ink_ripple.h"
#include "theme/keyboard_focus.h"
#include "theme/text_styles.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace halvex {

namespace {

QFont labelFont()
{
    return themeFont(TextStyle::labelLarge);
}

} // namespace

GradientButton::GradientButton(const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , m_ripple(new InkRipple(*this))
    , m_glow(new DropShadow(*this, {palette::color(palette::buttonGlow), {0, 20}, 25, -5}, cornerRadius))
{
    setText(label);
    setFont(labelFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_focus = new KeyboardFocus(*this);
    // A fixed vertical policy keeps the height at sizeHint's padded line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Sets the glow's initial state, since no enabled change arrives before the first paint.
    updateGlow();
}

void GradientButton::setIcon(std::optional<MaterialIcon> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void GradientButton::setSecondary(bool secondary)
{
    m_secondary = secondary;
    updateGlow();
    update();
}

bool GradientButton::hasGlow() const
{
    return !m_secondary && isEnabled();
}

void GradientButton::updateGlow()
{
    m_glow->setActive(hasGlow());
}

void GradientButton::changeEvent(QEvent* event)
{
    // Enabling or disabling switches the glow and the pointing-hand cursor together.
    if (event->type() == QEvent::EnabledChange) {
        updateGlow();
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    QAbstractButton::changeEvent(event);
}

bool GradientButton::event(QEvent* event)
{
    // A button with only an icon is called what its tooltip says.
    if (event->type() == QEvent::ToolTipChange && text().isEmpty()) {
        setAccessibleName(toolTip());
    }
    return QAbstractButton::event(event);
}

QSize GradientButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: a label 80 wide with a font height of 17, plus an icon, gives a width of 80 + 28 +
    // 48 = 156 and a height of max(17, 20) + 32 = 52.
    int width = metrics.horizontalAdvance(text());
    int height = metrics.height();
    if (m_icon) {
        width += iconSize + iconGap;
        height = qMax(height, iconSize);
    }
    return {width + 2 * horizontalPadding, height + 2 * verticalPadding};
}

void GradientButton::mousePressEvent(QMouseEvent* event)
{
    // The ripple starts only for enabled left presses; the base class still handles the click in
    // every case.
    if (isEnabled() && event->button() == Qt::LeftButton) {
        m_ripple->start(event->position());
    }
    QAbstractButton::mousePressEvent(event);
}

void GradientButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(bounds, cornerRadius, cornerRadius);

    // The secondary fill runs from left to right, from a faint white to the glass colour.
    if (m_secondary) {
        QLinearGradient fill(bounds.topLeft(), bounds.topRight());
        fill.setColorAt(0, palette::color(palette::white12));
        fill.setColorAt(1, palette::color(palette::glassFill));
        painter.fillPath(outline, fill);
    } else {
        painter.fillPath(outline, palette::accentGradient(bounds));
    }
    m_ripple->paint(painter, outline);
    if (m_secondary) {
        painter.setPen(QPen(palette::color(palette::hairline), 1));
        painter.drawPath(outline);
    }
    // The ring is drawn only when KeyboardFocus reports it shown.
    if (m_focus->isShown()) {
        FocusRing::paint(painter, QRectF(rect()), cornerRadius);
    }

    // Icon and label as one centred row.
    const QFontMetrics metrics(font());
    const int labelWidth = metrics.horizontalAdvance(text());
    const int rowWidth = labelWidth + (m_icon ? iconSize + iconGap : 0);
    // The row is centred as a whole: a 200-wide button with a 108-wide row starts the icon at x =
    // 46.
    qreal x = (width() - rowWidth) / 2.0;
    const QColor white = palette::color(palette::white);
    if (m_icon) {
        const QRectF iconBox(x, (height() - iconSize) / 2.0, iconSize, iconSize);
        IconGlyphs::standard().paint(painter, iconBox, *m_icon, white);
        x += iconSize + iconGap;
    }
    painter.setPen(white);
    painter.setFont(font());
    // The label is drawn from the x left after the icon, in a box the height of the button, and
    // centred vertically.
    painter.drawText(QRectF(x, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace halvex
