#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace halvex::tessarine {

// The service's own commands (install, update) asking the running service
// on 127.0.0.1, as the app does.
class ControlClient final
{
public:
    struct Reply
    {
        int status = 0;
        std::string message;
        std::string instance; // "/version" only
    };

    ControlClient(std::uint16_t port, std::string secret);

    // None when the service did not answer with a JSON object.
    std::optional<Reply> get(const std::string& path) const;
    std::optional<Reply> post(const std::string& path, const std::string& jsonBody) const;

    // Waits until "/status" answers 200 with this secret; false after `limit`.
    bool waitUntilPaired(std::chrono::milliseconds limit) const;

private:
    std::uint16_t m_port;
    std::string m_secret;
};

} // namespace halvex::tessarine
