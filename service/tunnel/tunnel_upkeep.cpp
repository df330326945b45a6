// Keeping a running tunnel up: nebula brought back after a crash while
// auto-connect is on, the lighthouse tunnel read from the host map, the names
// behind static hosts looked up again, and the tunnel table for the app.

#include "base/host_port.h"
#include "base/private_files.h"
#include "tunnel/tunnel.h"
#include "tunnel/tunnel_table.h"

#include <algorithm>
#include <csignal>

namespace halvex::tessarine {

void Tunnel::scheduleRestartLocked()
{
    bool autoConnect = false;
    try {
        autoConnect = m_store.autoConnect();
    } catch (...) {
    }
    if (!autoConnect || m_shuttingDown) {
        return;
    }
    ++m_crashesInARow;
    auto delay = m_timings.firstRestartDelay;
    for (int i = 1; i < m_crashesInARow && delay < m_timings.maxRestartDelay; ++i) {
        delay *= 2;
    }
    delay = std::min(delay, m_timings.maxRestartDelay);
    m_restartAt = std::chrono::steady_clock::now() + delay;
    m_log.info("Auto-connect: restarting nebula soon", {{"delayMs", std::to_string(delay.count())}});
}

void Tunnel::resumeAfterStart()
{
    bool resume = false;
    try {
        resume = m_store.takeResume() || m_store.autoConnect();
    } catch (...) {
    }
    if (!resume || !m_store.lastDocument()) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    if (m_shuttingDown) {
        return;
    }
    m_restartAt = std::chrono::steady_clock::now();
    m_changed.notify_all();
}

void Tunnel::workerLoop()
{
    auto nextHostmapCheck = std::chrono::steady_clock::now() + m_timings.hostmapPeriod;
    auto nextStaticHostCheck = std::chrono::steady_clock::now() + m_timings.staticHostPeriod;
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        auto wakeAt = std::min(nextHostmapCheck, nextStaticHostCheck);
        if (m_restartAt && *m_restartAt < wakeAt) {
            wakeAt = *m_restartAt;
        }
        m_changed.wait_until(lock, wakeAt);
        if (m_quit) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_restartAt && *m_restartAt <= now) {
            m_restartAt.reset();
            const std::uint64_t userActions = m_userActions;
            lock.unlock();
            {
                const std::lock_guard operation(m_operationMutex);
                // A start or stop by the user since the restart was planned wins.
                const bool stillWanted = [this, userActions] {
                    const std::lock_guard relock(m_mutex);
                    return userActions == m_userActions;
                }();
                const std::optional<std::string> document =
                    stillWanted ? m_store.lastDocument() : std::optional<std::string>();
                if (document) {
                    const StartOutcome outcome = startLocked(*document, true);
                    if (outcome.httpStatus != 200) {
                        m_log.error("Auto-connect could not start the last configuration",
                                    {{"error", outcome.message}});
                        const std::lock_guard relock(m_mutex);
                        if (!m_restartAt && outcome.httpStatus >= 500) {
                            scheduleRestartLocked();
                        }
                    }
                }
            }
            lock.lock();
            continue;
        }
        if (now >= nextStaticHostCheck) {
            nextStaticHostCheck = now + m_timings.staticHostPeriod;
            if (m_phase == Phase::running && !m_hostAnswers.empty()) {
                lock.unlock();
                recheckStaticHosts();
                lock.lock();
            }
        }
        if (now >= nextHostmapCheck) {
            nextHostmapCheck = now + m_timings.hostmapPeriod;
            if (m_phase == Phase::running && !m_lighthouses.empty()) {
                lock.unlock();
                checkHostmap();
                lock.lock();
            }
        }
    }
}

std::optional<AdminConsole::Settings> Tunnel::consoleSettings() const
{
    if (!m_keys || (m_phase != Phase::running && m_phase != Phase::starting)) {
        return std::nullopt;
    }
    AdminConsole::Settings settings;
    settings.port = m_consolePort;
    settings.clientPrivateKey = m_keys->clientPrivateKey;
    settings.hostPublicKey = m_keys->hostPublicKey;
    return settings;
}

