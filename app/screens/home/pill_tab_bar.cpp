#include "screens/home/pill_tab_bar.h"

#include "theme/halvex_palette.h"
#include "theme/keyboard_focus.h"
#include "theme/text_styles.h"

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
    return {static_cast<int>(m_tabs.size()) * (iconSize + 2 * labelPadding), barHeight};
}

void PillTabBar::setCurrentIndex(int index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    if (index == m_current && !isSliding()) {
        m_indicator = index;
        update();
        return;
    }
    m_current = index;
    if (isVisible()) {
        m_slide.stop();
        m_slide.setStartValue(m_indicator);
        m_slide.setEndValue(qreal(index));
        m_slide.start();
    } else {
        m_indicator = index;
    }
    update();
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
    const qreal width = inner.width() / qMax(1, count());
    return {inner.left() + index * width, inner.top(), width, inner.height()};
}

int PillTabBar::tabAt(const QPointF& point) const
{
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
    if (event->button() == Qt::LeftButton && released >= 0 && released == m_pressed) {
        emit tabClicked(released);
    }
    m_pressed = -1;
}

void PillTabBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left && m_current > 0) {
        emit tabClicked(m_current - 1);
    } else if (event->key() == Qt::Key_Right && m_current + 1 < count()) {
        emit tabClicked(m_current + 1);
    } else {
        QWidget::keyPressEvent(event);
    }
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
        const qreal columnHeight = iconSize + (label.isEmpty() ? 0 : iconGap + metrics.height());
        const qreal top = area.center().y() - columnHeight / 2;
        const QRectF iconBox(area.center().x() - iconSize / 2.0, top, iconSize, iconSize);
        IconGlyphs::standard().paint(painter, iconBox, tab.icon, color);
        if (!label.isEmpty()) {
            painter.setPen(color);
            painter.drawText(QRectF(area.left() - labelPadding / 2.0,
                                    top + iconSize + iconGap,
                                    area.width() + labelPadding,
                                    metrics.height()),
                             Qt::AlignCenter,
                             label);
        }
    }
    if (m_focus->isShown()) {
        painter.setPen(QPen(palette::color(palette::white60), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        const QRectF focus = tabRect(m_current).adjusted(3, 3, -3, -3);
        painter.drawRoundedRect(focus, focus.height() / 2, focus.height() / 2);
    }
}

} // namespace halvex
