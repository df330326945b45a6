#pragma once

#include "base/stoppable_thread.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace halvex::tessarine {

// Asks the lighthouses, through the tunnel, whether they answer: an ICMP echo
// request to each of their overlay addresses every period, sent out of the
// tunnel's own device only (never out of another route while that device is
// gone), from a socket of the service's own. Records when one last answered.
class LighthouseProbe final
{
public:
    using Clock = std::chrono::steady_clock;

    struct Settings
    {
        std::vector<std::string> addresses;
        // The tunnel's device; empty sends by the routing table (tests on loopback).
        std::string device;
        std::chrono::milliseconds period{5000};
    };

    explicit LighthouseProbe(Settings settings);
    ~LighthouseProbe();
    LighthouseProbe(const LighthouseProbe&) = delete;
    LighthouseProbe& operator=(const LighthouseProbe&) = delete;

    // When a lighthouse last answered; none before the first answer.
    std::optional<Clock::time_point> lastAnswer() const;
    // Why no request can be sent (no ICMP socket may be opened), or empty.
    std::string problem() const;

private:
    void run();
    bool openSocket();
    void sendRequests();
    void readReplies();

    Settings m_settings;
    std::set<std::uint32_t> m_targets;
    mutable std::mutex m_mutex;
    std::optional<Clock::time_point> m_lastAnswer;
    std::string m_problem;
    int m_socket = -1;
    // Raw sockets carry the IP header and see every echo reply of the
    // machine; datagram ones only their own.
    bool m_raw = false;
    std::uint16_t m_identifier = 0;
    std::uint16_t m_sequence = 0;
    // Declared last: built after, and destroyed before, what its thread reads.
    StoppableThread m_worker;
};

} // namespace halvex::tessarine
