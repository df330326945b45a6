// The tunnel's runs: starting nebula with a document, stopping it, following its log.

#include "tunnel/tunnel.h"

#include "base/host_port.h"
#include "base/log_line.h"
#include "base/private_files.h"
#include "network/dns_plan.h"
#include "network/exit_routes.h"
#include "tunnel/loopback_port.h"
#include "tunnel/tunnel_table.h"

#include <algorithm>
#include <csignal>

namespace halvex::tessarine {

namespace {

// Matched as substrings of nebula's log lines: the first moves a starting run to running, the
// second marks contact with a peer.
constexpr std::string_view interfaceUpText = "msg=\"Nebula interface is active\"";
constexpr std::string_view handshakeText = "msg=\"Handshake message received\"";

// The console's own logins, every few seconds: noise in the user's log.
bool isConsoleChatter(const std::string& line)
{
    // Both substrings must appear, so sshd lines at other levels, such as errors, still reach the
    // log.
    return line.find("subsystem=sshd") != std::string::npos && line.find("level=info") != std::string::npos;
}

// "Failed to load ca from config: unable to read ..." from an error line.
std::string reasonFromLine(const std::string& line)
{
    // Example: msg="Failed to load ca from config" error="unable to read x" gives "Failed to load
    // ca from config: unable to read x". A line without msg uses the whole line.
    std::string reason = logFieldValue(line, "msg");
    if (reason.empty()) {
        reason = line;
    }
    if (const std::string error = logFieldValue(line, "error"); !error.empty()) {
        reason += ": " + error;
    }
    return reason;
}

} // namespace

std::string_view statusWord(TunnelStatus status)
{
    switch (status) {
    case TunnelStatus::disconnected:
        return "disconnected";
    case TunnelStatus::connecting:
        return "connecting";
    case TunnelStatus::connected:
        return "connected";
    case TunnelStatus::failed:
        return "failed";
    }
    // Reached only for a value outside the listed enumerators.
    return "disconnected";
}

Tunnel::Tunnel(StateStore& store, ServiceLog& log)
    : Tunnel(store, log, Timings{})
{
}

Tunnel::Tunnel(StateStore& store, ServiceLog& log, Timings timings, std::optional<NetworkSetup::Places> network)
    : m_store(store)
    , m_log(log)
    , m_timings(timings)
    , m_network(log, network.value_or(NetworkSetup::Places{store.paths().networkJournalFile()}))
{
    // The worker thread starts here and reads shared state under m_mutex. The destructor wakes it
    // through m_quit and m_changed and then joins it.
    m_worker = std::thread([this] { workerLoop(); });
}

// The worker is joined before the final stop, so it has ended by then. stopLocked(false) ends any
// run without the stop messages in the log.
Tunnel::~Tunnel()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_worker.join();
    const std::lock_guard operation(m_operationMutex);
    stopLocked(false);
}

// The pending restart and the crash count are cleared under m_mutex while m_operationMutex is
// held. User starts, stops and the other operations that take this lock therefore run one at a
// time.
StartOutcome Tunnel::start(const std::string& documentText)
{
    const std::lock_guard operation(m_operationMutex);
    {
        const std::lock_guard lock(m_mutex);
        m_restartAt.reset();
        m_crashesInARow = 0;
        ++m_userActions;
    }
    return startLocked(documentText, StartKind::user);
}

