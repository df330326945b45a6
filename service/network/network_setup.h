#pragma once

#include "base/service_log.h"
#include "network/network_journal.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace halvex::tessarine {

// Carries out the service's network plans on this machine (routes with `ip`,
// per-link DNS with `resolvectl`, or the resolver file) and takes them back
// exactly. Every change is written to the journal file before the next one
// is made, so whatever happens, undo() (or the next service's
// undoLeftovers()) knows what to take back. Safe to use from any thread.
class NetworkSetup final
{
public:
    struct Places
    {
        std::filesystem::path journalFile;
        std::filesystem::path resolvConf = "/etc/resolv.conf";
        // Where systemd-resolved keeps its files while it runs.
        std::filesystem::path resolvedRunDir = "/run/systemd/resolve";
    };

    NetworkSetup(ServiceLog& log, Places places);

    // Routes for the exit node, made before nebula starts. Gives the reason
    // when a step failed, after taking back the ones made.
    std::string prepareExitNode(const std::vector<std::string>& underlayHosts);

    // Host routes for underlay addresses that appeared since (a static host
    // that moved); failures are logged, the tunnel keeps its other paths.
    void keepUnderlayDirect(const std::vector<std::string>& addresses);

    // The network's DNS, once nebula's interface is up. Gives the reason
    // when it failed, after taking back what it made.
    std::string applyDns(const std::string& device, const std::vector<std::string>& servers);

    // Takes back everything in the journal, newest first. What fails stays
    // in the journal for the next try; true when nothing is left.
    bool undo();

    // At the service's start (before anything is served) and at uninstall:
    // takes back what an earlier run left. Gives what is still left: the
    // undo commands, and {"restore", FILE} for a resolver file not yet back.
    std::vector<Argv> undoLeftovers();

private:
    std::string runStepLocked(const NetworkStep& step);
    std::string addHostRoutesLocked(const std::vector<std::string>& addresses, bool blockIpv6);
    std::string writeResolvConfLocked(const std::vector<std::string>& servers);
    bool restoreResolvConfLocked(const ResolvConfBackup& backup);
    void saveLocked();
    bool undoLocked();

    ServiceLog& m_log;
    Places m_places;
    std::mutex m_mutex;
    NetworkJournal m_journal;
};

} // namespace halvex::tessarine
