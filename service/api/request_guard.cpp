// The checks every request passes before its route runs: secret, Host and Origin.

#include "api/request_guard.h"

#include <algorithm>

namespace halvex::tessarine {

bool secretsMatch(std::string_view expected, std::string_view given)
{
    const std::size_t length = std::max(expected.size(), given.size());
    // A length mismatch is recorded up front and the shorter text is padded with zero bytes, so
    // the loop always runs over the longer length. For example, "abc" against "abcd" starts at 1
    // and still reads four bytes.
    unsigned difference = expected.size() == given.size() ? 0U : 1U;
    for (std::size_t i = 0; i < length; ++i) {
        const auto a = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
        const auto b = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

bool isLoopbackHost(std::string_view host)
{
    const std::size_t colon = host.rfind(':');
    std::string_view name = host;
    if (colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        // After the last colon there must be 1 to 5 digits. So "localhost:" and "localhost:http"
        // are refused, and "[::1]:8080" leaves "[::1]", which matches neither name.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        name = host.substr(0, colon);
    }
    // Only ASCII letters are folded, so "LocalHost" passes.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower == "localhost" || lower == "127.0.0.1";
}

std::optional<Refusal> refuseRequest(const RequestOrigin& request, std::string_view storedSecret)
{
    // Origin and Host are checked before any secret. An empty stored secret is refused before the
    // comparison, so an empty x-secret can never match it.
    if (request.hasOriginHeader) {
        return Refusal{403, "Forbidden: requests from web pages are not accepted"};
    }
    if (!request.host || !isLoopbackHost(*request.host)) {
        return Refusal{403, "Forbidden: the Host header must be localhost or 127.0.0.1"};
    }
    if (storedSecret.empty()) {
        return Refusal{401, "Unauthorized: the service has no secret yet; install it again to pair it"};
    }
    if (!request.secret || !secretsMatch(storedSecret, *request.secret)) {
        return Refusal{401, "Unauthorized: wrong or missing x-secret"};
    }
    return std::nullopt;
}

} // namespace halvex::tessarine
