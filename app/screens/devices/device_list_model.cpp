/*
 * Keeps one row per fetched device record, plus a per-row list of overlay addresses that ping
 * results and tunnel entries are matched against, since both are keyed by address. Each setter
 * compares the old and new values and emits dataChanged only for the rows whose card would read
 * differently. cardAt joins a record with the ping, tunnel, allow and stale state into the
 * DeviceCard that the delegate paints and that the accessible roles speak.
 */
#include "screens/devices/device_list_model.h"

#include "screens/devices/device_card_speech.h"

#include <algorithm>

namespace halvex {

DeviceListModel::DeviceListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void DeviceListModel::setDevices(DeviceList devices)
{
    // The whole list changes inside one reset, so the address list and the ping table are rebuilt
    // before any view reads a row again; m_addresses[i] always belongs to m_devices[i].
    beginResetModel();
    m_devices = std::move(devices);
    m_addresses.clear();
    m_addresses.reserve(static_cast<qsizetype>(m_devices.size()));
    for (const Json& device : m_devices) {
        m_addresses.append(DeviceCardRules::overlayAddress(device));
    }
    m_pings.clear();
    endResetModel();
}

void DeviceListModel::setPingStatus(const QString& ip, PingStatus status, std::optional<int> averageMs)
{
    // insert replaces any earlier entry for the address; an address that matches no row is still
    // stored and repaints nothing.
    m_pings.insert(ip, PingEntry{status, averageMs});
    for (int row = 0; row < m_addresses.size(); ++row) {
        // Rows without an overlay address hold nullopt and never match; two rows sharing an
        // address each get their own dataChanged.
        if (m_addresses.at(row) == ip) {
            emit dataChanged(index(row), index(row));
        }
    }
}

void DeviceListModel::clearPingStates()
{
    if (m_pings.isEmpty()) {
        return;
    }
    m_pings.clear();
    if (!m_devices.empty()) {
        // One signal covers every row, from 0 to the last, since any card may have shown a ping.
        emit dataChanged(index(0), index(rowCount() - 1));
    }
}

// A stored pending entry comes back as pending here, although cardAt shows it like no entry.
std::optional<PingStatus> DeviceListModel::pingStatus(const QString& ip) const
{
    const auto it = m_pings.constFind(ip);
    if (it == m_pings.constEnd()) {
        return std::nullopt;
    }
    return it->status;
}

bool DeviceListModel::anyPinging() const
{
    return std::any_of(
        m_pings.cbegin(), m_pings.cend(), [](const PingEntry& entry) { return entry.status == PingStatus::pinging; });
}

void DeviceListModel::setTunnels(const TunnelTable& tunnels)
{
    // The old table is kept so that each row's entry can be compared before and after; only rows
    // whose entry appeared, vanished or changed are repainted.
    const TunnelTable previous = std::exchange(m_tunnels, tunnels);
    bool heightsChanged = false;
    for (int row = 0; row < m_addresses.size(); ++row) {
        const std::optional<QString>& ip = m_addresses.at(row);
        if (!ip) {
            continue;
        }
        const auto before = previous.constFind(*ip);
        const auto after = m_tunnels.constFind(*ip);
        const bool hadEntry = before != previous.constEnd();
        const bool hasEntry = after != m_tunnels.constEnd();
        if (hadEntry != hasEntry || (hasEntry && *before != *after)) {
            const bool hadStaticLine = hadEntry && DeviceCardRules::staticHostLine(*before);
            const bool hasStaticLine = hasEntry && DeviceCardRules::staticHostLine(*after);
            // A pill coming or going, or a static host line appearing or disappearing, changes the
            // card's height. For example, an entry edited so that it gains a static host line
            // repaints its row and sets heightsChanged.
            heightsChanged = heightsChanged || hadEntry != hasEntry || hadStaticLine != hasStaticLine;
            emit dataChanged(index(row), index(row));
        }
    }
    if (heightsChanged) {
        emit rowHeightsChanged();
    }
}

void DeviceListModel::setAllowedDevices(const AllowedDevices& allowed)
{
    const AllowedDevices previous = std::exchange(m_allowed, allowed);
    rowsChangedWhere([&](const Json& device) {
        // A device without a name is looked up under the empty string, the same as in cardAt.
        const QString name = DeviceCardRules::name(device).value_or(QString());
        return previous.isAllowed(name) != m_allowed.isAllowed(name);
    });
}

void DeviceListModel::setAllowed(const QString& name, bool allowed)
{
    const bool before = m_allowed.isAllowed(name);
    m_allowed.set(name, allowed);
    // Nothing repaints when the value was already set; the match compares the optional name, so
    // devices without a name are never repainted here.
    if (before != allowed) {
        rowsChangedWhere([&](const Json& device) { return DeviceCardRules::name(device) == name; });
    }
}

void DeviceListModel::rowsChangedWhere(const std::function<bool(const Json&)>& touched)
{
    for (int row = 0; row < rowCount(); ++row) {
        if (touched(recordAt(row))) {
            emit dataChanged(index(row), index(row));
        }
    }
}

void DeviceListModel::setPingsStale(bool stale)
{
    if (stale == m_pingsStale) {
        return;
    }
    m_pingsStale = stale;
    // Every card's stale look depends on this one flag, so all rows repaint.
    rowsChangedWhere([](const Json&) { return true; });
}

DeviceCard DeviceListModel::cardAt(int row) const
{
    const Json& device = recordAt(row);
    const std::optional<QString>& ip = m_addresses.at(row);
    DeviceCard card;
    card.title = DeviceCardRules::title(device);
    if (ip) {
        const auto ping = m_pings.constFind(*ip);
        // A pending entry counts as no entry, the average shows only on success, and a ping still
        // in progress is never marked stale.
        if (ping != m_pings.constEnd() && ping->status != PingStatus::pending) {
            card.ping = ping->status;
            if (ping->status == PingStatus::success) {
                card.averagePingMs = ping->averageMs;
            }
            card.pingStale = m_pingsStale && ping->status != PingStatus::pinging;
        }
        const auto tunnel = m_tunnels.constFind(*ip);
        if (tunnel != m_tunnels.constEnd()) {
            // The pill is worked out against the whole device list, not just this record.
            card.tunnelPill = DeviceCardRules::tunnelPill(*tunnel, m_devices);
            card.staticHostLine = DeviceCardRules::staticHostLine(*tunnel);
        }
        card.copyTarget = ip;
    }
    card.addressLine = DeviceCardRules::addressLine(device);
    card.user = card.addressLine ? DeviceCardRules::user(device) : std::nullopt;
    card.publicHost = DeviceCardRules::publicHost(device);
    card.badges = DeviceCardRules::badges(device);
    card.showsSwitch = DeviceCardRules::showsSwitch(device);
    card.switchEnabled = DeviceCardRules::switchEnabled(device);
    card.allowed = m_allowed.isAllowed(DeviceCardRules::name(device).value_or(QString()));
    return card;
}

int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_devices.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    // Invalid indexes and rows past the end give an empty QVariant.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Json& device = recordAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return DeviceCardRules::title(device);
    // Both accessible roles build the full card on each call, so the spoken text follows the same
    // state as the painted card.
    case Qt::AccessibleTextRole:
        return DeviceCardSpeech::name(cardAt(index.row()));
    case Qt::AccessibleDescriptionRole:
        return DeviceCardSpeech::description(cardAt(index.row()));
    case RecordRole:
        return QString::fromStdString(device.dump());
    case NameRole:
        return DeviceCardRules::name(device).value_or(QString());
    case AddressRole:
        return m_addresses.at(index.row()).value_or(QString());
    default:
        return {};
    }
}

} // namespace halvex
