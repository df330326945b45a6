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

// Runs with m_mutex held. A failure to read the auto-connect setting counts as off.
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
    // The delay doubles for each crash in a row and stops growing once it reaches the cap: with
    // 1000 and 60000 ms the crashes give 1000, 2000, 4000 … 32000, then 64000, clipped to 60000.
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
    // takeResume is asked first, so autoConnect is not read when it already says yes; a store
    // failure means no resume.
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
    // The worker thread does the start, so this returns without waiting for nebula.
    m_restartAt = std::chrono::steady_clock::now();
    m_changed.notify_all();
}

// The only loop on the worker thread. It holds m_mutex except while doing work. A due restart
// comes first, then a due recovery, each followed by `continue` so the deadlines are worked out
// again; the periodic checks run only when neither is due.
void Tunnel::workerLoop()
{
    auto nextHostmapCheck = std::chrono::steady_clock::now() + m_timings.hostmapPeriod;
    auto nextStaticHostCheck = std::chrono::steady_clock::now() + m_timings.staticHostPeriod;
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        // Sleeps until the earliest deadline; a notify wakes it early so new restart or recovery
        // times take effect.
        auto wakeAt = std::min(nextHostmapCheck, nextStaticHostCheck);
        if (m_restartAt && *m_restartAt < wakeAt) {
            wakeAt = *m_restartAt;
        }
        if (m_recoveryAt && *m_recoveryAt < wakeAt) {
            wakeAt = *m_recoveryAt;
        }
        m_changed.wait_until(lock, wakeAt);
        if (m_quit) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_restartAt && *m_restartAt <= now) {
            m_restartAt.reset();
            // m_mutex is let go before m_operationMutex is taken, the same order recover and
            // recheckStaticHosts use: the operation mutex first.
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
                    const StartOutcome outcome = startLocked(*document, StartKind::autoConnect);
                    if (outcome.httpStatus != 200) {
                        m_log.error("Auto-connect could not start the last configuration",
                                    {{"error", outcome.message}});
                        const std::lock_guard relock(m_mutex);
                        // Only failures of 500 or above are tried again, and only when nothing
                        // planned a restart meanwhile; a rejected document (4xx) is not retried.
                        if (!m_restartAt && outcome.httpStatus >= 500) {
                            scheduleRestartLocked();
                        }
                    }
                }
            }
            lock.lock();
            continue;
        }
        if (m_recoveryAt && *m_recoveryAt <= now) {
            m_recoveryAt.reset();
            lock.unlock();
            recover();
            lock.lock();
            continue;
        }
        // The next deadline moves on even when the check is skipped.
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
                // Runs after checkHostmap so the log reflects the contact it may just have
                // refreshed.
                noteContactChange();
                lock.lock();
            }
        }
    }
}

// The caller holds m_mutex. Null unless console keys exist and nebula is starting or running.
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

// Takes a snapshot under the lock, asks the console without it, then drops the answer if the
// generation changed or the run stopped meanwhile.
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
    // Connected when any tunnel's vpnIp is one of the named lighthouses.
    const bool lighthouseUp = std::any_of(table["tunnels"].begin(), table["tunnels"].end(), [this](const Json& entry) {
        return m_lighthouses.count(entry["vpnIp"].get<std::string>()) > 0;
    });
    if (!lighthouseUp) {
        return;
    }
    // Once connected, the run stays connected; whether the network still
    // answers is the contact's business.
    if (m_status == TunnelStatus::connecting) {
        m_status = TunnelStatus::connected;
        m_log.info("Tunnel to a lighthouse is up");
    }
    // Lighthouses that answer no echo request (their firewall) still show
    // the tunnel nebula keeps to them.
    if (!m_probe || !m_probe->lastAnswer()) {
        m_lastContact = std::chrono::steady_clock::now();
    }
}

// Takes whichever is later, the host-map contact or the probe's last answer.
std::optional<bool> Tunnel::lighthouseContact() const
{
    const std::lock_guard lock(m_mutex);
    if (m_status != TunnelStatus::connected || m_lighthouses.empty() ||
        (m_phase != Phase::running && m_phase != Phase::starting)) {
        return std::nullopt;
    }
    std::optional<std::chrono::steady_clock::time_point> last = m_lastContact;
    if (m_probe) {
        const auto answered = m_probe->lastAnswer();
        if (answered && (!last || *answered > *last)) {
            last = answered;
        }
    }
    // With a 15000 ms window, an answer 10 s ago gives true and one 16 s ago gives false; no
    // contact yet gives false.
    return last && std::chrono::steady_clock::now() - *last <= m_timings.contactWindow;
}

void Tunnel::noteContactChange()
{
    // Read before taking m_mutex because lighthouseContact locks it itself.
    const std::optional<bool> contact = lighthouseContact();
    const std::lock_guard lock(m_mutex);
    if (contact == m_loggedContact) {
        return;
    }
    // A warning on every change to false, including from none; "answers again" only after false,
    // so none to true is silent. None is recorded too, so a later loss warns anew.
    if (contact == false) {
        m_log.warn("No contact with the network: no lighthouse has answered lately",
                   {{"withinMs", std::to_string(m_timings.contactWindow.count())}});
    } else if (contact == true && m_loggedContact == false) {
        m_log.info("A lighthouse answers again");
    }
    m_loggedContact = contact;
}