// The caller holds m_operationMutex. The run is set up in this order: check the document, get the
// console keys, stop the old run, write nebula's file, resolve static hosts, prepare exit routes,
// publish the new process, start it, wait for its interface, then add the probe and DNS. Results
// use HTTP codes: 400 for a refused document, 500 for a local failure, 503 while shutting down,
// 200 for a started run.
StartOutcome Tunnel::startLocked(const std::string& documentText, StartKind kind)
{
    const bool automatic = kind != StartKind::user;
    {
        const std::lock_guard lock(m_mutex);
        // Once shutdown() has set this, no new run begins.
        if (m_shuttingDown) {
            return {503, "The Tessarine service is stopping"};
        }
    }
    auto validated = validateDocument(documentText);
    if (const auto* problem = std::get_if<DocumentError>(&validated)) {
        m_log.error("Configuration refused", {{"error", problem->message}});
        return {400, problem->message};
    }
    Json document = std::move(std::get<Json>(validated));
    std::optional<std::string> exitNode;
    std::vector<std::string> dnsServers;
    try {
        exitNode = exitNodeOf(document);
        dnsServers = dnsServersOf(document);
    } catch (const std::invalid_argument& e) {
        m_log.error("Configuration refused", {{"error", e.what()}});
        return {400, e.what()};
    }
    noteServerSettings(document);
    // Without nebula's interface there is nothing to route or resolve through.
    const bool hasDevice = !tunnelDeviceDisabled(document);
    // Example: a document whose device is disabled but which names an exit node runs nebula with
    // no routes and no DNS changed.
    if (!hasDevice && (exitNode || !dnsServers.empty())) {
        m_log.warn("The configuration runs nebula without its interface: exit node and DNS are left alone");
        exitNode.reset();
        dnsServers.clear();
    }

    try {
        // Loaded once and kept for later runs. If loading fails, m_keys stays empty and the next
        // start tries again.
        if (!m_keys) {
            m_keys = ConsoleKeys::loadOrCreate(m_store.paths());
        }
    } catch (const std::exception& e) {
        m_log.error("Cannot prepare nebula's admin console", {{"error", e.what()}});
        return {500, std::string("Cannot prepare nebula's admin console: ") + e.what()};
    }

    // The old run and its network changes are gone before the new port and file are made. Any
    // failure below therefore leaves the tunnel stopped, not running the old configuration.
    stopLocked(true);

    ConsoleSettings console;
    console.hostKeyFile = m_store.paths().sshHostKeyFile();
    console.authorizedKey = m_keys->clientPublicKey;
    Json nebulaDocument;
    try {
        console.port = freeLoopbackPort();
        nebulaDocument = documentForNebula(exitNode ? withExitRoutes(document, *exitNode) : document, console);
        writePrivateFile(m_store.paths().nebulaConfigFile(), nebulaDocument.dump());
    } catch (const std::exception& e) {
        m_log.error("Cannot prepare nebula's configuration", {{"error", e.what()}});
        return {500, std::string("Cannot prepare nebula's configuration: ") + e.what()};
    }

    // Looked up before the network's own DNS answers, so they are underlay addresses.
    HostAnswers hostAnswers;
    // Resolved while the machine's own resolvers are still in use, before this run's DNS servers
    // are applied.
    for (const std::string& name : staticHostNames(document)) {
        hostAnswers[name] = underlayAnswers(resolveHost(name), document);
    }
    if (exitNode) {
        m_log.info("Exit node: routing this machine's traffic through it", {{"via", *exitNode}});
        // Returning here happens before any process is made, so phase and status stay as
        // stopLocked left them.
        if (const std::string problem = m_network.prepareExitNode(underlayHosts(document)); !problem.empty()) {
            return {500, "Cannot route through the exit node: " + problem};
        }
    }

    // Each run gets a fresh generation, and its callbacks carry it. Example: run 4 is stopped
    // (m_generation becomes 5) and the next start takes 6, so late lines and the exit of run 4 no
    // longer change state.
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(m_mutex);
        generation = ++m_generation;
        m_nebulaDocument = nebulaDocument;
        m_exitNodeRoutes = exitNode.has_value();
        m_hostAnswers = std::move(hostAnswers);
        m_phase = Phase::starting;
        // Made again for a changed network, the tunnel stays connected for
        // the app: whether the network answers is told apart.
        if (kind == StartKind::recovery && m_recoveringConnected) {
            // A recovery run that started out connected keeps reporting connected, and keeps its
            // last contact time.
            m_status = TunnelStatus::connected;
        } else {
            m_status = TunnelStatus::connecting;
            m_lastContact.reset();
        }
        m_lastError.clear();
        m_documentText = documentText;
        m_tunDevice = tunnelDevice(document);
        const std::vector<std::string> lighthouses = lighthouseAddresses(document);
        m_lighthouses = std::set<std::string>(lighthouses.begin(), lighthouses.end());
        m_document = document;
        m_consolePort = console.port;
        // The callbacks run on the process's reader thread, and only after start() below.
        m_process = std::make_unique<NebulaProcess>(
            m_store.paths().nebula,
            m_store.paths().nebulaConfigFile(),
            NebulaProcess::Callbacks{[this, generation](std::string line) { onLine(generation, std::move(line)); },
                                     [this, generation](int status) {
                                         onExit(generation, status);
                                     }});
    }
    switch (kind) {
    case StartKind::user:
        m_log.info("Starting nebula", {{"program", m_store.paths().nebula}});
        break;
    case StartKind::autoConnect:
        m_log.info("Auto-connect: starting nebula with the last configuration", {{"program", m_store.paths().nebula}});
        break;
    case StartKind::recovery:
        m_log.info("Starting nebula again with the same configuration", {{"program", m_store.paths().nebula}});
        break;
    }
    try {
        // A failed start marks the run failed and undoes the network changes, such as exit routes
        // prepared above.
        m_process->start();
    } catch (const std::exception& e) {
        const std::lock_guard lock(m_mutex);
        m_phase = Phase::exited;
        m_status = TunnelStatus::failed;
        m_log.error("Cannot start nebula", {{"error", e.what()}});
        m_network.undo();
        return {500, e.what()};
    }

    std::unique_lock lock(m_mutex);
    // Waits up to startLimit for the interface line (running), an exit (exited) or shutdown. On
    // timeout the phase is still starting, and the start goes on to report success without probe
    // or DNS.
    m_changed.wait_for(lock, m_timings.startLimit, [this] { return m_phase != Phase::starting || m_shuttingDown; });
    // Shutdown came during the wait: this run is stopped and refused. If nebula had already
    // exited, the exited branch below answers instead.
    if (m_shuttingDown && m_phase != Phase::exited) {
        lock.unlock();
        stopLocked(true);
        return {503, "The Tessarine service is stopping"};
    }
    // onExit has already undone the network and scheduled a restart. The reply quotes the last
    // error line nebula logged.
    if (m_phase == Phase::exited) {
        const std::string reason = m_lastError.empty() ? "nebula ended without saying why" : m_lastError;
        lock.unlock();
        return {500, "nebula could not start: " + reason};
    }
    const bool interfaceUp = m_phase == Phase::running;
    // The probe runs only with an interface up, a device, and known lighthouses.
    if (interfaceUp && hasDevice && !m_lighthouses.empty()) {
        LighthouseProbe::Settings probe;
        probe.addresses.assign(m_lighthouses.begin(), m_lighthouses.end());
        probe.device = m_tunDevice;
        probe.period = m_timings.probePeriod;
        m_probe = std::make_unique<LighthouseProbe>(std::move(probe));
    }
    lock.unlock();
    // DNS servers are applied only once the interface is up. A run that timed out while starting
    // keeps the machine's own DNS.
    if (!dnsServers.empty() && !interfaceUp) {
        m_log.warn("DNS: nebula's interface is not up yet; the network's servers are not used");
    } else if (!dnsServers.empty()) {
        // The hook, if set, runs just before DNS is applied, without m_mutex held.
        if (m_beforeDns) {
            m_beforeDns();
        }
        // A failed apply returns 500. In that case applyDnsForRun has already stopped the run or
        // taken its changes back.
        if (const std::string problem = applyDnsForRun(generation, tunnelDevice(document), dnsServers);
            !problem.empty()) {
            return {500, problem};
        }
    }
    // Only a start by the user replaces the stored document. Auto-connect and recovery runs leave
    // it as it is, and a failure to store it does not fail the start.
    if (!automatic) {
        try {
            m_store.setLastDocument(documentText);
        } catch (const std::exception& e) {
            m_log.warn("Cannot keep the configuration for auto-connect", {{"error", e.what()}});
        }
    }
    return {200, "VPN started"};
}

