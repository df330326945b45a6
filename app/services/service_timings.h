#pragma once

#include <QtGlobal>

#include <chrono>

namespace halvex {

// Every period and limit of the service client in one place. Production uses
// the defaults; tests shorten them so that nothing sleeps for real seconds.
struct ServiceTimings
{
    // One request, from sending to the last byte of the reply.
    std::chrono::milliseconds requestTimeout{30'000};
    // Period of the status poll; the first tick comes one period after the start.
    std::chrono::milliseconds statusPollInterval{2'000};
    // Pause before the first probe of the start-up check.
    std::chrono::milliseconds startupProbeDelay{1'000};
    // How long an install or update may take to bring the service up.
    std::chrono::milliseconds reachableWait{20'000};
    std::chrono::milliseconds reachableProbeInterval{500};
    // Pause after a successful stop request, giving the tunnel time to go down.
    std::chrono::milliseconds afterStopDelay{1'000};
    // The longest the service is asked to hold an event request open while
    // nothing happens; never more than half the request time-out.
    std::chrono::milliseconds eventWait{20'000};
    // After a failed event request the next one waits this long; the status
    // poll covers the gap.
    std::chrono::milliseconds eventRetryDelay{2'000};
    // The service binary's "version" and "update" commands, run as the user.
    std::chrono::milliseconds binaryCommandTimeout{120'000};
};

// A reply larger than this is refused, so a broken service cannot exhaust memory.
inline constexpr qint64 defaultMaxServiceReplyBytes = 64LL * 1024 * 1024;

} // namespace halvex
