// Host and port text, address kinds and name look-ups.

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halvex::tessarine {

struct HostPort
{
    std::string host; // without brackets
    std::string port;
};

// Splits "host:port" and "[v6]:port"; none without a port.
std::optional<HostPort> splitHostPort(const std::string& text);

// Joins again, bracketing IPv6 addresses.
std::string joinHostPort(const std::string& host, const std::string& port);

// The addresses a host name has now (numeric, each once); an address stays
// itself; none when the lookup fails.
std::vector<std::string> resolveHost(const std::string& host);

bool isIpv4Address(const std::string& text);
bool isIpv6Address(const std::string& text);

// Whether an IPv4 address lies in an IPv4 network given as "a.b.c.d/n";
// false for anything that is not both.
bool ipv4InNetwork(const std::string& address, const std::string& network);

} // namespace halvex::tessarine