// The tunnel ends up disconnected and idle even when no process was running, for example after a
// failed run.
void Tunnel::stop()
{
    const std::lock_guard operation(m_operationMutex);
    {
        const std::lock_guard lock(m_mutex);
        m_restartAt.reset();
        m_crashesInARow = 0;
        ++m_userActions;
    }
    stopLocked(true);
    const std::lock_guard lock(m_mutex);
    m_status = TunnelStatus::disconnected;
    m_phase = Phase::idle;
}

std::string
Tunnel::applyDnsForRun(std::uint64_t generation, const std::string& device, const std::vector<std::string>& servers)
{
    // Both lambdas read fields guarded by m_mutex and are called only while it is held.
    const auto endedReply = [this] {
        return "nebula could not start: " +
               (m_lastError.empty() ? std::string("nebula ended without saying why") : m_lastError);
    };
    // The run has ended if it was replaced or stopped (generation changed) or if nebula exited.
    const auto runEnded = [this, generation] {
        return generation != m_generation || m_phase != Phase::running;
    };
    {
        const std::lock_guard lock(m_mutex);
        if (runEnded()) {
            return endedReply();
        }
    }
    // Applied without m_mutex held. On failure the whole run is stopped, which also undoes its
    // other network changes.
    if (const std::string problem = m_network.applyDns(device, servers); !problem.empty()) {
        stopLocked(true);
        return "Cannot use the network's DNS servers: " + problem;
    }
    // nebula may have ended while the servers were being set, and its end may
    // have taken the network back before they were: take them back again, as
    // the end of a run does, under the same lock.
    const std::lock_guard lock(m_mutex);
    // Checked again because onExit may have run, and undone the network, while the servers were
    // being applied.
    if (!runEnded()) {
        return {};
    }
    m_network.undo();
    return endedReply();
}

