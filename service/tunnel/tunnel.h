#pragma once

#include "base/document.h"
#include "base/service_log.h"
#include "base/state_store.h"
#include "network/network_setup.h"
#include "network/static_host_recheck.h"
#include "tunnel/admin_console.h"
#include "tunnel/console_keys.h"
#include "tunnel/lighthouse_probe.h"
#include "tunnel/nebula_process.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace halvex::tessarine {

enum class TunnelStatus
{
    disconnected, // nothing runs
    connecting,   // nebula runs, no tunnel to a lighthouse yet
    connected,    // nebula runs with a tunnel to a lighthouse
    failed        // nebula ended by itself; its last lines are in the log
};

std::string_view statusWord(TunnelStatus status);

struct StartOutcome
{
    int httpStatus = 200;
    std::string message;
};

// The tunnel: runs nebula with the document the app sends, follows its log
// to tell "connecting" from "connected", and, while auto-connect is on,
// brings the last document back after a crash (waiting longer after each
// crash in a row) and when the service starts. Start and stop are
// serialised; every method is safe to call from any thread.
class Tunnel final
{
public:
    struct Timings
    {
        // How long /start waits for nebula to bring its interface up.
        std::chrono::milliseconds startLimit{20000};
        // How often the host map is read to see whether a lighthouse tunnel still stands.
        std::chrono::milliseconds hostmapPeriod{5000};
        std::chrono::milliseconds firstRestartDelay{1000};
        std::chrono::milliseconds maxRestartDelay{60000};
        std::chrono::milliseconds stopGrace{5000};
        // How often the names behind static hosts are looked up again.
        std::chrono::milliseconds staticHostPeriod{300000};
        // A lighthouse that answered within this long means the network answers.
        std::chrono::milliseconds contactWindow{15000};
        // How often the lighthouses are asked, through the tunnel, whether they answer.
        std::chrono::milliseconds probePeriod{5000};
        // Network changes closer together than this make the tunnels again once.
        std::chrono::milliseconds recoveryGap{3000};
    };

    // `network` moves the journal and resolver files (tests); by default the
    // journal is in the state folder and the resolver is /etc/resolv.conf.
    Tunnel(StateStore& store,
           ServiceLog& log,
           Timings timings,
           std::optional<NetworkSetup::Places> network = std::nullopt);
    Tunnel(StateStore& store, ServiceLog& log);
    ~Tunnel();
    Tunnel(const Tunnel&) = delete;
    Tunnel& operator=(const Tunnel&) = delete;

    // Checks the document, starts nebula with it (replacing a running one)
    // and answers once nebula runs, or with nebula's own reason.
    StartOutcome start(const std::string& documentText);
    void stop();
    // For the service's end: a start that waits for nebula gives up at once,
    // no restart is planned any more, and the tunnel stops.
    void shutdown();
    TunnelStatus status() const;

    // The "/tunnels" table as JSON text; an empty table while nothing runs.
    // Throws std::runtime_error when nebula's console does not answer.
    std::string tunnelTable() const;

    // At the service's start: brings back the last document when auto-connect
    // is on, or when the service was restarted by an update with a tunnel up.
    void resumeAfterStart();

    // At the service's start, before anything is served: takes back the
    // network changes of a run that was killed before it could. False when
    // some could not be taken back yet (they are tried again later).
    bool undoLeftoverNetworkChanges();

    // Looks the names behind static hosts up again and, when one moved, has
    // nebula reload its configuration (its working tunnels stay up).
    void recheckStaticHosts();

    // Whether a lighthouse answered within the contact window, while the
    // tunnel is connected; none while it is not, or when the document names
    // no lighthouse.
    std::optional<bool> lighthouseContact() const;

    // The machine's network changed under a running tunnel, or the machine
    // goes to sleep or woke up: nebula is made to build its tunnels again at
    // once (a restart with the same document, which also brings DNS and the
    // exit node's routes back for the new network). Changes while asleep
    // wait for the wake. Safe from any thread; returns at once.
    void underlayChanged(const std::string& description);
    void suspending();
    void resumed();

