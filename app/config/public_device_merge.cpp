/*
 * Merges the topology described by the public device list into the configuration document. That
 * covers the relay list, lighthouse hosts and their public endpoints in static_host_map, exit
 * nodes, lighthouse names and DNS addresses. readTopology walks the devices once to collect every
 * list. applyPublicDevicesConfig then writes them, creating missing sections with fixed flags and
 * replacing only the derived keys in existing ones. An empty device list or any exception leaves
 * the text unchanged.
 */
#include "config_manip.h"
#include "core/errors.h"
#include "document/json_text.h"

#include "services/tessarine_service.h"

namespace halvex {

namespace {

// The topology the device list describes, each list in device-list order.
struct Topology
{
    // Addresses of devices whose isRelay is true.
    Json relays = Json::array();
    Json lighthouses = Json::array();
    Json lighthouseNames = Json::array();
    Json exitNodes = Json::array();
    // Maps each lighthouse's ip to its "host:port" list. Because it is an object, a repeated ip
    // keeps the endpoints of the last device with that ip.
    Json lighthouseEndpoints = Json::object();
};

bool flagSet(const Json& device, const char* key)
{
    // Only a JSON boolean true counts; a string "true" or the number 1 leaves the flag unset.
    const auto it = device.find(key);
    return it != device.end() && it->is_boolean() && it->get<bool>();
}

// "host-a, 203.0.113.5" -> ["host-a:4242", "203.0.113.5:4242"]
Json publicEndpoints(const Json& device)
{
    // A missing or empty port falls back to defaultNebulaPort. Pieces are trimmed and empty ones
    // dropped, so "a,,b " gives two endpoints, and a device with no publicHostname gives none.
    QString port = memberText(device, "port");
    if (port.isEmpty()) {
        port = QString::number(defaultNebulaPort);
    }
    Json endpoints = Json::array();
    for (const QString& piece : memberText(device, "publicHostname").split(QLatin1Char(','))) {
        const QString host = piece.trimmed();
        if (!host.isEmpty()) {
            endpoints.push_back(QString(host + QLatin1Char(':') + port).toStdString());
        }
    }
    return endpoints;
}

Topology readTopology(const DeviceList& devices)
{
    Topology topology;
    for (const Json& device : devices) {
        // Non-object devices and devices without an ip contribute to no list at all.
        if (!device.is_object()) {
            continue;
        }
        const std::string ip = memberText(device, "ip").toStdString();
        if (ip.empty()) {
            continue;
        }
        if (flagSet(device, "isRelay")) {
            topology.relays.push_back(ip);
        }
        if (flagSet(device, "isLighthouse")) {
            // A lighthouse without a name is still added to the hosts. As a result,
            // lighthouseNames can be shorter than lighthouses, and the positions in the two lists
            // need not line up.
            topology.lighthouses.push_back(ip);
            const QString name = memberText(device, "name");
            if (!name.isEmpty()) {
                topology.lighthouseNames.push_back(name.toStdString());
            }
            Json endpoints = publicEndpoints(device);
            // A lighthouse with no endpoints gets no static_host_map entry.
            if (!endpoints.empty()) {
                topology.lighthouseEndpoints[ip] = std::move(endpoints);
            }
        }
        if (flagSet(device, "isExitNode")) {
            topology.exitNodes.push_back(ip);
        }
    }
    return topology;
}

Json& mappingMember(Json& document, const char* key)
{
    // Callers reach this only after checking that the key exists. A value that is not a mapping
    // throws, which abandons the whole merge.
    Json& member = document[key];
    requireMapping(member, QString::fromUtf8(key));
    return member;
}

} // namespace

QString applyPublicDevicesConfig(const QString& text, const DeviceList& devices, const LogCallback& log)
{
    // Without this guard, an empty list would empty relays, exit_nodes and tsrn_lighthouse_names
    // in the document.
    if (devices.empty()) {
        log(QStringLiteral("Empty public device list, keeping the existing configuration"));
        return text;
    }
    try {
        Json document = decodeDocument(text);
        const Topology topology = readTopology(devices);

        if (memberOrNull(document, "relay") == nullptr) {
            // A new relay section gets use_relays true. An existing section keeps its am_relay and
            // use_relays, and only relays is replaced, even with an empty list.
            document["relay"] = Json{{"am_relay", false}, {"relays", topology.relays}, {"use_relays", true}};
        } else {
            mappingMember(document, "relay")["relays"] = topology.relays;
        }

        // When the list names no lighthouse, the existing hosts are left alone rather than
        // replaced with an empty list.
        if (topology.lighthouses.empty()) {
            log(QStringLiteral("Device list contains no lighthouse, keeping the existing lighthouse hosts"));
        } else if (memberOrNull(document, "lighthouse") == nullptr) {
            document["lighthouse"] = Json{{"am_lighthouse", false}, {"hosts", topology.lighthouses}};
        } else {
            mappingMember(document, "lighthouse")["hosts"] = topology.lighthouses;
        }

        if (!topology.lighthouseEndpoints.empty()) {
            if (memberOrNull(document, "static_host_map") == nullptr) {
                document["static_host_map"] = topology.lighthouseEndpoints;
            } else {
                // Entries for addresses outside the list are kept; only the listed lighthouses'
                // entries are overwritten.
                Json& staticHostMap = mappingMember(document, "static_host_map");
                for (const auto& [ip, endpoints] : topology.lighthouseEndpoints.items()) {
                    staticHostMap[ip] = endpoints;
                }
            }
        }

        // Both keys are always overwritten, to empty lists when the devices name no exit node or
        // no named lighthouse.
        document["exit_nodes"] = topology.exitNodes;
        document["tsrn_lighthouse_names"] = topology.lighthouseNames;

        const QStringList dnsServers = TessarineService::getHalvexNodeDNSIPs(devices);
        // When no halvex node is found, any existing DNS addresses are kept.
        if (!dnsServers.isEmpty()) {
            const QString joined = dnsServers.join(QLatin1Char(','));
            document["tsrn_dns_addresses"] = joined.toStdString();
            log(QStringLiteral("Computed DNS addresses from halvex nodes: ") + joined);
        }

        // Counts come from the collected lists. For example, two relays, one lighthouse and no
        // exit node log "2 relays, 1 lighthouses, 0 exit nodes".
        log(QStringLiteral("Applied public devices config: ") + QString::number(topology.relays.size()) +
            QStringLiteral(" relays, ") + QString::number(topology.lighthouses.size()) +
            QStringLiteral(" lighthouses, ") + QString::number(topology.exitNodes.size()) +
            QStringLiteral(" exit nodes"));
        return encodeJson(document);
    } catch (const std::exception& e) {
        log(QStringLiteral("Error applying public devices config: ") + errorText(e));
        return text;
    }
}

} // namespace halvex
