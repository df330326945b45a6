#pragma once

#include "base/stoppable_thread.h"
#include "network/underlay.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace halvex::tessarine {

// Tells when the machine's underlay network changes: an address comes or
// goes, a link holding one goes up or down, a default route changes. It
// listens to the kernel's route notifications (netlink) on a thread of its
// own, waits for a burst of them to settle, and compares what the machine
// has with what it had, so notifications that change nothing of the above
// (the tunnel's own interface, host routes) are not reported.
class UnderlayWatch final
{
public:
    using Changed = std::function<void(const std::string& description)>;

    struct Settings
    {
        // How long the notifications must be quiet before the machine is looked at.
        std::chrono::milliseconds settle{500};
        // Reads the machine; tests give their own.
        std::function<UnderlaySnapshot(const std::set<std::string>& ignoredDevices)> read;
        // Devices whose addresses and routes are not the underlay (the
        // tunnel's own). When they change, the machine as it is then
        // becomes the new baseline.
        std::function<std::set<std::string>()> ignoredDevices;
    };

    // `changed` is called on the watch's thread.
    explicit UnderlayWatch(Changed changed);
    UnderlayWatch(Changed changed, Settings settings);
    ~UnderlayWatch();
    UnderlayWatch(const UnderlayWatch&) = delete;
    UnderlayWatch& operator=(const UnderlayWatch&) = delete;

    // Why nothing is watched (no netlink socket), or empty.
    std::string problem() const;

private:
    void run();
    UnderlaySnapshot readNow(const std::set<std::string>& ignored) const;
    std::set<std::string> ignoredNow() const;

    Changed m_changed;
    Settings m_settings;
    mutable std::mutex m_mutex;
    std::set<std::string> m_ignored;
    UnderlaySnapshot m_baseline;
    std::string m_problem;
    int m_socket = -1;
    // Declared last: built after, and destroyed before, what its thread reads.
    StoppableThread m_worker;
};

} // namespace halvex::tessarine