void Tunnel::checkHostmap()
{
    std::optional<AdminConsole::Settings> settings;
    std::uint64_t generation = 0;
    Json document;
    {
        const std::lock_guard lock(m_mutex);
        settings = consoleSettings();
        generation = m_generation;
        document = m_document;
    }
    if (!settings) {
        return;
    }
    Json table;
    try {
        table = tunnelTableFromHostmap(AdminConsole(*settings).run("list-hostmap -json"), document);
    } catch (const std::exception&) {
        return; // nebula may be between states; the next look decides
    }
    const std::lock_guard lock(m_mutex);
    if (generation != m_generation || m_phase != Phase::running) {
        return;
    }
    const bool lighthouseUp = std::any_of(table["tunnels"].begin(), table["tunnels"].end(), [this](const Json& entry) {
        return m_lighthouses.count(entry["vpnIp"].get<std::string>()) > 0;
    });
    const TunnelStatus now = lighthouseUp ? TunnelStatus::connected : TunnelStatus::connecting;
    if (now != m_status) {
        m_status = now;
        m_log.info(lighthouseUp ? "Tunnel to a lighthouse is up" : "No tunnel to a lighthouse; nebula keeps trying");
    }
}

void Tunnel::recheckStaticHosts()
{
    Json document;
    HostAnswers before;
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (m_phase != Phase::running || m_hostAnswers.empty()) {
            return;
        }
        document = m_document;
        before = m_hostAnswers;
        generation = m_generation;
    }
    // Looked up without holding up a start or stop: a slow resolver must not
    // keep the user waiting.
    HostAnswers now;
    for (const auto& [name, old] : before) {
        now[name] = underlayAnswers(resolveHost(name), document);
        if (now[name].empty()) {
            now[name] = old; // a failed lookup: the next one compares with what nebula has
        }
    }

    const std::lock_guard operation(m_operationMutex);
    Json nebulaDocument;
    {
        const std::lock_guard lock(m_mutex);
        if (generation != m_generation || m_phase != Phase::running) {
            return;
        }
        nebulaDocument = m_nebulaDocument;
    }
    const Json current = nebulaDocument.value("static_host_map", Json::object());
    const Json moved = movedStaticHostMap(current, document["tsrn_static_host_hostnames"], before, now);
    if (moved == current) {
        const std::lock_guard lock(m_mutex);
        m_hostAnswers = now;
        return;
    }
    nebulaDocument["static_host_map"] = moved;
    if (m_exitNodeRoutes) {
        std::vector<std::string> fresh;
        for (const auto& [name, answers] : now) {
            for (const std::string& address : answers) {
                const std::vector<std::string>& old = before[name];
                if (std::find(old.begin(), old.end(), address) == old.end()) {
                    fresh.push_back(address);
                }
            }
        }
        m_network.keepUnderlayDirect(fresh);
    }
    try {
        writePrivateFile(m_store.paths().nebulaConfigFile(), nebulaDocument.dump());
    } catch (const std::exception& e) {
        m_log.error("Static hosts moved but nebula's configuration cannot be written", {{"error", e.what()}});
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_nebulaDocument = nebulaDocument;
    m_hostAnswers = now;
    if (m_process && m_phase == Phase::running) {
        m_log.info("Static hosts moved; nebula reloads its configuration", {{"static_host_map", moved.dump()}});
        ::kill(m_process->pid(), SIGHUP);
    }
}

std::string Tunnel::tunnelTable() const
{
    std::optional<AdminConsole::Settings> settings;
    Json document;
    {
        const std::lock_guard lock(m_mutex);
        settings = consoleSettings();
        document = m_document;
    }
    if (!settings) {
        return Json{{"tunnels", Json::array()}}.dump();
    }
    return tunnelTableFromHostmap(AdminConsole(*settings).run("list-hostmap -json"), document).dump();
}

} // namespace halvex::tessarine
