#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace halvex::tessarine {

// What the tunnel's underlay rests on: the machine's addresses with the state
// of the links holding them, and its default routes. Loopback, link-local
// IPv6 and the tunnel's own device are left out, so that nebula's own
// changes (its interface coming up, its routes) are no change here.
struct UnderlaySnapshot
{
    // "eth0 192.0.2.100 up"
    std::set<std::string> addresses;
    // "eth0 via 192.0.2.254", "wlan0 via fe80::1"
    std::set<std::string> defaultRoutes;

    friend bool operator==(const UnderlaySnapshot&, const UnderlaySnapshot&) = default;
};

struct UnderlaySources
{
    std::filesystem::path ipv4Routes = "/proc/net/route";
    std::filesystem::path ipv6Routes = "/proc/net/ipv6_route";
};

// The snapshot of this machine (of the network namespace the caller runs in).
UnderlaySnapshot readUnderlay(const std::set<std::string>& ignoredDevices, const UnderlaySources& sources = {});

// The default routes listed in the kernel's route tables as /proc shows them.
std::set<std::string> defaultRoutesOf(const std::string& ipv4Table,
                                      const std::string& ipv6Table,
                                      const std::set<std::string>& ignoredDevices);

// What changed between two snapshots, in a few words for the log.
std::string describeChange(const UnderlaySnapshot& before, const UnderlaySnapshot& after);

} // namespace halvex::tessarine
