#pragma once

#include "base/document.h"

#include <string>

namespace halvex::tessarine {

// The "/tunnels" table from nebula's host map (the admin console's
// `list-hostmap -json` output) and the running document:
//   {"tunnels": [{"vpnIp", "direct", "currentRemote", "relays",
//                 "staticHostname", "resolvedAddress"}, ...]}
// A peer is direct when nebula has an underlay address in use for it;
// otherwise its relays are the ones nebula reaches it through. A peer whose
// static host entry was given as a host name carries that name and the
// address in use (or the first address the name resolved to).
// Throws std::runtime_error when the host map is not a JSON list.
Json tunnelTableFromHostmap(const std::string& hostmapJson, const Json& document);

} // namespace halvex::tessarine