// Waking m_changed lets a start waiting in startLocked see m_shuttingDown and return 503. stop()
// then takes m_operationMutex once that start has let go of it.
void Tunnel::shutdown()
{
    {
        const std::lock_guard lock(m_mutex);
        m_shuttingDown = true;
        m_restartAt.reset();
    }
    m_changed.notify_all();
    stop();
}

void Tunnel::stopLocked(bool logIt)
{
    // Process and probe are taken out and the generation is bumped under m_mutex, so this
    // process's callbacks are ignored from now on. They are stopped after the lock is released,
    // because the reader thread needs m_mutex in onLine and onExit until it ends.
    std::unique_ptr<NebulaProcess> process;
    std::unique_ptr<LighthouseProbe> probe;
    bool wasRunning = false;
    {
        const std::lock_guard lock(m_mutex);
        process = std::move(m_process);
        probe = std::move(m_probe);
        wasRunning = m_phase == Phase::starting || m_phase == Phase::running;
        ++m_generation;
    }
    // The probe is destroyed first, while the tunnel device is still there.
    probe.reset();
    // With no process, earlier network changes are still undone, for example those of a run that
    // failed to start.
    if (!process) {
        m_network.undo();
        return;
    }
    if (wasRunning && logIt) {
        m_log.info("Stopping nebula");
    }
    // Waits for nebula to end and for its output to be read. Its onExit is ignored because the
    // generation has moved on, so no restart is scheduled.
    process->stop(m_timings.stopGrace);
    if (wasRunning && logIt) {
        m_log.info("nebula stopped");
    }
    m_network.undo();
    const std::lock_guard lock(m_mutex);
    m_phase = Phase::idle;
    m_status = TunnelStatus::disconnected;
}

