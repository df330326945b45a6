/*
 * Filters the device list by typed text while keeping the source order. Each row is tested on the
 * raw record from DeviceListModel::recordAt against the current text. setFilterText re-runs the
 * filter only when the text actually changes.
 */
#include "screens/devices/device_filter_model.h"

#include "screens/devices/device_card_rules.h"
#include "screens/devices/device_list_model.h"

namespace halvex {

DeviceFilterModel::DeviceFilterModel(DeviceListModel& devices, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_devices(devices)
{
    setSourceModel(&devices);
    // Switches, pings and tunnels never change which rows match.
    setDynamicSortFilter(false);
}

void DeviceFilterModel::setFilterText(const QString& text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    invalidateRowsFilter();
}

bool DeviceFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // The list is flat, so the parent index is ignored; an empty filter text accepts every row.
    return DeviceCardRules::matchesFilter(m_devices.recordAt(sourceRow), m_text);
}

} // namespace halvex
