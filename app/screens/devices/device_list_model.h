#pragma once

#include "core/json.h"

#include "screens/devices/device_card_rules.h"
#include "services/allowed_devices.h"
#include "services/tunnel_table.h"

#include <QAbstractListModel>
#include <QHash>

#include <optional>

namespace halvex {

// Result of the last ping of a device. `pending` shows like no entry.
enum class PingStatus
{
    pending,
    pinging,
    success,
    failed
};

// Everything one device card shows, worked out from its record and the
// list's state. The delegate paints it; tests read it without painting.
struct DeviceCard
{
    QString title;
    std::optional<PingStatus> ping;
    // Average response time of the last successful ping, shown beside the green marker.
    std::optional<int> averagePingMs;
    // The network stopped answering since the ping: its result may no longer hold.
    bool pingStale = false;
    std::optional<QString> addressLine;
    std::optional<QString> user;
    std::optional<QString> publicHost;
    std::optional<DeviceCardRules::Pill> tunnelPill;
    std::optional<QString> staticHostLine;
    QList<DeviceCardRules::Badge> badges;
    bool showsSwitch = false;
    bool switchEnabled = false;
    bool allowed = false;
    // What a tap copies: the overlay address, when the device has one.
    std::optional<QString> copyTarget;
};

// The devices of the list, one row each in the order fetched, with the ping
// state, tunnel entry and allow/block value that belong to each. Changes
// repaint only the rows they touch.
class DeviceListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        RecordRole = Qt::UserRole + 1,
        NameRole,
        AddressRole,
    };

    explicit DeviceListModel(QObject* parent = nullptr);

    // A new list; ping states are forgotten.
    void setDevices(DeviceList devices);
    const DeviceList& devices() const { return m_devices; }

    void setPingStatus(const QString& ip, PingStatus status, std::optional<int> averageMs = std::nullopt);
    void clearPingStates();
    std::optional<PingStatus> pingStatus(const QString& ip) const;
    // Some device is being pinged right now.
    bool anyPinging() const;
    // While the network does not answer, the results of earlier pings are
    // shown as out of date.
    void setPingsStale(bool stale);
    bool pingsStale() const { return m_pingsStale; }

    // Replaces the whole table; rows whose entry did not change keep their paint.
    void setTunnels(const TunnelTable& tunnels);
    const TunnelTable& tunnels() const { return m_tunnels; }

    void setAllowedDevices(const AllowedDevices& allowed);
    void setAllowed(const QString& name, bool allowed);
    const AllowedDevices& allowedDevices() const { return m_allowed; }

    DeviceCard cardAt(int row) const;
    const Json& recordAt(int row) const { return m_devices.at(static_cast<std::size_t>(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // Rows gained or lost lines (a tunnel pill came or went): their heights changed.
    void rowHeightsChanged();

private:
    struct PingEntry
    {
        PingStatus status = PingStatus::pending;
        std::optional<int> averageMs;
    };

    void rowsChangedWhere(const std::function<bool(const Json&)>& touched);

    DeviceList m_devices;
    // Overlay address of each row, read once.
    QList<std::optional<QString>> m_addresses;
    QHash<QString, PingEntry> m_pings;
    TunnelTable m_tunnels;
    AllowedDevices m_allowed;
    bool m_pingsStale = false;
};

} // namespace halvex

Q_DECLARE_METATYPE(halvex::PingStatus)
