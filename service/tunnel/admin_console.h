#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace halvex::tessarine {

// A client of nebula's admin console on the loopback: runs one command per
// connection and gives its output. The console must present the expected
// host key, so nothing else listening on the port can answer in its place.
class AdminConsole final
{
public:
    struct Settings
    {
        std::uint16_t port = 0;
        std::string user = "tessarine";
        std::string clientPrivateKey; // OpenSSH PEM text
        std::string hostPublicKey;    // "ssh-ed25519 AAAA..."
        std::chrono::milliseconds timeout{5000};
        std::size_t maxOutputBytes = 16 * 1024 * 1024;
    };

    explicit AdminConsole(Settings settings);

    // The command's output. Throws std::runtime_error with the reason.
    std::string run(const std::string& command) const;

private:
    Settings m_settings;
};

} // namespace halvex::tessarine
