#include "theme/live_announcer.h"

#include "theme/theme_accessibility.h"

#include <QAccessible>

#include <utility>

namespace halvex {

namespace {

[[maybe_unused]] const bool accessibilityReady = installThemeAccessibility();

} // namespace

LiveAnnouncer::LiveAnnouncer(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("liveAnnouncer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Shown, so that assistive technology counts it as on screen, but one
    // pixel in a corner with nothing painted.
    setGeometry(0, 0, 1, 1);
}

void LiveAnnouncer::announce(const QString& text)
{
    const QString before = std::exchange(m_text, text);
    if (QAccessible::isActive()) {
        // The replaced text goes and the new one comes, words included.
        QAccessibleTextUpdateEvent replaced(this, 0, before, text);
        QAccessible::updateAccessibility(&replaced);
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    emit announced(text);
}

void LiveAnnouncer::paintEvent(QPaintEvent*) {}

} // namespace halvex
