// Reading the kernel's socket tables to tell the service from a stand-in.

#include "api/loopback_owner.h"

#include "base/private_files.h"

#include <cstring>
#include <sstream>

namespace halvex::tessarine {

namespace {

constexpr unsigned listenState = 0x0A;

using Address = std::array<unsigned char, 16>;

Address mappedIpv4(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    // Builds the IPv4-mapped IPv6 form, the same 16-byte layout that readEndpoint gives IPv4
    // entries, so addresses from both tables compare directly.
    return Address{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d};
}

const Address loopbackV4 = mappedIpv4(127, 0, 0, 1);
const Address anyV4 = mappedIpv4(0, 0, 0, 0);
// All zero bytes, the IPv6 any-address.
const Address anyV6{};

// "0100007F:6B13": the kernel prints each 32-bit word of the address as it
// lies in memory, read as a number of this machine, and the port as a number.
bool readEndpoint(const std::string& text, bool ipv6, Address& address, std::uint16_t& port)
{
    const std::size_t colon = text.find(':');
    const std::size_t digits = ipv6 ? 32 : 8;
    // The address must be exactly 8 hex digits up to the colon (32 for IPv6), and the whole field
    // must be that plus 5, which leaves exactly four hex digits of port.
    if (colon != digits || text.size() != digits + 5) {
        return false;
    }
    Address bytes{};
    for (std::size_t word = 0; word < digits / 8; ++word) {
        std::uint32_t value = 0;
        try {
            value = static_cast<std::uint32_t>(std::stoul(text.substr(word * 8, 8), nullptr, 16));
        } catch (const std::exception&) {
            return false;
        }
        // Each 8-digit word is parsed as a number and copied in this machine's byte order, which
        // puts its bytes back as the kernel had them. An IPv4 address goes to bytes 12 to 15.
        std::memcpy(bytes.data() + (ipv6 ? word * 4 : 12), &value, 4);
    }
    if (!ipv6) {
        // The 0xff pair turns the IPv4 entry into the mapped form that loopbackV4 and anyV4 use.
        bytes[10] = 0xff;
        bytes[11] = 0xff;
    }
    try {
        port = static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1), nullptr, 16));
    } catch (const std::exception&) {
        return false;
    }
    address = bytes;
    return true;
}

std::optional<std::vector<SocketEntry>> readTable(const char* file, bool ipv6)
{
    const std::optional<std::string> text = readFileText(file, 64 * 1024 * 1024);
    if (!text) {
        return std::nullopt;
    }
    return parseSocketTable(*text, ipv6);
}

} // namespace

std::vector<SocketEntry> parseSocketTable(const std::string& text, bool ipv6)
{
    std::vector<SocketEntry> entries;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        // A line needs at least eight whitespace-separated fields, and the owner's uid is the
        // eighth. Shorter lines are skipped, and so are lines whose endpoints, state or uid do not
        // parse.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
            continue;
        }
        SocketEntry entry;
        if (!readEndpoint(local, ipv6, entry.localAddress, entry.localPort) ||
            !readEndpoint(remote, ipv6, entry.remoteAddress, entry.remotePort)) {
            continue;
        }
        try {
            // The state column is read as hex and compared with listenState; the uid column is
            // read as decimal.
            entry.listening = std::stoul(state, nullptr, 16) == listenState;
            entry.owner = static_cast<uid_t>(std::stoul(uid));
        } catch (const std::exception&) {
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

std::string impostorText(uid_t owner, std::uint16_t port)
{
    return "Another program (user " + std::to_string(owner) +
           "), not the Tessarine service, is listening on 127.0.0.1:" + std::to_string(port) + ".";
}

ListenerCheck checkLoopbackListener(std::uint16_t port, std::uint16_t localPort, const std::set<uid_t>& trusted)
{
    using Verdict = ListenerCheck::Verdict;
    std::vector<SocketEntry> sockets;
    for (const auto& [file, ipv6] : {std::pair{"/proc/net/tcp", false}, std::pair{"/proc/net/tcp6", true}}) {
        auto table = readTable(file, ipv6);
        // Only the IPv4 table is required. Without it the check cannot vouch for anything and
        // answers untrusted, while a missing IPv6 table only adds no entries.
        if (!table && !ipv6) {
            return {Verdict::untrusted,
                    "Cannot tell which program listens on 127.0.0.1:" + std::to_string(port) + ": " + file +
                        " cannot be read"};
        }
        if (table) {
            sockets.insert(sockets.end(), table->begin(), table->end());
        }
    }
    bool listened = false;
    for (const SocketEntry& entry : sockets) {
        if (entry.localPort != port) {
            continue;
        }
        // Every listener that the kernel could have handed a connection to
        // 127.0.0.1 counts, whichever one took it.
        const Address& at = entry.localAddress;
        const bool couldTakeIt = entry.listening && (at == loopbackV4 || at == anyV4 || at == anyV6);
        // The far end of this very connection: a stand-in that accepted it
        // and gave its port back to the service would show here.
        const bool tookIt = !entry.listening && localPort != 0 && at == loopbackV4 && entry.remotePort == localPort &&
                            entry.remoteAddress == loopbackV4;
        // Sockets on this port that neither listen where the connection could land nor form its
        // accepted end, such as other clients' connections, are ignored.
        if (!couldTakeIt && !tookIt) {
            continue;
        }
        // Only a listener makes the port count as listened on. An accepted end alone, even one
        // owned by a trusted user, still ends in nothingListens.
        listened = listened || couldTakeIt;
        // The first counted socket whose owner is outside `trusted` decides the verdict at once,
        // and the reply names that owner.
        if (trusted.count(entry.owner) == 0) {
            return {Verdict::untrusted, impostorText(entry.owner, port)};
        }
    }
    if (!listened) {
        return {Verdict::nothingListens, "Nothing listens on 127.0.0.1:" + std::to_string(port)};
    }
    return {Verdict::trusted, {}};
}

} // namespace halvex::tessarine
