// Host and port text, address kinds and name look-ups.

#include "base/host_port.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <netdb.h>
#include <sys/socket.h>

namespace halvex::tessarine {

// Parses and builds host and port text, tells IPv4 from IPv6 literals with inet_pton, resolves
// names to numeric addresses and tests IPv4 network membership. splitHostPort and joinHostPort
// undo each other for the forms they accept: a bracketed IPv6 host comes back without brackets,
// and joinHostPort adds them again because isIpv6Address recognises it. resolveHost gives back a
// literal address unchanged and looks up anything else with getaddrinfo, keeping each numeric
// result once, in the order found.
std::optional<HostPort> splitHostPort(const std::string& text)
{
    // Bracketed form: "[::1]:53" gives close 4, host "::1" and port "53"; "[::1]" and "[::1]:"
    // have no port and give none.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos || close + 2 >= text.size()) {
            return std::nullopt;
        }
        return HostPort{text.substr(1, close - 1), text.substr(close + 2)};
    }
    // Unbracketed text needs exactly one colon, neither first nor last: "a:1" splits, while a bare
    // "::1", "a:" and ":1" give none.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || text.find(':') != colon) {
        return std::nullopt;
    }
    return HostPort{text.substr(0, colon), text.substr(colon + 1)};
}

std::string joinHostPort(const std::string& host, const std::string& port)
{
    return isIpv6Address(host) ? "[" + host + "]:" + port : host + ":" + port;
}

std::vector<std::string> resolveHost(const std::string& host)
{
    if (isIpv4Address(host) || isIpv6Address(host)) {
        return {host};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // SOCK_DGRAM keeps getaddrinfo from listing each address once per socket type; the find below
    // drops any repeats still left.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    // A failed lookup gives an empty list, and nothing is freed because nothing was returned.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return addresses;
    }
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0 &&
            std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
            addresses.emplace_back(text);
        }
    }
    ::freeaddrinfo(found);
    return addresses;
}

bool isIpv4Address(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool isIpv6Address(const std::string& text)
{
    in6_addr address{};
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool ipv4InNetwork(const std::string& address, const std::string& network)
{
    const auto slash = network.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    int bits = -1;
    const char* first = network.data() + slash + 1;
    const char* last = network.data() + network.size();
    const auto [end, error] = std::from_chars(first, last, bits);
    if (error != std::errc() || end != last || bits < 0 || bits > 32) {
        return false;
    }
    in_addr base{};
    in_addr candidate{};
    if (inet_pton(AF_INET, network.substr(0, slash).c_str(), &base) != 1 ||
        inet_pton(AF_INET, address.c_str(), &candidate) != 1) {
        return false;
    }
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (ntohl(base.s_addr) & mask) == (ntohl(candidate.s_addr) & mask);
}

} // namespace halvex::tessarine
