#include "screens/devices/device_list_view.h"

#include "screens/devices/device_card_delegate.h"
#include "screens/devices/device_list_model.h"

#include <QAbstractProxyModel>
#include <QScrollBar>

namespace halvex {

DeviceListView::DeviceListView(DeviceListModel& devices, QAbstractItemModel& shown, QWidget* parent)
    : QListView(parent)
    , m_devices(devices)
    , m_delegate(new DeviceCardDelegate(
          [this, &shown](const QModelIndex& index) {
              const auto* proxy = qobject_cast<const QAbstractProxyModel*>(&shown);
              const QModelIndex source = proxy ? proxy->mapToSource(index) : index;
              return m_devices.cardAt(source.row());
          },
          this))
{
    setObjectName(QStringLiteral("deviceList"));
    setModel(&shown);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(false);
    setResizeMode(QListView::Fixed);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setCursor(Qt::PointingHandCursor);

    m_spin.setInterval(40);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        viewport()->update();
        followPings();
    });
    connect(&m_devices, &QAbstractItemModel::dataChanged, this, &DeviceListView::followPings);
    connect(&m_devices, &QAbstractItemModel::modelReset, this, &DeviceListView::followPings);
    connect(&m_devices, &DeviceListModel::rowHeightsChanged, this, &DeviceListView::scheduleDelayedItemsLayout);
}

void DeviceListView::followPings()
{
    if (m_devices.anyPinging()) {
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
