// Following static hosts whose names move to other addresses.

#pragma once

#include "base/document.h"

#include <map>
#include <string>
#include <vector>

namespace halvex::tessarine {

// Each host name's addresses, as one lookup answered them.
using HostAnswers = std::map<std::string, std::vector<std::string>>;

// The host names behind static hosts (`tsrn_static_host_hostnames`: overlay
// IP to "name:port" entries), each once.
std::vector<std::string> staticHostNames(const Json& document);

// The answers that can be underlay addresses: those inside the overlay range
// (`tsrn_ip_range`) come from the network's own DNS through the tunnel and
// would make nebula chase itself.
std::vector<std::string> underlayAnswers(const std::vector<std::string>& answers, const Json& document);

// `static_host_map` after the names moved: in each entry listed under
// `hostnames`, the endpoints a name gave `before` are replaced, where the
// first of them stood, by what it gives `now`; every other endpoint stays.
// A name without answers now keeps its old endpoints: a failed lookup must
// not cut a tunnel that still works. Equal to the input when nothing moved.
Json movedStaticHostMap(const Json& staticHostMap,
                        const Json& hostnames,
                        const HostAnswers& before,
                        const HostAnswers& now);

} // namespace halvex::tessarine
