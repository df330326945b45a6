// Following the kernel's route notifications to tell when the underlay changed.

#include "network/underlay_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvex::tessarine {

// Delegates with default Settings: a 500 ms settle, readUnderlay as the reader, and no ignored
// devices.
UnderlayWatch::UnderlayWatch(Changed changed)
    : UnderlayWatch(std::move(changed), Settings{})
{
}

UnderlayWatch::UnderlayWatch(Changed changed, Settings settings)
    : m_changed(std::move(changed))
    , m_settings(std::move(settings))
{
    // The ignored set is read first because the baseline read leaves those devices out. Both are
    // in place before the thread starts, so the first comparison has a baseline.
    m_ignored = ignoredNow();
    m_baseline = readNow(m_ignored);
    // Listens to link, IPv4/IPv6 address and IPv4/IPv6 route groups. If opening or binding fails,
    // m_problem says why and no thread starts, so `changed` is never called.
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_socket >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups =
            RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            m_problem = std::string("cannot listen to route notifications: ") + std::strerror(errno);
            ::close(m_socket);
            m_socket = -1;
        }
    } else {
        m_problem = std::string("cannot open a netlink socket: ") + std::strerror(errno);
    }
    if (m_socket >= 0) {
        m_worker.start([this] { run(); });
    }
}

UnderlayWatch::~UnderlayWatch()
{
    // The worker is stopped before the socket is closed, so its poll never runs on a descriptor
    // being closed.
    m_worker.stop();
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

UnderlaySnapshot UnderlayWatch::readNow(const std::set<std::string>& ignored) const
{
    return m_settings.read ? m_settings.read(ignored) : readUnderlay(ignored);
}

std::set<std::string> UnderlayWatch::ignoredNow() const
{
    return m_settings.ignoredDevices ? m_settings.ignoredDevices() : std::set<std::string>();
}

std::string UnderlayWatch::problem() const
{
    const std::lock_guard lock(m_mutex);
    return m_problem;
}

void UnderlayWatch::run()
{
    using Clock = std::chrono::steady_clock;
    // Set while a burst of notifications waits to settle. While empty, poll waits with no timeout
    // (-1).
    std::optional<Clock::time_point> settledAt;
    char buffer[16384];
    while (true) {
        int timeout = -1;
        if (settledAt) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*settledAt - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        pollfd watched[2] = {{m_socket, POLLIN, 0}, {m_worker.stopSignal(), POLLIN, 0}};
        if (::poll(watched, 2, timeout) < 0 && errno != EINTR) {
            const std::lock_guard lock(m_mutex);
            m_problem = std::string("route notifications stopped: ") + std::strerror(errno);
            return;
        }
        if (watched[1].revents != 0) {
            return;
        }
        if (watched[0].revents != 0) {
            // What the notifications say does not matter, only that they
            // came: an overflow (ENOBUFS) is news as well.
            while (::recv(m_socket, buffer, sizeof buffer, 0) > 0 || errno == ENOBUFS) {
            }
            // Each notification pushes the look forward. With a 500 ms settle and notifications at
            // 0, 300 and 600 ms, the machine is read at 1100 ms.
            settledAt = Clock::now() + m_settings.settle;
            continue;
        }
        // Reached on a poll timeout or an EINTR wake. Only a deadline that has passed goes on to
        // read the machine.
        if (!settledAt || Clock::now() < *settledAt) {
            continue;
        }
        settledAt.reset();
        const std::set<std::string> ignored = ignoredNow();
        const UnderlaySnapshot now = readNow(ignored);
        std::string description;
        {
            const std::lock_guard lock(m_mutex);
            // The tunnel's own devices changed, so the new reading becomes the baseline and
            // nothing is reported.
            if (ignored != m_ignored) {
                m_ignored = ignored;
                m_baseline = now;
                continue;
            }
            if (now == m_baseline) {
                continue;
            }
            description = describeChange(m_baseline, now);
            m_baseline = now;
        }
        // Called outside the lock, on this thread, after the baseline has already moved on.
        m_changed(description);
    }
}

} // namespace halvex::tessarine
