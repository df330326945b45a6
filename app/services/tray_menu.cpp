/*
 * Derives everything the tray shows from one TrayState snapshot: the menu entries, the tool tip
 * and the icon. entries joins the fixed connection entries with a network section made of a
 * contact warning, this device, the devices submenu and the exit-node submenu. toolTip and
 * iconKind read the same fields, so all three agree for a given state. The functions keep no state
 * and can be called again whenever the state changes.
 */
#include "services/tray_menu.h"

#include <algorithm>

namespace halvex::TrayMenu {

namespace {

const QString appPrefix = QStringLiteral("Halvex Cloud: ");

// Only the first line of a multi-line error, trimmed, is used; a text that starts with a newline
// gives an empty first line.
QString firstLine(const QString& text)
{
    return text.section(u'\n', 0, 0).trimmed();
}

QString statusPhrase(const TrayState& state)
{
    if (state.status == u"Connected") {
        QString phrase = state.status;
        if (!state.site.isEmpty()) {
            phrase += u" to " + state.site;
        }
        if (!state.deviceAddress.isEmpty()) {
            phrase += u" (" + state.deviceAddress + u')';
        }
        return phrase;
    }
    if (state.status == u"Connecting" || state.status == u"Disconnecting") {
        return state.status + u'…';
    }
    // An Error whose first line is empty or blank falls back to the bare status text.
    if (state.status == u"Error" && !firstLine(state.errorText).isEmpty()) {
        return u"Error: " + firstLine(state.errorText);
    }
    return state.status;
}

// The Part's own entries, in their order and with their keys.
QList<TrayMenuEntry> connectionEntries(const TrayState& state)
{
    QList<TrayMenuEntry> entries;
    entries.append(TrayMenuEntry::item(QStringLiteral("status"), u"Status: " + state.status, false));
    if (!state.site.isEmpty()) {
        entries.append(TrayMenuEntry::item(QStringLiteral("site"), u"Site: " + state.site, false));
    }
    entries.append(TrayMenuEntry::separator());
    // The toggle is disabled while a connect or disconnect is under way; without a configuration,
    // a disabled notice takes its place.
    if (state.hasConfiguration) {
        entries.append(TrayMenuEntry::item(
            QStringLiteral("toggle_connection"), toggleLabel(state.connecting, state.connected), !state.connecting));
    } else {
        entries.append(
            TrayMenuEntry::item(QStringLiteral("no_config"), QStringLiteral("No configuration loaded"), false));
    }
    entries.append(TrayMenuEntry::separator());
    entries.append(TrayMenuEntry::item(QStringLiteral("show_window"), QStringLiteral("Show Window")));
    entries.append(TrayMenuEntry::item(QStringLiteral("quit"), QStringLiteral("Quit")));
    return entries;
}

TrayMenuEntry devicesSubmenu(const TrayState& state)
{
    QList<TrayDevice> listed;
    for (const TrayDevice& device : state.devices) {
        if (!device.address.isEmpty()) {
            listed.append(device);
        }
    }
    // Online devices move to the front, each group keeping the order of state.devices, so the cut
    // to deviceLimit drops offline devices first.
    std::stable_partition(listed.begin(), listed.end(), [](const TrayDevice& device) { return device.online; });

    QList<TrayMenuEntry> children;
    // first(n) needs n no larger than the list's size, hence the min.
    for (const TrayDevice& device : std::as_const(listed).first(std::min<qsizetype>(listed.size(), deviceLimit))) {
        children.append(
            TrayMenuEntry::item(deviceKeyPrefix + device.address, deviceLabel(device.name, device.address)));
    }
    // The "More in the app" entry appears only when devices were cut off.
    if (listed.size() > deviceLimit) {
        children.append(TrayMenuEntry::separator());
        children.append(TrayMenuEntry::item(moreDevicesKey.toString(), QStringLiteral("More in the app…")));
    }
    // Rather than show an empty submenu, a disabled placeholder explains why the list is empty,
    // worded by whether the tunnel is connected.
    if (children.isEmpty()) {
        children.append(TrayMenuEntry::item(QStringLiteral("devices_none"),
                                            state.connected ? QStringLiteral("No devices known yet")
                                                            : QStringLiteral("Connect to list the devices"),
                                            false));
    }
    return TrayMenuEntry::submenu(QStringLiteral("devices"), QStringLiteral("Devices"), children);
}

TrayMenuEntry exitNodeSubmenu(const TrayState& state)
{
    const auto nameOf = [&state](const QString& address) {
        // The first device with that address and a non-empty name labels the entry; otherwise the
        // bare address is shown.
        const auto known = std::find_if(state.devices.cbegin(), state.devices.cend(), [&address](const TrayDevice& d) {
            return d.address == address && !d.name.isEmpty();
        });
        return known == state.devices.cend() ? address : deviceLabel(known->name, address);
    };
    QList<TrayMenuEntry> children{
        TrayMenuEntry::radioItem(noExitNodeKey.toString(), QStringLiteral("None"), !state.exitNode.has_value())};
    QStringList offered = state.exitNodes;
    // A choice the network no longer offers still shows which one is set.
    if (state.exitNode && !offered.contains(*state.exitNode)) {
        offered.append(*state.exitNode);
    }
    for (const QString& node : std::as_const(offered)) {
        // Comparing the optional with the string is false when no exit node is set, so an entry is
        // checked only when it matches the chosen node.
        children.append(TrayMenuEntry::radioItem(exitNodeKeyPrefix + node, nameOf(node), state.exitNode == node));
    }
    return TrayMenuEntry::submenu(QStringLiteral("exit_node"), QStringLiteral("Exit node"), children);
}

} // namespace

QString toggleLabel(bool connecting, bool connected)
{
    if (connecting) {
        return connected ? QStringLiteral("Disconnecting...") : QStringLiteral("Connecting...");
    }
    return connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
}

QString deviceLabel(const QString& name, const QString& address)
{
    return (name.isEmpty() ? QStringLiteral("Unknown Device") : name) + u"  " + address;
}

QList<TrayMenuEntry> entries(const TrayState& state)
{
    QList<TrayMenuEntry> network;
    // The warning appears only while connected, the same condition toolTip uses.
    if (state.connected && state.noContact) {
        network.append(
            TrayMenuEntry::item(QStringLiteral("no_contact"), QStringLiteral("No contact with the network"), false));
    }
    if (!state.deviceAddress.isEmpty()) {
        network.append(TrayMenuEntry::item(thisDeviceKey.toString(), u"This device: " + state.deviceAddress));
    }
    // Both submenus need a configuration; without one, only the contact warning and this device's
    // entry can appear.
    if (state.hasConfiguration) {
        network.append(devicesSubmenu(state));
        network.append(exitNodeSubmenu(state));
    }

    QList<TrayMenuEntry> all = connectionEntries(state);
    // The separator is added only when the network section has entries, so the menu never ends in
    // a separator.
    if (!network.isEmpty()) {
        all.append(TrayMenuEntry::separator());
        all.append(network);
    }
    return all;
}

QString toolTip(const TrayState& state)
{
    QString tip = appPrefix + statusPhrase(state);
    if (state.connected && !state.exitNodeInUse.isEmpty()) {
        tip += u"\nThrough the exit node " + state.exitNodeInUse;
    }
    if (state.connected && state.noContact) {
        tip += QStringLiteral("\nNo contact with the network");
    }
    return tip;
}

TrayIconKind iconKind(const TrayState& state)
{
    // The order of the checks sets precedence: connecting outranks an Error status, noContact
    // counts only once connected, and exit-node use shows only when there is contact.
    if (state.connecting) {
        return TrayIconKind::connecting;
    }
    if (state.status == u"Error") {
        return TrayIconKind::error;
    }
    if (!state.connected) {
        return TrayIconKind::disconnected;
    }
    if (state.noContact) {
        return TrayIconKind::noContact;
    }
    return state.exitNodeInUse.isEmpty() ? TrayIconKind::connected : TrayIconKind::exitNode;
}

QString iconPath(TrayIconKind kind)
{
    // Starts at disconnected, so a value outside the listed cases still yields a name.
    const char* name = "disconnected";
    switch (kind) {
    case TrayIconKind::disconnected:
        name = "disconnected";
        break;
    case TrayIconKind::connecting:
        name = "connecting";
        break;
    case TrayIconKind::connected:
        name = "connected";
        break;
    case TrayIconKind::exitNode:
        name = "exit-node";
        break;
    case TrayIconKind::noContact:
        name = "no-contact";
        break;
    case TrayIconKind::error:
        name = "error";
        break;
    }
    // For example, exitNode gives ":/assets/tray/halvex-cloud-exit-node.svg", a path in the Qt
    // resource system.
    return u":/assets/tray/halvex-cloud-" + QLatin1String(name) + u".svg";
}

} // namespace halvex::TrayMenu
