/*
 * Turns the service's tunnel table into tab-separated lines for the command line, naming peers and
 * relays from the device list. Both public functions resolve an address through deviceNameForIp,
 * which scans the whole list each time. tunnelLines calls it once for the peer's own address, and
 * tunnelPathText calls it once for each relay of a relayed entry.
 */
#include "cli/tunnel_lines.h"

namespace halvex {

namespace {

// Gives the name of the first device whose "ip" matches, or an empty string. A device with no
// name, a non-string name or an empty name is skipped, so a later device with the same address can
// still supply a name.
QString deviceNameForIp(const QString& ip, const DeviceList& devices)
{
    for (const DeviceRecord& device : devices) {
        const auto address = device.find("ip");
        const auto name = device.find("name");
        if (address == device.end() || name == device.end() || !name->is_string() ||
            name->get_ref<const std::string&>().empty()) {
            continue;
        }
        // A non-string "ip" is compared by its JSON dump, so a number matches only its exact
        // serialized digits. A string is compared by its text, without quotes.
        const QString text = address->is_string() ? QString::fromStdString(address->get<std::string>())
                                                  : QString::fromStdString(address->dump());
        if (text == ip) {
            return QString::fromStdString(name->get<std::string>());
        }
    }
    return {};
}

} // namespace

QString tunnelPathText(const TunnelEntry& entry, const DeviceList& devices)
{
    // Direct is checked first, so an entry marked direct that also lists relays still reads
    // "Direct".
    if (entry.direct) {
        return entry.currentRemote.isEmpty() ? QStringLiteral("Direct")
                                             : QStringLiteral("Direct · ") + entry.currentRemote;
    }
    if (!entry.relays.isEmpty()) {
        QStringList names;
        for (const QString& relay : entry.relays) {
            const QString name = deviceNameForIp(relay, devices);
            // A relay with no named device falls back to its raw address, so no name in the
            // "Relayed via" list is ever empty.
            names.append(name.isEmpty() ? relay : name);
        }
        return QStringLiteral("Relayed via ") + names.join(QStringLiteral(", "));
    }
    return QStringLiteral("Connecting…");
}

QStringList tunnelLines(const TunnelTable& table, const DeviceList& devices)
{
    QStringList lines;
    for (const TunnelEntry& entry : table) {
        const QString name = deviceNameForIp(entry.vpnIp, devices);
        QString line = entry.vpnIp + u'\t' + (name.isEmpty() ? QStringLiteral("-") : name) + u'\t' +
                       tunnelPathText(entry, devices);
        // The static-host field is added only when both the hostname and the resolved address are
        // known; otherwise the line keeps three fields.
        if (!entry.staticHostname.isEmpty() && !entry.resolvedAddress.isEmpty()) {
            line += u'\t' + entry.staticHostname + QStringLiteral(" → ") + entry.resolvedAddress;
        }
        lines.append(line);
    }
    return lines;
}

} // namespace halvex
