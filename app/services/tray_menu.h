#pragma once

#include "platform/tray_icon.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace halvex {

// A device of the network as the tray lists it.
struct TrayDevice
{
    QString name;
    QString address;
    // A tunnel to it stands in the service's tunnel table.
    bool online = false;

    friend bool operator==(const TrayDevice&, const TrayDevice&) = default;
};

// The tray's copy of the home page's state. The first five members are the
// connection state every tray has; the rest carry the network into the menu.
struct TrayState
{
    // The connection state alone, the rest left empty.
    static TrayState of(bool hasConfiguration, bool connected, bool connecting, QString site, QString status)
    {
        TrayState state;
        state.hasConfiguration = hasConfiguration;
        state.connected = connected;
        state.connecting = connecting;
        state.site = std::move(site);
        state.status = std::move(status);
        return state;
    }

    bool hasConfiguration = false;
    bool connected = false;
    // Also set while disconnecting.
    bool connecting = false;
    QString site;
    QString status = QStringLiteral("Disconnected");

    // This device's overlay address; empty when unknown.
    QString deviceAddress;
    // Connected, but no lighthouse has answered for a while.
    bool noContact = false;
    // Why the status is "Error"; empty when unknown.
    QString errorText;
    // The exit node the running tunnel routes through; empty when none.
    QString exitNodeInUse;
    // The exit node chosen for the next connection, and those offered.
    std::optional<QString> exitNode;
    QStringList exitNodes;
    // The network's devices as last fetched, without this one.
    QList<TrayDevice> devices;

    friend bool operator==(const TrayState&, const TrayState&) = default;
};

// Which picture the tray shows.
enum class TrayIconKind
{
    disconnected,
    connecting,
    connected,
    exitNode,
    noContact,
    error
};

// The tray's menu, tooltip and icon as plain data, worked out from its state
// alone: what the panel shows is tested without a panel.
namespace TrayMenu {

// Past this many devices the submenu sends the user to the app.
inline constexpr int deviceLimit = 15;

inline constexpr QStringView deviceKeyPrefix = u"device:";
inline constexpr QStringView exitNodeKeyPrefix = u"exit_node:";
inline constexpr QStringView noExitNodeKey = u"exit_node_none";
inline constexpr QStringView thisDeviceKey = u"this_device";
inline constexpr QStringView moreDevicesKey = u"devices_more";

QList<TrayMenuEntry> entries(const TrayState& state);
QString toolTip(const TrayState& state);
QString toggleLabel(bool connecting, bool connected);
TrayIconKind iconKind(const TrayState& state);
// The SVG behind a picture, in the app's resources; its base name is the
// picture's name in the desktop's icon theme.
QString iconPath(TrayIconKind kind);
// How a device reads in the menu and in notifications: "name  address".
QString deviceLabel(const QString& name, const QString& address);

} // namespace TrayMenu
} // namespace halvex
