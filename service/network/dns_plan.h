#pragma once

#include "base/document.h"
#include "network/network_step.h"

#include <optional>
#include <string>
#include <vector>

namespace halvex::tessarine {

// The network's DNS servers (`tsrn_dns_addresses`, addresses joined by ","),
// in order, each once; empty when the document has none. Throws
// std::invalid_argument with the reason for a value that is not a list of
// IP addresses, so a broken document never leaves the machine without DNS.
std::vector<std::string> dnsServersOf(const Json& document);

enum class ResolverKind
{
    resolved,   // systemd-resolved answers; it takes DNS servers per link
    resolvConf, // programs read /etc/resolv.conf; the service writes it
};

// Who serves this machine's resolver. resolved only when it runs and
// /etc/resolv.conf leads to it (its stub address or a file of its own): a
// network namespace with a resolv.conf of its own is served by that file,
// whatever the machine outside runs.
ResolverKind resolverKind(bool resolvedRuns,
                          const std::optional<std::string>& resolvConfLinkTarget,
                          const std::string& resolvConfText);

// resolved's per-link settings for nebula's interface: its servers, and every
// name looked up through them. resolved forgets them with the link; the
// revert is for a service stopped while the interface lives on.
std::vector<NetworkStep> resolvedSteps(const std::string& device, const std::vector<std::string>& servers);

// The /etc/resolv.conf the service writes while connected.
std::string managedResolvConf(const std::vector<std::string>& servers);

} // namespace halvex::tessarine
