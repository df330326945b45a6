// Who owns the socket at the other end of a loopback connection.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace halvex::tessarine {

// One line of /proc/net/tcp or /proc/net/tcp6. Addresses are 16 bytes, an
// IPv4 address as its IPv4-mapped IPv6 form.
struct SocketEntry
{
    std::array<unsigned char, 16> localAddress{};
    std::uint16_t localPort = 0;
    std::array<unsigned char, 16> remoteAddress{};
    std::uint16_t remotePort = 0;
    bool listening = false;
    uid_t owner = 0;
};

// The sockets of one of the kernel's tables; lines it cannot read are skipped.
std::vector<SocketEntry> parseSocketTable(const std::string& text, bool ipv6);

struct ListenerCheck
{
    enum class Verdict
    {
        trusted,        // every socket that counts belongs to a trusted user
        nothingListens, // nobody to send anything to
        untrusted       // another user's program, or the tables cannot be read
    };
    Verdict verdict = Verdict::untrusted;
    std::string text; // why, when not trusted
};

// Whether a connection from 127.0.0.1:localPort to 127.0.0.1:port may carry
// anything: every socket listening there that could have taken it, and the
// one that did, must belong to a `trusted` user (anyone may listen on a
// loopback port that is free, also for the moment the service restarts).
// Pass localPort 0 before connecting: only listeners count then.
ListenerCheck checkLoopbackListener(std::uint16_t port, std::uint16_t localPort, const std::set<uid_t>& trusted);

// The text that names the other program: "Another program (user 1001), not
// the Tessarine service, is listening on 127.0.0.1:27475."
std::string impostorText(uid_t owner, std::uint16_t port);

} // namespace halvex::tessarine
