// The DNS plan: which resolver the machine uses while the tunnel runs.

#include "network/dns_plan.h"

#include "base/host_port.h"

#include <algorithm>
#include <stdexcept>

namespace halvex::tessarine {

namespace {

// Strips spaces and tabs at both ends; text made only of those gives an empty string.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::vector<std::string> dnsServersOf(const Json& document)
{
    std::vector<std::string> servers;
    const auto value = document.find("tsrn_dns_addresses");
    // A missing or null key means the network has no DNS servers, not an error.
    if (value == document.end() || value->is_null()) {
        return servers;
    }
    if (!value->is_string()) {
        throw std::invalid_argument("tsrn_dns_addresses must be text: addresses joined by \",\"");
    }
    const std::string& text = value->get_ref<const std::string&>();
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const auto comma = std::min(text.find(',', begin), text.size());
        const std::string server = trimmed(text.substr(begin, comma - begin));
        begin = comma + 1;
        if (server.empty()) {
            continue;
        }
        if (!isIpv4Address(server) && !isIpv6Address(server)) {
            throw std::invalid_argument("tsrn_dns_addresses holds something that is not an IP address: " + server);
        }
        // Duplicates are dropped, keeping the first place each address appeared.
        if (std::find(servers.begin(), servers.end(), server) == servers.end()) {
            servers.push_back(server);
        }
    }
    return servers;
}

ResolverKind resolverKind(bool resolvedRuns,
                          const std::optional<std::string>& resolvConfLinkTarget,
                          const std::string& resolvConfText)
{
    if (!resolvedRuns) {
        return ResolverKind::resolvConf;
    }
    if (resolvConfLinkTarget && resolvConfLinkTarget->find("/run/systemd/resolve/") != std::string::npos) {
        return ResolverKind::resolved;
    }
    if (!resolvConfLinkTarget && resolvConfText.find("nameserver 127.0.0.53") != std::string::npos) {
        return ResolverKind::resolved;
    }
    return ResolverKind::resolvConf;
}

std::vector<NetworkStep> resolvedSteps(const std::string& device, const std::vector<std::string>& servers)
{
    // Only the first step carries an undo: reverting the link resets all its per-link settings,
    // the routing domain "~." and default-route included.
    Argv dns{"resolvectl", "dns", device};
    dns.insert(dns.end(), servers.begin(), servers.end());
    return {
        {dns, {"resolvectl", "revert", device}},
        {{"resolvectl", "domain", device, "~."}, {}},
        {{"resolvectl", "default-route", device, "yes"}, {}},
    };
}

std::string managedResolvConf(const std::vector<std::string>& servers)
{
    // Two comment lines, then one nameserver line per server in order; an empty list gives only
    // the comments.
    std::string text = "# Written by the Tessarine service while the overlay network is connected;\n"
                       "# the previous file comes back when it disconnects.\n";
    for (const std::string& server : servers) {
        text += "nameserver " + server + "\n";
    }
    return text;
}

} // namespace halvex::tessarine