void Tunnel::onLine(std::uint64_t generation, std::string line)
{
    if (isConsoleChatter(line)) {
        return;
    }
    const bool interfaceUp = line.find(interfaceUpText) != std::string::npos;
    const bool handshake = line.find(handshakeText) != std::string::npos;
    const bool error = line.find("level=error") != std::string::npos || line.find("level=fatal") != std::string::npos;
    // Logged before the generation check, so late lines from a replaced process still reach the
    // log but change no state.
    m_log.appendRaw(line);
    const std::lock_guard lock(m_mutex);
    // Lines from an older run stop here.
    if (generation != m_generation) {
        return;
    }
    if (error) {
        m_lastError = reasonFromLine(line);
    }
    // Only a starting run moves to running, and the notify wakes the start waiting in startLocked.
    if (interfaceUp && m_phase == Phase::starting) {
        m_phase = Phase::running;
        m_changed.notify_all();
    }
    if (handshake && m_phase != Phase::exited) {
        const std::string peer = logFieldValue(line, "vpnIp");
        if (m_lighthouses.empty() || m_lighthouses.count(peer) > 0) {
            m_status = TunnelStatus::connected;
            m_crashesInARow = 0;
            m_lastContact = std::chrono::steady_clock::now();
        }
    }
}

void Tunnel::onExit(std::uint64_t generation, int waitStatus)
{
    const std::lock_guard lock(m_mutex);
    if (generation != m_generation) {
        return;
    }
    // Reached only for the current run, that is, nebula ended without stopLocked asking it to.
    m_phase = Phase::exited;
    m_status = TunnelStatus::failed;
    m_log.error("nebula ended by itself", {{"status", NebulaProcess::describeExit(waitStatus)}});
    // Under the lock, so a start that follows cannot have its changes taken back.
    m_network.undo();
    scheduleRestartLocked();
    m_changed.notify_all();
}

// True when undoing left no problem to report.
bool Tunnel::undoLeftoverNetworkChanges()
{
    const std::lock_guard operation(m_operationMutex);
    return m_network.undoLeftovers().empty();
}

void Tunnel::noteServerSettings(const Json& document)
{
    // The server's settings the app forwards; this service keeps them with the
    // document and says once per run that it does nothing with them yet.
    for (const char* key : {"tsrn_config_endpoint", "tsrn_local_dns_address", "tsrn_https_insecure"}) {
        const auto value = document.find(key);
        // Skipped when the key is absent, is null, or is already in m_notedSettings, so each key
        // is logged only when first seen set.
        if (value == document.end() || value->is_null() || m_notedSettings.count(key) > 0) {
            continue;
        }
        m_notedSettings.insert(key);
        m_log.info("Server setting kept with the configuration; this service does not act on it yet", {{"key", key}});
    }
}

TunnelStatus Tunnel::status() const
{
    // While a recovery of a connected tunnel is under way, m_recoveringConnected makes this report
    // connected, whatever m_status says.
    const std::lock_guard lock(m_mutex);
    // Between the stop and the start of a recovery the tunnel is neither.
    return m_recoveringConnected ? TunnelStatus::connected : m_status;
}

bool Tunnel::isUp() const
{
    const std::lock_guard lock(m_mutex);
    return m_phase == Phase::starting || m_phase == Phase::running;
}

std::optional<Json> Tunnel::runningDocument() const
{
    const std::lock_guard lock(m_mutex);
    // A copy is given only while a run is starting or running.
    if (m_phase != Phase::starting && m_phase != Phase::running) {
        return std::nullopt;
    }
    return m_document;
}

std::set<std::string> Tunnel::ownDevices() const
{
    const std::lock_guard lock(m_mutex);
    // The set always holds exactly one entry, m_tunDevice, even when it is empty.
    return {m_tunDevice};
}

pid_t Tunnel::nebulaProcessId() const
{
    const std::lock_guard lock(m_mutex);
    // 0 when no run is starting or running.
    return m_process && (m_phase == Phase::starting || m_phase == Phase::running) ? m_process->pid() : 0;
}

} // namespace halvex::tessarine
