/*
 * A QListView over the shown, possibly filtered, model whose rows are painted by
 * DeviceCardDelegate from cards built by DeviceListModel; cardAt maps each shown index back to a
 * source row. Space, Enter and Copy turn into the same switchToggled and copyRequested signals
 * that taps on the delegate send, and the model change is left to the receiver. A 40 ms timer
 * repaints the viewport only while some device is pinging. Changes in the shown model and in the
 * current row are reported to assistive technology, using view rows as child numbers.
 */
#include "screens/devices/device_list_view.h"

#include "screens/devices/device_card_delegate.h"
#include "screens/devices/device_list_accessible.h"

#include <QAbstractProxyModel>
#include <QAccessible>
#include <QKeyEvent>
#include <QScrollBar>

namespace halvex {

namespace {

// This runs once, when this file's statics are initialised, so it happens before the constructor
// below can run.
[[maybe_unused]] const bool accessibilityReady = installDeviceListAccessibility();

} // namespace

DeviceListView::DeviceListView(DeviceListModel& devices, QAbstractItemModel& shown, QWidget* parent)
    : QListView(parent)
    , m_devices(devices)
    , m_shown(shown)
    , m_delegate(new DeviceCardDelegate([this](const QModelIndex& index) { return cardAt(index); }, this))
{
    setObjectName(QStringLiteral("deviceList"));
    setAccessibleName(QStringLiteral("Devices"));
    setModel(&shown);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Card heights differ from row to row, and relayout after a resize is done by hand in
    // resizeEvent.
    setUniformItemSizes(false);
    setResizeMode(QListView::Fixed);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setCursor(Qt::PointingHandCursor);

    // 40 ms gives 25 redraws a second for the spinning marker, and each tick also checks whether
    // the timer can stop.
    m_spin.setInterval(40);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        viewport()->update();
        followPings();
    });
    // Ping changes are watched on the source model, whatever the filter shows.
    connect(&m_devices, &QAbstractItemModel::dataChanged, this, &DeviceListView::followPings);
    connect(&m_devices, &QAbstractItemModel::modelReset, this, &DeviceListView::followPings);
    connect(&m_devices, &DeviceListModel::rowHeightsChanged, this, &DeviceListView::scheduleDelayedItemsLayout);
    // Assistive technology is told about shown rows, so this listens to the shown model.
    connect(&m_shown, &QAbstractItemModel::dataChanged, this, &DeviceListView::tellAssistiveTechnology);
    connect(m_delegate, &DeviceCardDelegate::switchToggled, this, &DeviceListView::switchToggled);
    connect(m_delegate, &DeviceCardDelegate::tapped, this, &DeviceListView::copyRequested);
}

DeviceCard DeviceListView::cardAt(const QModelIndex& index) const
{
    // Only one level of proxy is unwrapped; without a proxy, the shown model's rows are taken as
    // device model rows.
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(&m_shown);
    const QModelIndex source = proxy ? proxy->mapToSource(index) : index;
    return m_devices.cardAt(source.row());
}

void DeviceListView::toggleSwitch(const QModelIndex& index)
{
    if (!index.isValid()) {
        return;
    }
    const DeviceCard card = cardAt(index);
    if (card.showsSwitch && card.switchEnabled) {
        // The signal carries the opposite of the current value; the model changes only when a
        // receiver sets it.
        emit switchToggled(index, !card.allowed);
    }
}

void DeviceListView::copyAddress(const QModelIndex& index)
{
    if (index.isValid() && cardAt(index).copyTarget) {
        emit copyRequested(index);
    }
}

void DeviceListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
            toggleSwitch(current);
            event->accept();
            return;
        }
        const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (enter || event->matches(QKeySequence::Copy)) {
            copyAddress(current);
            event->accept();
            return;
        }
    }
    // Arrow keys, and every key while no card is current, go to QListView.
    QListView::keyPressEvent(event);
}

void DeviceListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // Coming in from the keyboard lands on a card, the first one at first.
    if (!currentIndex().isValid() && model()->rowCount() > 0) {
        // The row comes from the shown model, so under a filter this is the first visible card.
        setCurrentIndex(model()->index(0, 0));
    }
    announceFocus();
}

void DeviceListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    if (current.isValid()) {
        scrollTo(current);
    }
    announceFocus();
}

void DeviceListView::announceFocus()
{
    // Nothing is sent unless an assistive client is active and this view holds the focus on a
    // card.
    if (!QAccessible::isActive() || !hasFocus() || !currentIndex().isValid()) {
        return;
    }
    QAccessibleEvent focused(this, QAccessible::Focus);
    focused.setChild(currentIndex().row());
    QAccessible::updateAccessibility(&focused);
}

void DeviceListView::tellAssistiveTechnology(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!QAccessible::isActive()) {
        return;
    }
    // A card that changed (its switch, its tunnel, its ping) reads differently.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        // One event is sent per row of the changed range, so clearing pings over ten shown rows
        // sends ten.
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        renamed.setChild(row);
        QAccessible::updateAccessibility(&renamed);
    }
}

void DeviceListView::followPings()
{
    if (m_devices.anyPinging()) {
        // A running timer is not restarted, so repeated dataChanged signals do not push back its
        // next tick.
        if (!m_spin.isActive()) {
            m_spin.start();
        }
    } else {
        m_spin.stop();
    }
}

void DeviceListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Card heights follow the width (badges wrap), so rows are laid out again.
    if (viewport()->width() != m_laidOutWidth) {
        m_laidOutWidth = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

} // namespace halvex
