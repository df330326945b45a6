// Echo requests to the lighthouses through the tunnel, and their answers.

#include "tunnel/lighthouse_probe.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

constexpr std::uint8_t echoRequest = 8;
constexpr std::uint8_t echoReply = 0;

// Internet checksum: sums big-endian 16-bit words, pads an odd last byte with a zero low byte, and
// folds carries back in (0x12345 becomes 0x2346). It returns the complement of the sum.
std::uint16_t checksum(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += std::uint32_t(data[i] << 8 | data[i + 1]);
    }
    if (length % 2) {
        sum += std::uint32_t(data[length - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

} // namespace

// A random identifier lets a raw socket tell this probe's replies from other pings on the machine.
LighthouseProbe::LighthouseProbe(Settings settings)
    : m_settings(std::move(settings))
    , m_identifier(static_cast<std::uint16_t>(std::random_device{}()))
{
    // Targets are kept as network-order s_addr, the form recvfrom reports. Anything that is not a
    // dotted IPv4 address is dropped silently; with no targets, no thread runs and lastAnswer
    // stays empty.
    for (const std::string& address : m_settings.addresses) {
        in_addr parsed{};
        if (::inet_pton(AF_INET, address.c_str(), &parsed) == 1) {
            m_targets.insert(parsed.s_addr);
        }
    }
    if (!m_targets.empty()) {
        m_worker.start([this] { run(); });
    }
}

LighthouseProbe::~LighthouseProbe()
{
    // The thread is stopped before the socket it polls and reads is closed.
    m_worker.stop();
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

std::optional<LighthouseProbe::Clock::time_point> LighthouseProbe::lastAnswer() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastAnswer;
}

std::string LighthouseProbe::problem() const
{
    const std::lock_guard lock(m_mutex);
    return m_problem;
}

bool LighthouseProbe::openSocket()
{
    // Root gets a raw socket; elsewhere the kernel's ping sockets may be open.
    int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    // When the raw socket fails, a datagram ICMP socket is tried. Only the second failure's errno
    // reaches m_problem.
    bool raw = fd >= 0;
    if (!raw) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    }
    if (fd < 0) {
        const std::lock_guard lock(m_mutex);
        m_problem = std::string("cannot open an ICMP socket: ") + std::strerror(errno);
        return false;
    }
    if (raw) {
        // Only echo replies reach this socket.
        icmp_filter filter{};
        // A set bit blocks that ICMP type, so every type except 0 (echo reply) is filtered out.
        filter.data = ~(1U << echoReply);
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    // Binding to the configured device sends the requests through it, not by whatever route the
    // kernel would pick for that address.
    if (!m_settings.device.empty() && ::setsockopt(fd,
                                                   SOL_SOCKET,
                                                   SO_BINDTODEVICE,
                                                   m_settings.device.c_str(),
                                                   static_cast<socklen_t>(m_settings.device.size())) != 0) {
        const std::lock_guard lock(m_mutex);
        m_problem = "cannot send through " + m_settings.device + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_socket = fd;
    m_raw = raw;
    const std::lock_guard lock(m_mutex);
    // A successful open clears the problem left by an earlier failed round.
    m_problem.clear();
    return true;
}

void LighthouseProbe::sendRequests()
{
    // The socket is opened lazily, and the open is retried each round until it succeeds.
    if (m_socket < 0 && !openSocket()) {
        return;
    }
    // One sequence number per round, shared by every target.
    ++m_sequence;
    for (const std::uint32_t target : m_targets) {
        // Layout: type, code 0, checksum in bytes 2–3, identifier in 4–5, sequence in 6–7, then
        // eight payload bytes. The checksum is computed while its bytes are still zero, then
        // stored big-endian.
        std::uint8_t packet[16] = {};
        packet[0] = echoRequest;
        packet[4] = static_cast<std::uint8_t>(m_identifier >> 8);
        packet[5] = static_cast<std::uint8_t>(m_identifier);
        packet[6] = static_cast<std::uint8_t>(m_sequence >> 8);
        packet[7] = static_cast<std::uint8_t>(m_sequence);
        std::memcpy(packet + 8, "halvex-c", 8);
        const std::uint16_t sum = checksum(packet, sizeof packet);
        packet[2] = static_cast<std::uint8_t>(sum >> 8);
        packet[3] = static_cast<std::uint8_t>(sum);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = target;
        // A device that is gone (nebula restarting) fails the send; the next
        // round tries again.
        ::sendto(
            m_socket, packet, sizeof packet, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
}

void LighthouseProbe::readReplies()
{
    std::uint8_t buffer[1500];
    while (true) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received =
            ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // The socket is non-blocking, so this drains every queued reply and stops at the first
        // empty read or error.
        if (received <= 0) {
            return;
        }
        std::size_t offset = 0;
        if (m_raw) {
            if (received < 20) {
                continue;
            }
            // Raw sockets deliver the IP header first. Its low nibble counts 32-bit words, so 0x45
            // gives an offset of 20 bytes.
            offset = std::size_t(buffer[0] & 0x0f) * 4;
        }
        // A reply needs the full eight-byte ICMP header, the echo-reply type, and a sender among
        // the targets.
        if (std::size_t(received) < offset + 8 || buffer[offset] != echoReply ||
            m_targets.count(from.sin_addr.s_addr) == 0) {
            continue;
        }
        // A datagram socket's identifier is the kernel's choice, and only its
        // own replies arrive; a raw one sees every reply of the machine.
        const auto identifier = static_cast<std::uint16_t>(buffer[offset + 4] << 8 | buffer[offset + 5]);
        if (m_raw && identifier != m_identifier) {
            continue;
        }
        const std::lock_guard lock(m_mutex);
        // Any matching reply counts, whatever its sequence number.
        m_lastAnswer = Clock::now();
    }
}

namespace {
constexpr std::chrono::milliseconds eagerPeriod{1000};
} // namespace

void LighthouseProbe::run()
{
    // The first round is sent at once.
    auto nextSend = Clock::now();
    while (true) {
        if (Clock::now() >= nextSend) {
            sendRequests();
            // Until a lighthouse has answered once, ask every second: the
            // first requests may go while the tunnel is still being made, and
            // without an answer the contact rests on the host map, which
            // keeps a dead tunnel listed for a while.
            const bool answered = lastAnswer().has_value();
            // With a 30 s period, requests go every 1 s until the first answer, then every 30 s. A
            // period under 1 s is used as it is.
            nextSend = Clock::now() + (answered ? m_settings.period
                                                : std::min<std::chrono::milliseconds>(m_settings.period, eagerPeriod));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextSend - Clock::now());
        // With no socket yet, only the stop signal is watched, so poll just sleeps until the next
        // round.
        pollfd watched[2] = {{m_worker.stopSignal(), POLLIN, 0}, {m_socket, POLLIN, 0}};
        // A deadline already past is clamped to 0, so poll returns at once and the next round is
        // sent.
        if (::poll(watched, m_socket >= 0 ? 2 : 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) < 0 &&
            errno != EINTR) {
            return;
        }
        if (watched[0].revents != 0) {
            return;
        }
        if (m_socket >= 0 && watched[1].revents != 0) {
            readReplies();
        }
    }
}

} // namespace halvex::tessarine
