#pragma once

#include "base/service_paths.h"

#include <string>

namespace halvex::tessarine {

// The two ed25519 keys of the service's admin console to nebula: the host key
// nebula's console presents (checked on every connection, so nothing else on
// the loopback can pose as nebula) and the key the service logs in with.
// Made once, kept root-only in the state folder.
struct ConsoleKeys
{
    std::string hostPrivateKey;   // OpenSSH PEM text
    std::string hostPublicKey;    // "ssh-ed25519 AAAA..."
    std::string clientPrivateKey; // OpenSSH PEM text
    std::string clientPublicKey;  // "ssh-ed25519 AAAA..."

    // Loads the keys, making any that are missing or unreadable. Throws
    // std::runtime_error when they can neither be read nor made.
    static ConsoleKeys loadOrCreate(const ServicePaths& paths);
};

} // namespace halvex::tessarine
