// The document's checks before nebula sees it, and what the service adds to it.

#include "base/document.h"

namespace halvex::tessarine {

namespace {

bool isInlinePem(const Json& value)
{
    // Any string that contains the PEM begin marker passes, wherever the marker appears; anything
    // else, such as a file path, does not.
    return value.is_string() && value.get_ref<const std::string&>().find("-----BEGIN ") != std::string::npos;
}

bool sshdIsOff(const Json& sshd)
{
    // Null counts as off. An object is off only with an explicit boolean false for enabled, so {}
    // or an object without enabled is refused.
    if (sshd.is_null()) {
        return true;
    }
    if (!sshd.is_object()) {
        return false;
    }
    const auto enabled = sshd.find("enabled");
    return enabled != sshd.end() && enabled->is_boolean() && !enabled->get<bool>();
}

const char* const validLevels[] = {"panic", "fatal", "error", "warning", "info", "debug"};

} // namespace

bool exceedsJsonNesting(std::string_view text, int limit)
{
    // Brackets are counted only outside string literals, with backslash escapes skipped, so "[["
    // inside a string adds no depth. For example, with limit 2, "[[[" returns true at its third
    // bracket.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::variant<Json, DocumentError> validateDocument(const std::string& text)
{
    // Depth is checked on the raw text before Json::parse, so input that is nested too deep is
    // refused without being parsed.
    if (exceedsJsonNesting(text, maxJsonNesting)) {
        return DocumentError{"The configuration is nested deeper than " + std::to_string(maxJsonNesting) + " levels"};
    }
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception& e) {
        return DocumentError{std::string("The configuration is not valid JSON: ") + e.what()};
    }
    if (!document.is_object()) {
        return DocumentError{"The configuration is not a JSON object"};
    }
    const auto pki = document.find("pki");
    if (pki == document.end() || !pki->is_object()) {
        return DocumentError{"The configuration has no pki section"};
    }
    // A missing or null entry and an entry that is not PEM text get different messages.
    for (const char* key : {"ca", "cert", "key"}) {
        const auto value = pki->find(key);
        if (value == pki->end() || value->is_null()) {
            return DocumentError{std::string("The configuration has no pki.") + key};
        }
        if (!isInlinePem(*value)) {
            return DocumentError{std::string("pki.") + key +
                                 " must be given inline as PEM text; file paths are not accepted"};
        }
    }
    const auto sshd = document.find("sshd");
    // Any sshd section in the configuration must be off, because documentForNebula replaces it
    // with the service's own console.
    if (sshd != document.end() && !sshdIsOff(*sshd)) {
        return DocumentError{"The configuration may not enable sshd; the service runs its own admin console"};
    }
    const auto logging = document.find("logging");
    // logging may be absent, null or an object. Its level is checked later by documentForNebula,
    // which falls back to a default instead of refusing.
    if (logging != document.end() && !logging->is_null() && !logging->is_object()) {
        return DocumentError{"logging must be a mapping"};
    }
    return document;
}

Json documentForNebula(Json document, const ConsoleSettings& console)
{
    std::string level = "info";
    if (const auto logging = document.find("logging"); logging != document.end() && logging->is_object()) {
        if (const auto given = logging->find("level"); given != logging->end() && given->is_string()) {
            // A level outside validLevels, or one that is not a string, leaves "info". For
            // example, "Debug" does not match "debug" and gives "info".
            for (const char* valid : validLevels) {
                if (given->get_ref<const std::string&>() == valid) {
                    level = valid;
                }
            }
        }
    }
    // The whole logging section is replaced, so any other keys the configuration put there are
    // dropped.
    document["logging"] = Json{{"level", level},
                               {"format", "text"},
                               {"disable_timestamp", false},
                               {"timestamp_format", "2006-01-02T15:04:05.000000Z07:00"}};
    // sshd is always enabled, on the loopback at console.port, with the console's single user and
    // key, whatever the configuration said.
    document["sshd"] = Json{
        {"enabled", true},
        {"listen", "127.0.0.1:" + std::to_string(console.port)},
        {"host_key", console.hostKeyFile.string()},
        {"authorized_users",
         Json::array({Json{{"user", console.user}, {"keys", Json::array({console.authorizedKey})}}})},
    };
    return document;
}

std::vector<std::string> lighthouseAddresses(const Json& document)
{
    std::vector<std::string> addresses;
    const auto lighthouse = document.find("lighthouse");
    if (lighthouse == document.end() || !lighthouse->is_object()) {
        return addresses;
    }
    const auto hosts = lighthouse->find("hosts");
    if (hosts == lighthouse->end() || !hosts->is_array()) {
        return addresses;
    }
    for (const Json& host : *hosts) {
        // A missing lighthouse or hosts section gives an empty list, and entries that are not
        // strings or are empty are skipped.
        if (host.is_string() && !host.get_ref<const std::string&>().empty()) {
            addresses.push_back(host.get<std::string>());
        }
    }
    return addresses;
}

} // namespace halvex::tessarine
