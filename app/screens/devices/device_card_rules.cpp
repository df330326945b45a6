/*
 * Turns one device record from the lighthouse's JSON list, and one tunnel entry, into the texts,
 * colours and flags a card shows. text is the base reader. nonEmptyText adds the rule that an
 * empty text counts as absent, and the named readers build on it. A filter check over name,
 * address and user also lives here.
 */
#include "screens/devices/device_card_rules.h"

namespace halvex::DeviceCardRules {

namespace {

// Only an empty string can be dropped here: text() writes numbers and booleans out, so they are
// never empty.
std::optional<QString> nonEmptyText(const Json& record, const char* key)
{
    std::optional<QString> value = text(record, key);
    if (value && value->isEmpty()) {
        return std::nullopt;
    }
    return value;
}

bool isTrue(const Json& record, const char* key)
{
    const auto it = record.find(key);
    // Only the JSON value true counts: a missing key, the string "true" or the number 1 all read
    // as false.
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

std::optional<QString> text(const Json& record, const char* key)
{
    // Anything that is not an object, such as an array or null, has no members and yields nothing
    // for every key.
    if (!record.is_object()) {
        return std::nullopt;
    }
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    // Other values are serialised: the number 4242 becomes "4242", true becomes "true", and
    // objects or arrays become their JSON text.
    return QString::fromStdString(it->dump());
}

std::optional<QString> name(const Json& record)
{
    return nonEmptyText(record, "name");
}

std::optional<QString> overlayAddress(const Json& record)
{
    return nonEmptyText(record, "ip");
}

QString title(const Json& record)
{
    return name(record).value_or(QStringLiteral("Unknown Device"));
}

std::optional<QString> addressLine(const Json& record)
{
    const std::optional<QString> ip = overlayAddress(record);
    if (!ip) {
        return std::nullopt;
    }
    const std::optional<QString> port = nonEmptyText(record, "port");
    return port ? *ip + u':' + *port : *ip;
}

std::optional<QString> user(const Json& record)
{
    return nonEmptyText(record, "user");
}

std::optional<QString> publicHost(const Json& record)
{
    return nonEmptyText(record, "publicHostname");
}

QList<Badge> badges(const Json& record)
{
    QList<Badge> result;
    if (isTrue(record, "isLighthouse")) {
        result.append({QStringLiteral("Lighthouse"), QColor::fromRgba(lighthouseColour)});
    }
    if (isTrue(record, "isRelay")) {
        result.append({QStringLiteral("Relay"), QColor::fromRgba(relayColour)});
    }
    if (isTrue(record, "isExitNode")) {
        result.append({QStringLiteral("Exit Node"), QColor::fromRgba(exitNodeColour)});
    }
    return result;
}

bool showsSwitch(const Json& record)
{
    // A record with no name compares as an empty string, so it still shows a switch, though
    // switchEnabled leaves that switch unusable.
    return name(record).value_or(QString()).toLower() != u"halvex";
}

bool switchEnabled(const Json& record)
{
    return name(record).has_value();
}

QString deviceNameForIp(const QString& ip, const DeviceList& devices)
{
    for (const Json& device : devices) {
        // An absent address never equals the given address, so records without one are skipped.
        if (text(device, "ip") == ip) {
            if (const std::optional<QString> deviceName = name(device)) {
                return *deviceName;
            }
        }
    }
    return ip;
}

Pill tunnelPill(const TunnelEntry& entry, const DeviceList& devices)
{
    // The cases are checked in order: direct with a known remote, plain direct, relayed, and
    // otherwise still connecting.
    if (entry.direct && !entry.currentRemote.isEmpty()) {
        return {u"Direct · " + entry.currentRemote, QColor::fromRgba(directColour)};
    }
    if (entry.direct) {
        return {QStringLiteral("Direct"), QColor::fromRgba(directColour)};
    }
    if (!entry.relays.isEmpty()) {
        QStringList names;
        for (const QString& relay : entry.relays) {
            names.append(deviceNameForIp(relay, devices));
        }
        return {u"Relayed via " + names.join(u", "), QColor::fromRgba(relayedColour)};
    }
    return {QStringLiteral("Connecting…"), QColor::fromRgba(connectingColour)};
}

std::optional<QString> staticHostLine(const TunnelEntry& entry)
{
    if (entry.staticHostname.isEmpty() || entry.resolvedAddress.isEmpty()) {
        return std::nullopt;
    }
    return entry.staticHostname + u" → " + entry.resolvedAddress;
}

QString friendlyError(const QString& failureText)
{
    // This message is matched anywhere in the text before any prefix is stripped, so it wins even
    // inside an exception text.
    if (failureText.contains(u"No lighthouse IP found")) {
        return QStringLiteral("No lighthouse configured yet. Connect to the VPN first, then retry.");
    }
    static const QLatin1String prefix("Exception:");
    if (!failureText.startsWith(prefix)) {
        return failureText;
    }
    qsizetype at = prefix.size();
    // Skips every space after the prefix: "Exception:  timed out" becomes "timed out".
    while (at < failureText.size() && failureText.at(at).isSpace()) {
        ++at;
    }
    return failureText.mid(at);
}

bool matchesFilter(const Json& record, const QString& filter)
{
    if (filter.isEmpty()) {
        return true;
    }
    // The keys are read through text(), so a numeric value is matched by its written-out digits.
    for (const char* key : {"name", "ip", "user"}) {
        if (text(record, key).value_or(QString()).contains(filter, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

} // namespace halvex::DeviceCardRules
