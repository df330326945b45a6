// The routes that send traffic through an exit node, and keep the underlay direct.

#include "network/exit_routes.h"

#include "base/host_port.h"

#include <algorithm>
#include <stdexcept>

namespace halvex::tessarine {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

Argv hostRoute(const char* verb, const UnderlayPath& path)
{
    const bool v6 = isIpv6Address(path.address);
    Argv argv{"ip"};
    if (v6) {
        argv.push_back("-6");
    }
    argv.insert(argv.end(), {"route", verb, path.address + (v6 ? "/128" : "/32")});
    if (!path.gateway.empty()) {
        argv.insert(argv.end(), {"via", path.gateway});
    }
    argv.insert(argv.end(), {"dev", path.device});
    return argv;
}

} // namespace

// Missing, null or empty means no exit node; a value that is not text, or not IPv4, throws
// std::invalid_argument.
std::optional<std::string> exitNodeOf(const Json& document)
{
    const auto via = document.find("tsrn_config_via_ip");
    if (via == document.end() || via->is_null()) {
        return std::nullopt;
    }
    if (!via->is_string()) {
        throw std::invalid_argument("tsrn_config_via_ip must be an overlay IPv4 address");
    }
    const std::string& address = via->get_ref<const std::string&>();
    if (address.empty()) {
        return std::nullopt;
    }
    if (!isIpv4Address(address)) {
        throw std::invalid_argument("tsrn_config_via_ip is not an IPv4 address: " + address);
    }
    return address;
}

// Booleans count as they are, numbers only when exactly 1, text only when it is one of the listed
// words; every other type is false.
bool nebulaReadsAsTrue(const Json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    // nebula prints a number in its shortest form before reading it: 1.0 is "1".
    if (value.is_number()) {
        return value.get<double>() == 1.0;
    }
    if (!value.is_string()) {
        return false;
    }
    std::string text = value.get<std::string>();
    // Lowercases ASCII letters only, so "YES" and "True" match while other bytes stay unchanged.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text == "true" || text == "t" || text == "1" || text == "yes" || text == "y";
}

// A missing or non-object "tun" leaves the device enabled.
bool tunnelDeviceDisabled(const Json& document)
{
    const auto tun = document.find("tun");
    if (tun == document.end() || !tun->is_object()) {
        return false;
    }
    const auto disabled = tun->find("disabled");
    return disabled != tun->end() && nebulaReadsAsTrue(*disabled);
}

// Falls back to "nebula1" when "dev" is missing, not text, or empty.
std::string tunnelDevice(const Json& document)
{
    const auto tun = document.find("tun");
    if (tun != document.end() && tun->is_object()) {
        const auto dev = tun->find("dev");
        if (dev != tun->end() && dev->is_string() && !dev->get_ref<const std::string&>().empty()) {
            return dev->get<std::string>();
        }
    }
    return "nebula1";
}

// Collects each distinct host of the static_host_map endpoints in the map's iteration order;
// non-array entries, non-text endpoints, and endpoints splitHostPort rejects or that have an empty
// host are skipped.
std::vector<std::string> underlayHosts(const Json& document)
{
    std::vector<std::string> hosts;
    const auto map = document.find("static_host_map");
    if (map == document.end() || !map->is_object()) {
        return hosts;
    }
    for (const auto& [overlayIp, endpoints] : map->items()) {
        if (!endpoints.is_array()) {
            continue;
        }
        for (const Json& endpoint : endpoints) {
            if (!endpoint.is_string()) {
                continue;
            }
            const auto parts = splitHostPort(endpoint.get<std::string>());
            if (parts && !parts->host.empty() && !contains(hosts, parts->host)) {
                hosts.push_back(parts->host);
            }
        }
    }
    return hosts;
}

// Appends two /1 routes through the exit node; together they cover all of IPv4 and are more
// specific than a /0 default, so they win without replacing it. A "tun" or route list of the wrong
// type is replaced, and each call appends again.
Json withExitRoutes(Json document, const std::string& exitNode)
{
    if (!document.contains("tun") || !document["tun"].is_object()) {
        document["tun"] = Json::object();
    }
    Json& routes = document["tun"]["unsafe_routes"];
    if (!routes.is_array()) {
        routes = Json::array();
    }
    for (const char* half : {"0.0.0.0/1", "128.0.0.0/1"}) {
        routes.push_back(Json{{"route", half}, {"via", exitNode}});
    }
    return document;
}

// Each underlay host gets a host route over its current device so nebula's own traffic still goes
// direct; paths without a device, and IPv6 ones when IPv6 is unavailable, are skipped.
std::vector<NetworkStep> exitRouteSteps(const std::vector<UnderlayPath>& paths, bool ipv6Available)
{
    std::vector<NetworkStep> steps;
    for (const UnderlayPath& path : paths) {
        if (path.device.empty() || (isIpv6Address(path.address) && !ipv6Available)) {
            continue;
        }
        steps.push_back({hostRoute("add", path), hostRoute("del", path)});
    }
    // Two unreachable /1 routes cover all of IPv6 so it is refused instead of leaving directly;
    // the /128 host routes added above are more specific and still work.
    if (ipv6Available) {
        for (const char* half : {"::/1", "8000::/1"}) {
            steps.push_back(
                {{"ip", "-6", "route", "add", "unreachable", half}, {"ip", "-6", "route", "del", "unreachable", half}});
        }
    }
    return steps;
}

// Only the first route object is read; a missing "type" counts as unicast, and a missing "gateway"
// gives an empty one, which hostRoute leaves out.
UnderlayPath parseRouteGet(const std::string& address, const std::string& jsonText)
{
    UnderlayPath path{address, {}, {}};
    // With exceptions off, unreadable text gives a discarded value, which fails is_array, so the
    // path returns with no device and exitRouteSteps skips it.
    const Json parsed = Json::parse(jsonText, nullptr, false);
    if (!parsed.is_array() || parsed.empty() || !parsed[0].is_object()) {
        return path;
    }
    const Json& route = parsed[0];
    const std::string type = route.value("type", std::string("unicast"));
    const std::string device = route.value("dev", std::string());
    // Non-unicast routes, a missing device or loopback leave the device empty, so no host route is
    // made for this address.
    if (type != "unicast" || device.empty() || device == "lo") {
        return path;
    }
    path.device = device;
    path.gateway = route.value("gateway", std::string());
    return path;
}

} // namespace halvex::tessarine
