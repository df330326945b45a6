// The running service: control interface, tunnel and signals.

#include "service_main.h"

#include "api/control_api.h"
#include "base/private_files.h"
#include "base/service_log.h"
#include "base/state_store.h"
#include "base/version.h"
#include "install/replacement.h"
#include "install/supervisor.h"
#include "network/underlay_watch.h"
#include "tunnel/sleep_watch.h"
#include "tunnel/tunnel.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace halvex::tessarine {

int runService(const ServicePaths& paths)
{
    // Signals are taken by this thread alone, with sigwait, so every thread
    // started below inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    ::umask(077);

    try {
        ensurePrivateDirectory(paths.stateDir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    ServiceLog log(paths.logFile());
    StateStore store(paths);
    Tunnel tunnel(store, log);
    std::atomic_bool restartRequested = false;

    ControlApi::Hooks hooks;
    hooks.replaceBinary = [&paths, &log, &tunnel, &restartRequested](const std::string& path) {
        StartOutcome outcome = acceptReplacement(path, paths, ::geteuid(), log);
        if (outcome.httpStatus == 200 && !restartRequested.exchange(true)) {
            // Restart once the reply is on its way.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::kill(::getpid(), SIGUSR1);
            }).detach();
        }
        return outcome;
    };
    // Before the port is even taken: a request served first could start a
    // run on top of the leftovers (and keep a changed resolver as "the
    // original"), and someone holding the port must not keep them in place.
    if (!tunnel.undoLeftoverNetworkChanges()) {
        log.warn("Some network changes of an earlier run are still in place; they are tried again at each start "
                 "and stop");
    }
    ControlApi api(store, log, tunnel, hooks);
    try {
        api.bind(paths.controlPort);
    } catch (const std::exception& e) {
        log.error("The service cannot start", {{"error", e.what()}});
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    log.info(
        "Tessarine service started",
        {{"version", std::to_string(serviceVersion)}, {"listen", "127.0.0.1:" + std::to_string(paths.controlPort)}});
    std::thread server([&api] { api.serve(); });
    tunnel.resumeAfterStart();

    // A new network or a wake from sleep has nebula make its tunnels again.
    UnderlayWatch::Settings underlaySettings;
    underlaySettings.ignoredDevices = [&tunnel] {
        return tunnel.ownDevices();
    };
    UnderlayWatch underlay([&tunnel](const std::string& change) { tunnel.underlayChanged(change); },
                           std::move(underlaySettings));
    if (const std::string problem = underlay.problem(); !problem.empty()) {
        log.warn("Network changes are not followed", {{"error", problem}});
    }
    const std::unique_ptr<SleepWatch> sleep = watchLogindSleep({[&tunnel] { tunnel.suspending(); },
                                                                [&tunnel] {
                                                                    tunnel.resumed();
                                                                }});

    int signal = 0;
    while (sigwait(&signals, &signal) == 0) {
        if (signal == SIGHUP) {
            continue;
        }
        break;
    }
    const bool restart = signal == SIGUSR1;
    if (restart && tunnel.isUp()) {
        try {
            store.setResume();
        } catch (const std::exception& e) {
            log.warn("The tunnel will not come back by itself after the update", {{"error", e.what()}});
        }
    }
    log.info(restart ? "Tessarine service restarting for an update" : "Tessarine service stopping");
    // Every connection goes at once, whatever it is doing; a start that waits
    // for nebula gives up.
    api.stop();
    server.join();
    tunnel.shutdown();
    return restart ? restartExitCode : 0;
}

} // namespace halvex::tessarine
