/*
 * Turns the service's tunnel table from JSON into a map of entries keyed by overlay address. The
 * text overload parses without exceptions and reports bad JSON as FormatException, then hands the
 * value to the JSON overload, which checks the shape, skips unusable entries and reads each
 * remaining one with readEntry.
 */
#include "services/tunnel_table.h"

#include "core/errors.h"

namespace halvex {

namespace {

// Addresses may arrive as any JSON value; text stays as it is, the rest is
// written as JSON.
QString valueText(const Json& value)
{
    // For example the number 5 becomes "5" and a string stays as it is, so a numeric vpnIp still
    // gives a text key.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

QString optionalText(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

TunnelEntry readEntry(const Json& entry, QString vpnIp)
{
    TunnelEntry tunnel;
    tunnel.vpnIp = std::move(vpnIp);
    const auto direct = entry.find("direct");
    tunnel.direct = direct != entry.end() && direct->is_boolean() && direct->get<bool>();
    tunnel.currentRemote = optionalText(entry, "currentRemote");
    const auto relays = entry.find("relays");
    if (relays != entry.end() && relays->is_array()) {
        for (const Json& relay : *relays) {
            tunnel.relays.append(valueText(relay));
        }
    }
    tunnel.staticHostname = optionalText(entry, "staticHostname");
    tunnel.resolvedAddress = optionalText(entry, "resolvedAddress");
    return tunnel;
}

} // namespace

QString emptyTunnelTableText()
{
    return QStringLiteral(R"({"tunnels":[]})");
}

TunnelTable readTunnelTable(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Parsing with exceptions turned off yields a discarded value on bad input instead of a
    // library exception.
    const Json table = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (table.is_discarded()) {
        throw FormatException(QStringLiteral("Tunnel table is not valid JSON"));
    }
    return readTunnelTable(table);
}

TunnelTable readTunnelTable(const Json& table)
{
    if (!table.is_object()) {
        throw FormatException(QStringLiteral("Tunnel table is not a JSON object"));
    }
    TunnelTable tunnels;
    const auto list = table.find("tunnels");
    // An explicit null is treated like an absent list, not as a wrong type.
    if (list == table.end() || list->is_null()) {
        return tunnels;
    }
    if (!list->is_array()) {
        throw FormatException(QStringLiteral("Tunnel table's \"tunnels\" is not a list"));
    }
    for (const Json& entry : *list) {
        if (!entry.is_object()) {
            continue;
        }
        const auto vpnIp = entry.find("vpnIp");
        if (vpnIp == entry.end() || vpnIp->is_null()) {
            continue;
        }
        const QString key = valueText(*vpnIp);
        tunnels.insert(key, readEntry(entry, key));
    }
    return tunnels;
}

} // namespace halvex
