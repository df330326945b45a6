// The service's own client of a running service, for install and update.

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace halvex::tessarine {

// What stands on the service's port is not the service: nothing was sent.
class UntrustedListener final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The service's own commands (install, update) asking the running service
// on 127.0.0.1, as the app does. The secret goes only to a listener of a
// trusted user (root, for the real service): each request connects, looks up
// who owns the socket that took the connection, and sends only then.
class ControlClient final
{
public:
    struct Reply
    {
        int status = 0;
        std::string message;
        std::string instance; // "/version" only
    };

    // Who may run the service: root, and the user running this when the
    // service's places are moved for a test.
    static std::set<uid_t> trustedOwners(bool placesMoved);

    ControlClient(std::uint16_t port, std::string secret, std::set<uid_t> trusted = {0});

    // None when nothing answered with a JSON object. Throws UntrustedListener
    // when another user's program listens on the port.
    std::optional<Reply> get(const std::string& path) const;
    std::optional<Reply> post(const std::string& path, const std::string& jsonBody) const;

    struct Pairing
    {
        bool paired = false;
        // Set when, at the end, another user's program held the port.
        std::string untrustedListener;
    };

    // Waits until "/status" answers 200 with this secret, for at most `limit`.
    Pairing waitUntilPaired(std::chrono::milliseconds limit) const;

private:
    std::optional<Reply> exchange(const std::string& method, const std::string& path, const std::string* body) const;

    std::uint16_t m_port;
    std::string m_secret;
    std::set<uid_t> m_trusted;
};

} // namespace halvex::tessarine
