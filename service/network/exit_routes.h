#pragma once

#include "base/document.h"
#include "network/network_step.h"

#include <optional>
#include <string>
#include <vector>

namespace halvex::tessarine {

// How the kernel reaches one underlay address before nebula runs (what
// `ip -j route get ADDRESS` says). An empty device: it cannot be reached.
struct UnderlayPath
{
    std::string address;
    std::string gateway;
    std::string device;
};

// The exit node the document asks for (`tsrn_config_via_ip`), or none.
// Throws std::invalid_argument with the reason when the value is not an
// IPv4 address: a typo must not leave the machine half routed.
std::optional<std::string> exitNodeOf(const Json& document);

// Whether nebula reads a setting's value as true: its own rules, which take
// the value as text in lower case and accept "true", "t", "1", "yes" and "y"
// (so the number 1 and the text "yes" count, " true" does not).
bool nebulaReadsAsTrue(const Json& value);

// Whether the document runs nebula without its tunnel device (`tun.disabled`,
// read as nebula reads it), where no route or resolver change could mean anything.
bool tunnelDeviceDisabled(const Json& document);

// nebula's interface name (`tun.dev`), "nebula1" when the document leaves it out.
std::string tunnelDevice(const Json& document);

// The hosts (addresses or names, without port) the underlay must keep
// reaching directly: every endpoint of `static_host_map`, in order, once.
std::vector<std::string> underlayHosts(const Json& document);

// The document with the default route through the exit node added to nebula's
// `tun.unsafe_routes` (the document's own entries are kept). Two halves of the
// address space rather than 0.0.0.0/0: they win over the machine's default
// route without replacing it, so nothing has to be put back afterwards.
Json withExitRoutes(Json document, const std::string& exitNode);

// What the service itself changes for an exit node, before nebula starts: a
// host route for each underlay path as it is now (so the tunnel never carries
// its own packets), and, where IPv6 runs, IPv6 made unreachable except for
// the more specific routes already there (link-local, the underlay's own
// subnets), since the exit node carries IPv4 only and nothing may leak around it.
std::vector<NetworkStep> exitRouteSteps(const std::vector<UnderlayPath>& paths, bool ipv6Available);

// Reads `ip -j route get ADDRESS`; a path without device when the text says
// the address has no usable route (unreachable, blackhole, local, bad JSON).
UnderlayPath parseRouteGet(const std::string& address, const std::string& jsonText);

} // namespace halvex::tessarine
