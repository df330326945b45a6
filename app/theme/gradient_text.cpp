/*
 * Paints one line of text in the accent gradient, with its text style's font. Setting the text
 * refreshes the size hint and the paint and, when no explicit accessible name is set, sends a
 * name-change event; painting elides the text to the width and fits the gradient to the bounds of
 * the text actually drawn.
 */
#include "theme/gradient_text.h"

#include "theme/halvex_palette.h"
#include "theme/theme_accessibility.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>

namespace halvex {

namespace {

// Evaluated during static initialization of this file, so the call runs before any of these
// widgets is made; the value is kept only to force the call.
[[maybe_unused]] const bool accessibilityReady = installThemeAccessibility();

} // namespace

GradientText::GradientText(const QString& text, TextStyle style, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_style(style)
{
    setFont(themeFont(style));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void GradientText::setText(const QString& text)
{
    if (m_text == text) {
        return;
    }
    m_text = text;
    updateGeometry();
    update();
    if (accessibleName().isEmpty()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void GradientText::setAlignment(Qt::Alignment alignment)
{
    // Vertical flags are dropped because painting always centres vertically: AlignRight | AlignTop
    // is stored as AlignRight.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

QSize GradientText::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 1, metrics.height()};
}

QSize GradientText::minimumSizeHint() const
{
    // A zero width lets a layout squeeze the widget as far as it likes; painting then elides the
    // text to whatever width is left.
    return {0, QFontMetrics(font()).height()};
}

void GradientText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QString shown = metrics.elidedText(m_text, Qt::ElideRight, width());
    const int flags = Qt::AlignVCenter | static_cast<int>(m_alignment);
    QRectF textBounds = painter.boundingRect(QRectF(rect()), flags, shown);
    painter.setPen(QPen(QBrush(palette::accentGradient(textBounds)), 1));
    painter.drawText(QRectF(rect()), flags, shown);
}

} // namespace halvex
