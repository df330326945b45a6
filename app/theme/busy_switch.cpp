/*
 * Shows a toggle switch and a progress ring in one horizontal row, with only one of them visible
 * at a time. setBusy swaps which one shows and carries keyboard focus across. setOn, isOn and the
 * switched signal go straight through to the switch, whether or not the ring is showing.
 */
#include "theme/busy_switch.h"

#include "theme/progress_ring.h"
#include "theme/toggle_switch.h"

#include <QHBoxLayout>

namespace halvex {

BusySwitch::BusySwitch(const QString& name, const QString& description, QWidget* parent)
    : QWidget(parent)
    , m_switch(new ToggleSwitch(this))
    , m_ring(new ProgressRing(24, 2.5, this))
{
    m_switch->setAccessibleName(name);
    m_switch->setAccessibleDescription(description);
    m_ring->setAccessibleName(name);
    m_ring->setAccessibleDescription(QStringLiteral("Changing the setting"));
    m_ring->setVisible(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_switch, 0, Qt::AlignCenter);
    layout->addWidget(m_ring, 0, Qt::AlignCenter);
    // The widget is fixed to the switch's width, so the setting's row keeps one width whichever
    // child is shown.
    setFixedWidth(m_switch->sizeHint().width());
    connect(m_switch, &ToggleSwitch::switched, this, &BusySwitch::switched);
}

void BusySwitch::setOn(bool on)
{
    m_switch->setOn(on);
}

bool BusySwitch::isOn() const
{
    return m_switch->isOn();
}

void BusySwitch::setBusy(bool busy)
{
    // A repeated value returns early, so visibility and focus are not shuffled a second time.
    if (busy == m_busy) {
        return;
    }
    m_busy = busy;
    // The focus moves before the one that holds it is hidden, which would
    // otherwise hand it on to the next control in the chain.
    if (busy) {
        const bool hadFocus = m_switch->hasFocus();
        // The ring can take tab focus only while it stands in for the switch; the other branch
        // sets it back to NoFocus once it is hidden.
        m_ring->setFocusPolicy(Qt::TabFocus);
        m_ring->setVisible(true);
        if (hadFocus) {
            m_ring->setFocus(Qt::OtherFocusReason);
        }
        m_switch->setVisible(false);
    } else {
        const bool hadFocus = m_ring->hasFocus();
        m_switch->setVisible(true);
        if (hadFocus) {
            m_switch->setFocus(Qt::OtherFocusReason);
        }
        m_ring->setVisible(false);
        m_ring->setFocusPolicy(Qt::NoFocus);
    }
}

} // namespace halvex
