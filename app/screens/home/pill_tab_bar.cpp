/*
 * Draws and drives a tab bar whose selection indicator is a fractional position, m_indicator,
 * measured in tab widths; a QVariantAnimation moves it between whole indexes, and paintEvent draws
 * the indicator pill at that position. The bar never changes its own selection on input: clicks,
 * arrow keys and assistive technology's press all emit tabClicked, and the owner answers with
 * setCurrentIndex, which animates and reports the change to assistive technology. Geometry is
 * computed on demand from the widget's rect by innerRect and tabRect, so there is no cached layout
 * to invalidate on resize.
 */
#include "screens/home/pill_tab_bar.h"

#include "screens/home/pill_tab_bar_accessible.h"
#include "theme/halvex_palette.h"
#include "theme/keyboard_focus.h"
#include "theme/text_styles.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace halvex {

namespace {

constexpr int iconSize = 20;
constexpr int iconGap = 6;
constexpr qreal inset = 4;

QFont tabFont()
{
    QFont font = themeFont(TextStyle::labelLarge);
    return font;
}

// Running at namespace scope, this installs the accessibility factory during this file's
// initialisation, which must finish before the constructor below can run, so every bar already
// gets its custom interface.
[[maybe_unused]] const bool accessibilityReady = installPillTabBarAccessibility();

} // namespace

PillTabBar::PillTabBar(QList<Tab> tabs, QWidget* parent)
    : QWidget(parent)
    , m_tabs(std::move(tabs))
{
    setFocusPolicy(Qt::StrongFocus);
    m_focus = new KeyboardFocus(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_slide.setDuration(slideMs);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_indicator = value.toReal();
        update();
    });
}

QSize PillTabBar::sizeHint() const
{
    return {400, barHeight};
}

QSize PillTabBar::minimumSizeHint() const
{
    // Each tab needs at least its icon plus padding on both sides: 20 + 2 * 16 = 52 pixels, so
    // four tabs ask for 208.
    return {static_cast<int>(m_tabs.size()) * (iconSize + 2 * labelPadding), barHeight};
}

void PillTabBar::setCurrentIndex(int index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    // Re-selecting the current tab with no slide running only snaps the indicator onto it and
    // sends nothing to assistive technology.
    if (index == m_current && !isSliding()) {
        m_indicator = index;
        update();
        return;
    }
    const int previous = m_current;
    m_current = index;
    tellAssistiveTechnology(previous);
    if (isVisible()) {
        m_slide.stop();
        // Starting from the indicator's present value makes an interrupted slide continue
        // smoothly: stopped at 1.3 on the way to tab 2, a new pick of tab 3 slides from 1.3 to 3.
        m_slide.setStartValue(m_indicator);
        m_slide.setEndValue(qreal(index));
        m_slide.start();
    } else {
        m_indicator = index;
    }
    update();
}

void PillTabBar::tellAssistiveTechnology(int previous)
{
    if (!QAccessible::isActive()) {
        return;
    }
    // When the same index is set again during a slide, previous equals m_current, so no
    // SelectionRemove is sent, only a fresh Selection.
    if (previous >= 0 && previous != m_current) {
        QAccessibleEvent left(this, QAccessible::SelectionRemove);
        left.setChild(previous);
        QAccessible::updateAccessibility(&left);
    }
    QAccessibleEvent selected(this, QAccessible::Selection);
    selected.setChild(m_current);
    QAccessible::updateAccessibility(&selected);
    if (hasFocus()) {
        QAccessibleEvent focused(this, QAccessible::Focus);
        focused.setChild(m_current);
        QAccessible::updateAccessibility(&focused);
    }
}

void PillTabBar::activate(int index)
{
    if (index >= 0 && index < count()) {
        emit tabClicked(index);
    }
}

void PillTabBar::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The selected tab is what has the focus, for a screen reader.
    if (QAccessible::isActive()) {
        QAccessibleEvent focused(this, QAccessible::Focus);
        focused.setChild(m_current);
        QAccessible::updateAccessibility(&focused);
    }
}

void PillTabBar::hideEvent(QHideEvent* event)
{
    // Hidden: jump to the end rather than animate unseen.
    if (isSliding()) {
        m_slide.stop();
        m_indicator = m_current;
    }
    QWidget::hideEvent(event);
}

