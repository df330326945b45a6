// Hiding secrets from what the service shows of itself.

#pragma once

#include "base/document.h"

#include <string>

namespace halvex::tessarine {

inline constexpr const char* hiddenValue = "(hidden)";

// Whether a member of this name holds a secret: its name has "key",
// "password", "passwd", "secret", "token", "credential" or "psk" in it, in any
// letter case (pki.key, tsrn_api_key, a NATS password).
bool isSecretName(const std::string& name);

// The value with every member that holds a secret, and every text holding a
// private key, replaced by "(hidden)".
Json withSecretsHidden(const Json& value);

} // namespace halvex::tessarine
