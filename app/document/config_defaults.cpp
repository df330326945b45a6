#include "config_manip.h"
#include "core/errors.h"
#include "document/json_text.h"

namespace halvex {

namespace {

Json anyRule()
{
    return Json{{"host", "any"}, {"port", "any"}, {"proto", "any"}};
}

// The Nebula sections a document needs to start a tunnel, in the order they
// are appended. Ports and sizes are texts, as Nebula's own examples write them.
std::vector<std::pair<const char*, Json>> defaultSections()
{
    return {
        {"logging", Json{{"format", "text"}, {"level", "info"}}},
        {"listen", Json{{"host", "0.0.0.0"}, {"port", "4242"}}},
        {"punchy", Json{{"punch", true}, {"respond", true}}},
        {"tun",
         Json{{"dev", "nebula1"},
              {"disabled", false},
              {"drop_local_broadcast", false},
              {"drop_multicast", false},
              {"mtu", "1300"},
              {"routes", Json::array()},
              {"tx_queue", "500"},
              {"unsafe_routes", Json::array()}}},
        {"firewall",
         Json{{"conntrack", Json{{"default_timeout", "10m"}, {"tcp_timeout", "12m"}, {"udp_timeout", "3m"}}},
              {"inbound", Json::array({anyRule()})},
              {"inbound_action", "drop"},
              {"outbound", Json::array({anyRule()})},
              {"outbound_action", "drop"}}},
    };
}

} // namespace

Json setYAMLDefaults(const Json& document)
{
    requireMapping(document, QStringLiteral("The configuration"));
    Json completed = document;
    for (auto& [key, value] : defaultSections()) {
        if (memberOrNull(completed, key) == nullptr) {
            completed[key] = std::move(value);
        }
    }
    return completed;
}

} // namespace halvex
