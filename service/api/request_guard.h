#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvex::tessarine {

// Compares without leaving a trace in the time taken: every byte of the
// longer text is looked at whatever the first difference.
bool secretsMatch(std::string_view expected, std::string_view given);

// Whether a Host header names this machine's loopback: "localhost" or
// "127.0.0.1", optionally with a port.
bool isLoopbackHost(std::string_view host);

struct Refusal
{
    int status;
    std::string message;
};

// What a control request brings that decides whether it is heard.
struct RequestOrigin
{
    std::optional<std::string> host;
    bool hasOriginHeader = false;
    std::optional<std::string> secret;
};

// Why a request is refused, or none when it may go on. A web page in a
// browser can reach 127.0.0.1 too: it sends an Origin header, or a Host
// header of its own name (DNS rebinding), so both keep it out before the
// secret is looked at. A service without a secret accepts nobody.
std::optional<Refusal> refuseRequest(const RequestOrigin& request, std::string_view storedSecret);

} // namespace halvex::tessarine
