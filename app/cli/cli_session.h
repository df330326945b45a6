#pragma once

#include "cli/cli_request.h"
#include "controller/home_timings.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace halvex {

class VpnHomePageState;
class VpnService;

// A command's controller. Before it goes it hands out the transient
// messages it still has queued: a command often ends right after the
// operation that asked for them (a failure to report among them).
struct CliPageDeleter
{
    void operator()(VpnHomePageState* page) const;
};
using CliPage = std::unique_ptr<VpnHomePageState, CliPageDeleter>;

// Runs one command of the command line with the home page's own controller
// and services, headless: the same rules and messages as the desktop app.
class CliSession final : public QObject
{
    Q_OBJECT

public:
    struct Output
    {
        // Results, for standard output.
        std::function<void(const QString&)> result;
        // Messages, for standard error.
        std::function<void(const QString&)> message;
    };

    CliSession(VpnService& service, Output output, HomeTimings timings = {}, QObject* parent = nullptr);

    // The exit code.
    QCoro::Task<int> run(CliRequest request);

private:
    QCoro::Task<int> runImport(const CliRequest& request);
    QCoro::Task<int> runConnect(const CliRequest& request);
    QCoro::Task<int> runDisconnect();
    QCoro::Task<int> runStatus();
    QCoro::Task<int> runDevices();
    QCoro::Task<int> runLogs(const CliRequest& request);
    // The choices of the Config and Devices tabs (cli_choice_commands.cpp).
    QCoro::Task<int> runAllowOrBlock(const CliRequest& request);
    QCoro::Task<int> runExitNode(const CliRequest& request);
    QCoro::Task<int> runRelays(const CliRequest& request);
    QCoro::Task<int> runAutoConnect(const CliRequest& request);
    QCoro::Task<int> runReconnect(const CliRequest& request);
    QCoro::Task<int> runTunnels();
    QCoro::Task<int> runRePair();
    QCoro::Task<int> runDiagnostics(const CliRequest& request);
    // A started controller that knows whether the tunnel is up; none when
    // start-up failed (already told).
    QCoro::Task<CliPage> startedPage(bool readOnly = false);
    // Says that a change waits for the next connection when one is up.
    void tellReconnectApplies(const VpnHomePageState& page);
    // After an attempt that ended in "Error": the service's lines that say why.
    void tellTunnelErrors(const VpnHomePageState& page);
    // Waits for the first "Connected" or "Error" after `start`, as connect does.
    QCoro::Task<int> awaitOutcome(VpnHomePageState& page, QCoro::Task<void> start, std::chrono::seconds limit);

    // A controller for this command; startService false loads only what is
    // stored. A command that only reads (readOnly) needs the service to
    // answer, not to be checked for updates, nor the settings switches.
    CliPage makePage(bool startService, bool readOnly = false);
    // Waits until start-up ends; prints why when it failed.
    QCoro::Task<bool> waitForStartup(VpnHomePageState& page);
    // Waits until `done` holds or `limit` passes, looking whenever the page
    // changes; true when it holds.
    static QCoro::Task<bool>
    waitUntil(VpnHomePageState& page, std::function<bool()> done, std::chrono::milliseconds limit);

    VpnService& m_service;
    Output m_output;
    HomeTimings m_timings;
    QStringList m_snackBars;
};

} // namespace halvex
