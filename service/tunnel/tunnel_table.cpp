// The tunnel table read from nebula's host map.

#include "tunnel/tunnel_table.h"

#include <arpa/inet.h>
#include <stdexcept>

namespace halvex::tessarine {

namespace {

// nebula writes addresses as text, or as {"ip": ..., "port": ...} objects.
std::string addressText(const Json& value)
{
    // Only non-empty text counts as an address to the callers, so every shape that cannot be read
    // falls through to the empty string at the end.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_unsigned()) {
        in_addr address{};
        address.s_addr = htonl(static_cast<uint32_t>(value.get<std::uint64_t>()));
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        return text;
    }
    if (value.is_object()) {
        const auto ip = value.find("ip");
        const auto port = value.find("port");
        if (ip == value.end() || !ip->is_string()) {
            return {};
        }
        std::string host = ip->get<std::string>();
        // An IPv6 literal is put in brackets so that an added port stays apart from its colons:
        // "fd00::1" with port 4242 becomes "[fd00::1]:4242".
        if (host.find(':') != std::string::npos) {
            host = "[" + host + "]";
        }
        if (port != value.end() && port->is_number_integer()) {
            return host + ":" + std::to_string(port->get<int>());
        }
        return host;
    }
    // Null, negative or signed numbers, arrays and booleans all land here.
    return {};
}

// Strips a port: "[fd00::1]:4242" gives "fd00::1", and an unclosed bracket keeps the whole text.
std::string hostPart(const std::string& endpoint)
{
    if (!endpoint.empty() && endpoint.front() == '[') {
        const std::size_t close = endpoint.find(']');
        return close == std::string::npos ? endpoint : endpoint.substr(1, close - 1);
    }
    // Exactly one colon means host:port, so "vpn.example.org:4242" gives "vpn.example.org"; a bare
    // IPv6 address has several colons and is returned whole.
    const std::size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos || endpoint.find(':') != colon) {
        return endpoint;
    }
    return endpoint.substr(0, colon);
}

// Returns a pointer into `document` (valid while it lives) when document[section][key] is an
// array, else null.
const Json* memberList(const Json& document, const char* section, const std::string& key)
{
    const auto found = document.find(section);
    if (found == document.end() || !found->is_object()) {
        return nullptr;
    }
    const auto entry = found->find(key);
    return entry != found->end() && entry->is_array() ? &*entry : nullptr;
}

} // namespace

Json tunnelTableFromHostmap(const std::string& hostmapJson, const Json& document)
{
    Json hostmap;
    try {
        hostmap = Json::parse(hostmapJson);
    } catch (const Json::exception& e) {
        throw std::runtime_error(std::string("nebula's host map is not JSON: ") + e.what());
    }
    // A JSON null reads as an empty host map, not an error.
    if (hostmap.is_null()) {
        hostmap = Json::array();
    }
    if (!hostmap.is_array()) {
        throw std::runtime_error("nebula's host map is not a list");
    }

    Json tunnels = Json::array();
    // Entries that are not objects, or whose vpnIp is missing or unreadable, are skipped without
    // error.
    for (const Json& host : hostmap) {
        if (!host.is_object()) {
            continue;
        }
        const auto vpnIpMember = host.find("vpnIp");
        const std::string vpnIp = vpnIpMember != host.end() ? addressText(*vpnIpMember) : std::string();
        if (vpnIp.empty()) {
            continue;
        }
        const auto remoteMember = host.find("currentRemote");
        const std::string currentRemote = remoteMember != host.end() ? addressText(*remoteMember) : std::string();
        Json relays = Json::array();
        if (const auto relayMember = host.find("currentRelaysToMe");
            relayMember != host.end() && relayMember->is_array()) {
            for (const Json& relay : *relayMember) {
                if (const std::string text = addressText(relay); !text.empty()) {
                    relays.push_back(text);
                }
            }
        }
        // A peer counts as direct exactly when currentRemote gave a readable address.
        const bool direct = !currentRemote.empty();

        Json entry{{"vpnIp", vpnIp}, {"direct", direct}};
        if (direct) {
            entry["currentRemote"] = currentRemote;
        }
        // A direct peer always shows an empty relay list, even when nebula reports relays for it.
        entry["relays"] = direct ? Json::array() : relays;

        // Only peers whose static host was given by name get the two extra fields; the first name,
        // without its port, is the one shown.
        if (const Json* names = memberList(document, "tsrn_static_host_hostnames", vpnIp); names && !names->empty()) {
            const std::string name = (*names)[0].is_string() ? hostPart((*names)[0].get<std::string>()) : "";
            std::string resolved = direct ? currentRemote : std::string();
            if (const Json* addresses = memberList(document, "static_host_map", vpnIp); resolved.empty() && addresses) {
                for (const Json& address : *addresses) {
                    if (address.is_string() && hostPart(address.get<std::string>()) != name) {
                        resolved = address.get<std::string>();
                        break;
                    }
                }
            }
            // A non-string first name leaves the entry plain; resolvedAddress may still be an
            // empty string when nothing differs from the name.
            if (!name.empty()) {
                entry["staticHostname"] = name;
                entry["resolvedAddress"] = resolved;
            }
        }
        tunnels.push_back(std::move(entry));
    }
    return Json{{"tunnels", std::move(tunnels)}};
}

} // namespace halvex::tessarine
