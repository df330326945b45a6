/*
 * Shows one tab page at a time, created by the factory for each showTab call, and slides the old
 * and new pages sideways when the tab changes while visible. During a slide the old page is kept
 * as m_leaving and both pages are positioned by place from the animation's progress; endSlide then
 * discards the old page and settles the new one on the full rect. Pages are held through QPointer,
 * so a page deleted elsewhere reads as null.
 */
#include "screens/home/tab_page_host.h"

#include <QResizeEvent>

namespace halvex {

TabPageHost::TabPageHost(PageFactory factory, QWidget* parent)
    : QWidget(parent)
    , m_factory(std::move(factory))
{
    setObjectName(QStringLiteral("tabPageHost"));
    m_slide.setDuration(slideMs);
    m_slide.setStartValue(0.0);
    m_slide.setEndValue(1.0);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { place(value.toReal()); });
    connect(&m_slide, &QVariantAnimation::finished, this, &TabPageHost::endSlide);
}

void TabPageHost::showTab(int index)
{
    // The same tab is skipped only while its page exists; if the factory returned null for it,
    // calling again asks the factory anew.
    if (index == m_currentIndex && m_current) {
        return;
    }
    // A new move while one slides: the page left before is gone at once.
    if (isSliding()) {
        m_slide.stop();
        endSlide();
    }
    m_leaving = m_current;
    m_leavingIndex = m_currentIndex;
    m_current = m_factory(index, this);
    m_currentIndex = index;
    if (m_current) {
        m_current->setGeometry(rect());
        m_current->show();
    }
    // Without an old page or while hidden there is nothing to watch, so the change lands at once.
    if (m_leaving && isVisible()) {
        place(0);
        m_slide.start();
    } else {
        endSlide();
    }
}

void TabPageHost::clear()
{
    // Stopping without endSlide is enough here because both pages are discarded and both indexes
    // reset to -1.
    m_slide.stop();
    discard(m_leaving);
    discard(m_current);
    m_currentIndex = -1;
    m_leavingIndex = -1;
}

void TabPageHost::place(qreal progress)
{
    // The entered page comes in from the side of its tab.
    const int direction = m_currentIndex > m_leavingIndex ? 1 : -1;
    // Example: width 400, moving to a higher tab, progress 0.25: offset is round(400 * 0.75) =
    // 300, so the new page sits at x 300 and the old one at 300 - 400 = -100; at progress 1 they
    // reach 0 and -400.
    const int offset = qRound(width() * (1.0 - progress)) * direction;
    if (m_current) {
        m_current->setGeometry(rect().translated(offset, 0));
    }
    if (m_leaving) {
        m_leaving->setGeometry(rect().translated(offset - width() * direction, 0));
    }
}

void TabPageHost::discard(QPointer<QWidget>& page)
{
    // Later, from the event loop: the page may be the one whose signal led here.
    if (page) {
        page->hide();
        page->deleteLater();
    }
    page = nullptr;
}

void TabPageHost::endSlide()
{
    discard(m_leaving);
    m_leavingIndex = -1;
    if (m_current) {
        m_current->setGeometry(rect());
    }
}

void TabPageHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // During a slide the animation sets the geometry on its next step, so only a settled page is
    // resized here.
    if (!isSliding() && m_current) {
        m_current->setGeometry(rect());
    }
}

void TabPageHost::hideEvent(QHideEvent* event)
{
    if (isSliding()) {
        m_slide.stop();
        endSlide();
    }
    QWidget::hideEvent(event);
}

} // namespace halvex
