// Following static hosts whose names move to other addresses.

#include "network/static_host_recheck.h"

#include "base/host_port.h"

#include <algorithm>

namespace halvex::tessarine {

namespace {

// Linear search; the lists here hold a few names or endpoints.
bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A name absent from the map gets a shared empty list, so "not looked up" is treated like "no
// answers".
const std::vector<std::string>& answersOf(const HostAnswers& answers, const std::string& name)
{
    static const std::vector<std::string> none;
    const auto found = answers.find(name);
    return found == answers.end() ? none : found->second;
}

// Lookups may give the same addresses in another order; that is no move.
bool sameAddresses(std::vector<std::string> a, std::vector<std::string> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// One overlay IP's endpoints with one name's answers swapped.
Json replaceAnswers(const Json& endpoints,
                    const std::string& port,
                    const std::vector<std::string>& before,
                    const std::vector<std::string>& now)
{
    std::vector<std::string> fresh;
    for (const std::string& address : now) {
        fresh.push_back(joinHostPort(address, port));
    }
    Json result = Json::array();
    bool placed = false;
    for (const Json& endpoint : endpoints) {
        const auto parts = endpoint.is_string() ? splitHostPort(endpoint.get<std::string>()) : std::nullopt;
        const bool stale = parts && parts->port == port && contains(before, parts->host);
        if (!stale) {
            // A kept endpoint that is already among the fresh ones is dropped, since the fresh
            // list is placed in full and would otherwise list it twice.
            if (!(endpoint.is_string() && contains(fresh, endpoint.get<std::string>()))) {
                result.push_back(endpoint);
            }
            continue;
        }
        if (!placed) {
            for (const std::string& entry : fresh) {
                result.push_back(entry);
            }
            placed = true;
        }
    }
    // When no old endpoint was found to replace, the fresh endpoints go at the end.
    if (!placed) {
        for (const std::string& entry : fresh) {
            result.push_back(entry);
        }
    }
    return result;
}

} // namespace

// A missing or non-object key gives no names; entries that are not arrays, endpoints that are not
// "host:port" text, and empty hosts are skipped. Names keep the order they first appear in.
std::vector<std::string> staticHostNames(const Json& document)
{
    std::vector<std::string> names;
    const auto hostnames = document.find("tsrn_static_host_hostnames");
    if (hostnames == document.end() || !hostnames->is_object()) {
        return names;
    }
    for (const auto& [overlayIp, endpoints] : hostnames->items()) {
        if (!endpoints.is_array()) {
            continue;
        }
        for (const Json& endpoint : endpoints) {
            const auto parts = endpoint.is_string() ? splitHostPort(endpoint.get<std::string>()) : std::nullopt;
            if (parts && !parts->host.empty() && !contains(names, parts->host)) {
                names.push_back(parts->host);
            }
        }
    }
    return names;
}

// Without a text range nothing is filtered out except repeated answers; order of first appearance
// is kept.
std::vector<std::string> underlayAnswers(const std::vector<std::string>& answers, const Json& document)
{
    const auto range = document.find("tsrn_ip_range");
    const std::string network = range != document.end() && range->is_string() ? range->get<std::string>() : "";
    std::vector<std::string> kept;
    for (const std::string& answer : answers) {
        if ((network.empty() || !ipv4InNetwork(answer, network)) && !contains(kept, answer)) {
            kept.push_back(answer);
        }
    }
    return kept;
}

// Works on a copy. Overlay IPs listed under hostnames but absent from the map are skipped, and
// names sharing one entry are applied one after another, each to the result of the one before.
Json movedStaticHostMap(const Json& staticHostMap,
                        const Json& hostnames,
                        const HostAnswers& before,
                        const HostAnswers& now)
{
    Json result = staticHostMap;
    if (!result.is_object() || !hostnames.is_object()) {
        return result;
    }
    for (const auto& [overlayIp, named] : hostnames.items()) {
        const auto entry = result.find(overlayIp);
        if (entry == result.end() || !entry->is_array() || !named.is_array()) {
            continue;
        }
        for (const Json& endpoint : named) {
            const auto parts = endpoint.is_string() ? splitHostPort(endpoint.get<std::string>()) : std::nullopt;
            if (!parts) {
                continue;
            }
            const std::vector<std::string>& fresh = answersOf(now, parts->host);
            const std::vector<std::string>& old = answersOf(before, parts->host);
            // No answers now, or the same addresses in another order, leave the entry as it is.
            if (fresh.empty() || sameAddresses(fresh, old)) {
                continue;
            }
            *entry = replaceAnswers(*entry, parts->port, old, fresh);
        }
    }
    return result;
}

} // namespace halvex::tessarine