void Tunnel::underlayChanged(const std::string& description)
{
    const std::lock_guard lock(m_mutex);
    // A change while asleep is only noted: resumed schedules a recovery anyway.
    if (m_asleep) {
        m_changedWhileAsleep = true;
        return;
    }
    if (m_phase != Phase::running && m_phase != Phase::starting) {
        return;
    }
    m_log.info("The network under the tunnel changed", {{"change", description}});
    scheduleRecoveryLocked("the network changed");
}

void Tunnel::suspending()
{
    const std::lock_guard lock(m_mutex);
    m_asleep = true;
    // Only changes during this sleep are reported on waking.
    m_changedWhileAsleep = false;
    m_log.info("The machine goes to sleep");
}

void Tunnel::resumed()
{
    const std::lock_guard lock(m_mutex);
    m_asleep = false;
    m_log.info("The machine woke up", {{"networkChanged", m_changedWhileAsleep ? "true" : "false"}});
    m_changedWhileAsleep = false;
    // Peers may have dropped their tunnels while this machine slept, and the
    // network may be another one: they are made again whatever it looks like.
    if (m_phase == Phase::running || m_phase == Phase::starting) {
        scheduleRecoveryLocked("the machine woke up");
    }
}

// Runs with m_mutex held. Recoveries are kept at least recoveryGap apart, and the earlier of two
// planned times wins, so a burst merges into one: with a 3000 ms gap and the last recovery at 10
// s, changes at 11 s and 12 s both give 13 s.
void Tunnel::scheduleRecoveryLocked(const std::string& why)
{
    auto at = std::chrono::steady_clock::now();
    if (m_lastRecovery && *m_lastRecovery + m_timings.recoveryGap > at) {
        at = *m_lastRecovery + m_timings.recoveryGap;
    }
    if (!m_recoveryAt || at < *m_recoveryAt) {
        m_recoveryAt = at;
    }
    m_log.info("nebula makes its tunnels again", {{"because", why}});
    m_changed.notify_all();
}

// Holds the operation mutex for the whole restart, so no user start or stop runs in between.
void Tunnel::recover()
{
    const std::lock_guard operation(m_operationMutex);
    std::string documentText;
    {
        const std::lock_guard lock(m_mutex);
        // A stop, or a crash being dealt with, since it was asked for.
        if ((m_phase != Phase::running && m_phase != Phase::starting) || m_documentText.empty()) {
            return;
        }
        documentText = m_documentText;
        // Stamped when the restart begins; the gap in scheduleRecoveryLocked counts from here.
        m_lastRecovery = std::chrono::steady_clock::now();
        m_recoveringConnected = m_status == TunnelStatus::connected;
    }
    // nebula 1.6 keeps its tunnels through a reload, and peers keep sending
    // to the address this machine had until their tunnel times out; started
    // again, it tells the peers and the lighthouses at once.
    const StartOutcome outcome = startLocked(documentText, StartKind::recovery);
    {
        const std::lock_guard lock(m_mutex);
        // Cleared whatever the outcome, so status reads true values again.
        m_recoveringConnected = false;
    }
    if (outcome.httpStatus != 200) {
        m_log.error("nebula could not make its tunnels again", {{"error", outcome.message}});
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
    // A failed lookup keeps the old answers, so one failure never drops an address.
    for (const auto& [name, old] : before) {
        now[name] = underlayAnswers(resolveHost(name), document);
        if (now[name].empty()) {
            now[name] = old; // a failed lookup: the next one compares with what nebula has
        }
    }

    // Taken only now, so the lookups above never hold up a start or stop; the generation check
    // below drops the result when the run changed meanwhile.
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
    // Unchanged: only the new answers are kept and nebula is left alone.
    if (moved == current) {
        const std::lock_guard lock(m_mutex);
        m_hostAnswers = now;
        return;
    }
    nebulaDocument["static_host_map"] = moved;
    // With exit-node routes on, only addresses new since the last lookup go to keepUnderlayDirect:
    // [A] before and [A, B] now give [B].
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
    // On a write failure, m_nebulaDocument and m_hostAnswers stay as they were, so the next check
    // compares against the old answers and tries again.
    try {
        writePrivateFile(m_store.paths().nebulaConfigFile(), nebulaDocument.dump());
    } catch (const std::exception& e) {
        m_log.error("Static hosts moved but nebula's configuration cannot be written", {{"error", e.what()}});
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_nebulaDocument = nebulaDocument;
    m_hostAnswers = now;
    // The signal goes only while the same process still runs.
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
    // Unlike checkHostmap, errors from the console or from reading the host map are not caught
    // here and reach the caller.
    return tunnelTableFromHostmap(AdminConsole(*settings).run("list-hostmap -json"), document).dump();
}

} // namespace halvex::tessarine
