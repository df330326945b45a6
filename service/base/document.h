// The document the app sends to "/start": its checks, and the form nebula runs.

#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace halvex::tessarine {

using Json = nlohmann::ordered_json;

// The service's own admin console, added to every document nebula runs.
struct ConsoleSettings
{
    std::uint16_t port = 0;
    std::filesystem::path hostKeyFile;
    std::string user = "tessarine";
    std::string authorizedKey; // "ssh-ed25519 AAAA..."
};

struct DocumentError
{
    std::string message;
};

// How deep objects and lists may nest in a document or a request body. Every
// JSON tool recurses somewhere (copying, printing); text nested deeper is
// refused before it is parsed.
inline constexpr int maxJsonNesting = 64;

// Whether JSON text nests objects and lists deeper than `limit`, found in one
// pass over the text, without parsing it.
bool exceedsJsonNesting(std::string_view text, int limit);

// Checks the document the app sent in "/start" before anything runs: a JSON
// object nested no deeper than maxJsonNesting, its certificate material given inline (PEM text, never file paths,
// which would let a caller make root read any file), and no admin console of
// its own (that would give a caller a root-owned console on any address).
std::variant<Json, DocumentError> validateDocument(const std::string& text);

// The document nebula runs: the log in the text format the app reads, with
// microsecond timestamps, and the service's own loopback console.
Json documentForNebula(Json document, const ConsoleSettings& console);

// The overlay addresses of the lighthouses the document names.
std::vector<std::string> lighthouseAddresses(const Json& document);

} // namespace halvex::tessarine