QRectF PillTabBar::innerRect() const
{
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

QRectF PillTabBar::tabRect(int index) const
{
    const QRectF inner = innerRect();
    // qMax guards against dividing by zero when there are no tabs. Example: a 400-pixel bar has a
    // 392-pixel inner width after the 4-pixel inset; with four tabs each is 98 wide, and tab 2
    // starts at 4 + 2 * 98 = 200.
    const qreal width = inner.width() / qMax(1, count());
    return {inner.left() + index * width, inner.top(), width, inner.height()};
}

int PillTabBar::tabAt(const QPointF& point) const
{
    // Tabs are equal slices of the inner rect, so a point in the inset margin matches none and
    // gives -1.
    for (int i = 0; i < count(); ++i) {
        if (tabRect(i).contains(point)) {
            return i;
        }
    }
    return -1;
}

void PillTabBar::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton ? tabAt(event->position()) : -1;
}

void PillTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    const int released = tabAt(event->position());
    // A click counts only when press and release fall on the same tab; dragging off it before
    // release cancels it.
    if (event->button() == Qt::LeftButton && released >= 0 && released == m_pressed) {
        emit tabClicked(released);
    }
    m_pressed = -1;
}

void PillTabBar::keyPressEvent(QKeyEvent* event)
{
    // The keypad modifier is ignored, so the arrow, Home and End keys of the numeric keypad work
    // as well.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    int target = -1;
    if (plain) {
        switch (event->key()) {
        case Qt::Key_Left:
            target = m_current - 1;
            break;
        case Qt::Key_Right:
            target = m_current + 1;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = count() - 1;
            break;
        default:
            break;
        }
    }
    // Keys that would go past either end, and any other key, go to QWidget so they can propagate
    // to the parent.
    if (target < 0 || target >= count()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A target equal to the current tab, such as Home on the first tab, is still accepted but
    // emits nothing.
    if (target != m_current) {
        emit tabClicked(target);
    }
    event->accept();
}

void PillTabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Container: a glass pill with a hairline.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal outerRadius = outer.height() / 2;
    painter.setPen(QPen(palette::color(palette::hairline), 1));
    painter.setBrush(palette::color(palette::glassFill));
    painter.drawRoundedRect(outer, outerRadius, outerRadius);

    // Indicator: a gradient pill over the whole (possibly moving) tab.
    const QRectF first = tabRect(0);
    // Shifting the first tab's rect by m_indicator tab widths places the pill between two tabs
    // while the value is fractional during a slide.
    const QRectF indicator = first.translated(first.width() * m_indicator, 0);
    const qreal radius = indicator.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::accentGradient(indicator));
    painter.drawRoundedRect(indicator, radius, radius);

    const QFont font = tabFont();
    const QFontMetrics metrics(font);
    painter.setFont(font);
    for (int i = 0; i < count(); ++i) {
        const QRectF area = tabRect(i).adjusted(labelPadding, 0, -labelPadding, 0);
        QColor color = palette::color(i == m_current ? palette::white : palette::white60);
        const Tab& tab = m_tabs[i];
        // Icon above the label, as a column centred in the tab; the label
        // is dropped when the tab is too narrow for it.
        const QString label = metrics.elidedText(tab.label, Qt::ElideRight, static_cast<int>(area.width()));
        // Without a label the column is just the icon, so the icon sits centred vertically instead
        // of leaving room for missing text.
        const qreal columnHeight = iconSize + (label.isEmpty() ? 0 : iconGap + metrics.height());
        const qreal top = area.center().y() - columnHeight / 2;
        const QRectF iconBox(area.center().x() - iconSize / 2.0, top, iconSize, iconSize);
        IconGlyphs::standard().paint(painter, iconBox, tab.icon, color);
        if (!label.isEmpty()) {
            painter.setPen(color);
            // The text box is widened by half the padding on each side beyond the padded area,
            // giving the label a little more room than the width it was elided to.
            painter.drawText(QRectF(area.left() - labelPadding / 2.0,
                                    top + iconSize + iconGap,
                                    area.width() + labelPadding,
                                    metrics.height()),
                             Qt::AlignCenter,
                             label);
        }
    }
    // The ring is drawn around the current tab only when KeyboardFocus reports it shown, and is
    // inset 2 pixels with fully rounded ends.
    if (m_focus->isShown()) {
        const QRectF focus = tabRect(m_current).adjusted(2, 2, -2, -2);
        FocusRing::paint(painter, focus, focus.height() / 2);
    }
}

} // namespace halvex
