// Hiding secrets from what the service shows of itself.

#include "base/redaction.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace halvex::tessarine {

namespace {

// Copies a JSON value with secrets replaced by hiddenValue. hidden walks objects and arrays and
// uses isSecretName on each member's name to decide whether scalars below that member are hidden.
// On its own, it also hides any string holding "PRIVATE KEY", wherever it sits. The input is left
// unchanged.
constexpr std::array<const char*, 7> secretNameParts{
    "key", "password", "passwd", "secret", "token", "credential", "psk"};

Json hidden(const Json& value, bool secretByName)
{
    // Each member's flag comes from its own name only: {"pki":{"key":"x","ca":"y"}} hides "x" but
    // keeps "y". Array elements inherit the flag of their parent member.
    if (value.is_object()) {
        Json copy = Json::object();
        for (auto member = value.begin(); member != value.end(); ++member) {
            copy[member.key()] = hidden(member.value(), isSecretName(member.key()));
        }
        return copy;
    }
    if (value.is_array()) {
        Json copy = Json::array();
        for (const Json& element : value) {
            copy.push_back(hidden(element, secretByName));
        }
        return copy;
    }
    // Under a secret name, null and booleans stay visible, while numbers and strings are hidden.
    if (secretByName && !value.is_null() && !value.is_boolean()) {
        return hiddenValue;
    }
    if (value.is_string() && value.get<std::string>().find("PRIVATE KEY") != std::string::npos) {
        return hiddenValue;
    }
    return value;
}

} // namespace

bool isSecretName(const std::string& name)
{
    std::string lower = name;
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(secretNameParts.begin(), secretNameParts.end(), [&lower](const char* part) {
        return lower.find(part) != std::string::npos;
    });
}

Json withSecretsHidden(const Json& value)
{
    return hidden(value, false);
}

} // namespace halvex::tessarine
