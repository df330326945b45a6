// Reading the machine's addresses and default routes, to tell when the
// network under the tunnel changed.

#include "network/underlay.h"

#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>

namespace halvex::tessarine {

namespace {

// A file that cannot be opened gives empty text, which later yields no routes.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// On a little-endian machine "0101A8C0" reads as 0x0101A8C0, whose bytes in memory are C0 A8 01
// 01, printed as 192.168.1.1. Bad hex makes stoul throw, which the caller catches.
std::string ipv4OfHex(const std::string& hex)
{
    // /proc/net/route writes addresses in the machine's byte order.
    in_addr address{};
    address.s_addr = static_cast<in_addr_t>(std::stoul(hex, nullptr, 16));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The IPv6 table writes 32 hex digits in network byte order, taken two at a time; short or bad
// text throws from substr or stoul and is caught by the caller.
std::string ipv6OfHex(const std::string& hex)
{
    in6_addr address{};
    for (int i = 0; i < 16; ++i) {
        address.s6_addr[i] = static_cast<unsigned char>(std::stoul(hex.substr(std::size_t(i) * 2, 2), nullptr, 16));
    }
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &address, text, sizeof text);
    return text;
}

// fe80::/10: first byte 0xfe and the top two bits of the second byte equal to 10.
bool isLinkLocal(const in6_addr& address)
{
    return address.s6_addr[0] == 0xfe && (address.s6_addr[1] & 0xc0) == 0x80;
}

// Items come out in the set's sorted order, separated by ", ".
std::string joined(const std::set<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

} // namespace

// Each default route becomes "DEVICE via GATEWAY"; the set drops duplicates, and comparing sets
// tells whether the defaults changed.
std::set<std::string>
defaultRoutesOf(const std::string& ipv4Table, const std::string& ipv6Table, const std::set<std::string>& ignoredDevices)
{
    std::set<std::string> routes;
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    std::istringstream ipv4(ipv4Table);
    std::string line;
    std::getline(ipv4, line); // the heading
    while (std::getline(ipv4, line)) {
        std::istringstream fields(line);
        std::string device, destination, gateway, flags, refCount, use, metric, mask;
        // Lines with fewer than eight fields are skipped.
        if (!(fields >> device >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) {
            continue;
        }
        // A default route has an all-zero destination and mask.
        if (destination != "00000000" || mask != "00000000" || ignoredDevices.count(device) > 0) {
            continue;
        }
        // A gateway that cannot be read drops only that route.
        try {
            routes.insert(device + " via " + ipv4OfHex(gateway));
        } catch (const std::exception&) {
        }
    }
    // destination prefix source prefix next-hop metric refcount use flags device
    std::istringstream ipv6(ipv6Table);
    // Unlike the IPv4 table, this one has no heading line to skip.
    while (std::getline(ipv6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use, flags, device;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount >> use >>
              flags >> device)) {
            continue;
        }
        // ::/0 is a destination of 32 zeros with prefix length 00; entries on the loopback device
        // are skipped.
        if (destination != std::string(32, '0') || prefix != "00" || device == "lo" ||
            ignoredDevices.count(device) > 0) {
            continue;
        }
        try {
            routes.insert(device + " via " + ipv6OfHex(nextHop));
        } catch (const std::exception&) {
        }
    }
    return routes;
}

// Each address is kept as "NAME ADDRESS up" or "... down", so an interface going down shows as one
// address gone and one new. When getifaddrs fails, the snapshot has routes only.
UnderlaySnapshot readUnderlay(const std::set<std::string>& ignoredDevices, const UnderlaySources& sources)
{
    UnderlaySnapshot snapshot;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK) || ignoredDevices.count(entry->ifa_name) > 0) {
                continue;
            }
            char text[INET6_ADDRSTRLEN] = {};
            if (entry->ifa_addr->sa_family == AF_INET) {
                const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
                ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
            } else if (entry->ifa_addr->sa_family == AF_INET6) {
                const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
                if (isLinkLocal(address->sin6_addr)) {
                    continue;
                }
                ::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text);
            } else {
                continue;
            }
            // Up means both administratively up and running; either missing gives "down".
            const bool running = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
            snapshot.addresses.insert(std::string(entry->ifa_name) + " " + text + (running ? " up" : " down"));
        }
        ::freeifaddrs(list);
    }
    snapshot.defaultRoutes = defaultRoutesOf(readAll(sources.ipv4Routes), readAll(sources.ipv6Routes), ignoredDevices);
    return snapshot;
}

// Set differences in both directions, joined with "; "; the text is empty when nothing changed.
std::string describeChange(const UnderlaySnapshot& before, const UnderlaySnapshot& after)
{
    const auto difference = [](const std::set<std::string>& a, const std::set<std::string>& b) {
        std::set<std::string> only;
        for (const std::string& item : a) {
            if (b.count(item) == 0) {
                only.insert(item);
            }
        }
        return only;
    };
    std::string text;
    const auto add = [&text](const char* what, const std::set<std::string>& items) {
        if (!items.empty()) {
            text += (text.empty() ? "" : "; ") + std::string(what) + joined(items);
        }
    };
    add("gone: ", difference(before.addresses, after.addresses));
    add("new: ", difference(after.addresses, before.addresses));
    add("default route gone: ", difference(before.defaultRoutes, after.defaultRoutes));
    add("new default route: ", difference(after.defaultRoutes, before.defaultRoutes));
    return text;
}

} // namespace halvex::tessarine