    // The document of the running tunnel as the app sent it; none while
    // nothing runs.
    std::optional<Json> runningDocument() const;

    // The network devices the tunnel makes (its own routes and addresses
    // are no change of the underlay).
    std::set<std::string> ownDevices() const;

    // Whether a tunnel runs or is meant to (for an update to bring it back).
    bool isUp() const;

    // nebula's process id while it runs, else 0; for diagnostics.
    pid_t nebulaProcessId() const;

    // Tests: runs once nebula's interface is up, just before the network's
    // DNS servers are set, so a test can end the run at exactly that point.
    void setBeforeDnsHook(std::function<void()> hook) { m_beforeDns = std::move(hook); }

private:
    enum class Phase
    {
        idle,
        starting,
        running,
        exited
    };

    enum class StartKind
    {
        user,        // the app sent the document
        autoConnect, // the last document, after a crash or at the service's start
        recovery     // the running document again, for a changed network
    };

    StartOutcome startLocked(const std::string& documentText, StartKind kind);
    void scheduleRecoveryLocked(const std::string& why);
    void recover();
    void noteContactChange();
    void stopLocked(bool logIt);
    // Sets the run's DNS servers; gives why the start fails, or nothing. A
    // run that ended meanwhile is left with nothing applied.
    std::string
    applyDnsForRun(std::uint64_t generation, const std::string& device, const std::vector<std::string>& servers);
    void onLine(std::uint64_t generation, std::string line);
    void onExit(std::uint64_t generation, int waitStatus);
    void scheduleRestartLocked();
    void workerLoop();
    void checkHostmap();
    std::optional<AdminConsole::Settings> consoleSettings() const;
    void noteServerSettings(const Json& document);

    StateStore& m_store;
    ServiceLog& m_log;
    Timings m_timings;

    // Held for a whole start or stop (never by nebula's callbacks).
    std::mutex m_operationMutex;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unique_ptr<NebulaProcess> m_process;
    std::uint64_t m_generation = 0;
    Phase m_phase = Phase::idle;
    TunnelStatus m_status = TunnelStatus::disconnected;
    std::string m_lastError;
    std::set<std::string> m_lighthouses;
    Json m_document;
    // What nebula runs (the document with the console and the exit routes).
    Json m_nebulaDocument;
    bool m_exitNodeRoutes = false;
    HostAnswers m_hostAnswers;
    std::set<std::string> m_notedSettings;
    NetworkSetup m_network;
    std::optional<ConsoleKeys> m_keys;
    std::uint16_t m_consolePort = 0;
    int m_crashesInARow = 0;
    // Counts the user's starts and stops, so a planned restart yields to them.
    std::uint64_t m_userActions = 0;
    std::optional<std::chrono::steady_clock::time_point> m_restartAt;
    bool m_quit = false;
    // The run's document as sent, to start it again for a changed network.
    std::string m_documentText;
    std::string m_tunDevice = "nebula1";
    std::unique_ptr<LighthouseProbe> m_probe;
    // The last handshake with a lighthouse, or (while the lighthouses answer
    // no echo request) the last host map that had a tunnel to one.
    std::optional<std::chrono::steady_clock::time_point> m_lastContact;
    std::optional<bool> m_loggedContact;
    // A recovery of a connected tunnel is under way: it reads as connected.
    bool m_recoveringConnected = false;
    bool m_asleep = false;
    bool m_changedWhileAsleep = false;
    std::optional<std::chrono::steady_clock::time_point> m_recoveryAt;
    std::optional<std::chrono::steady_clock::time_point> m_lastRecovery;
    bool m_shuttingDown = false;
    std::function<void()> m_beforeDns;
    std::thread m_worker;
};

} // namespace halvex::tessarine
