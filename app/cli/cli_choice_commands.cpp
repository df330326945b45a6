// The command line's counterparts of the Config and Devices tabs' choices,
// on the home controller's own operations.
#include "cli/cli_session.h"
#include "cli/tunnel_lines.h"
#include "controller/vpn_home_page_state.h"
#include "core/console.h"
#include "core/errors.h"

#include "services/config_service.h"
#include "services/tunnel_table.h"
#include "services/vpn_service.h"

namespace halvex {

namespace {

// Turns a CliExit into the process's exit status, since the enum's values are the documented exit
// codes; for example, CliExit::noConfiguration gives 5.
int code(CliExit exit)
{
    return static_cast<int>(exit);
}

// Gives the word for the switch commands' result lines; for example, switchOn true gives "Relays
// on".
QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// The exit nodes the stored configuration offers.
QStringList exitNodesOf(const QString& documentText)
{
    QStringList nodes;
    const Json document = Json::parse(documentText.toStdString(), nullptr, false);
    if (!document.is_object()) {
        return nodes;
    }
    const auto list = document.find("exit_nodes");
    if (list == document.end() || !list->is_array()) {
        return nodes;
    }
    for (const Json& node : *list) {
        if (node.is_string()) {
            nodes.append(QString::fromStdString(node.get<std::string>()));
        }
    }
    return nodes;
}

} // namespace

// Starts the service through a fresh page. Once start-up succeeds, it fetches the status and the
// logs, so the caller's checks see the current state rather than the page's defaults. A failed
// start-up gives an empty CliPage, and waitForStartup has already printed why; every caller checks
// for it before use. readOnly is passed straight to makePage.
QCoro::Task<CliPage> CliSession::startedPage(bool readOnly)
{
    CliPage page = makePage(true, readOnly);
    if (!co_await waitForStartup(*page)) {
        co_return CliPage();
    }
    co_await page->_pollStatusOnly();
    co_await page->_getLogs();
    co_return page;
}

// Prints the hint only while the tunnel is up or coming up; when disconnected, the saved choice
// simply takes effect at the next connect.
void CliSession::tellReconnectApplies(const VpnHomePageState& page)
{
    if (page.connected() || page.connecting()) {
        m_output.message(QStringLiteral("The connection is up: run halvex_cloud reconnect to apply this change"));
    }
}

QCoro::Task<int> CliSession::runAllowOrBlock(const CliRequest& request)
{
    const bool allow = request.command == CliRequest::Command::allow;
    // The server's own device name is refused in any letter case, "HALVEX" included. The check
    // runs before start-up, so this usage error (exit 2) costs no service start.
    if (request.name.compare(QLatin1String("halvex"), Qt::CaseInsensitive) == 0) {
        m_output.message(QStringLiteral("The Halvex server's own device cannot be allowed or blocked"));
        co_return code(CliExit::usage);
    }
    const CliPage page = co_await startedPage();
    if (!page) {
        co_return code(CliExit::startupFailed);
    }
    // The whole stored list is read, one entry is changed and the list is written back, outside
    // the page. The page is then told a reconnect is needed.
    AllowedDevices devices = ConfigService::loadAllowedDevices();
    devices.set(request.name, allow);
    ConfigService::saveAllowedDevices(devices);
    page->_markReconnectNeeded();
    const QString word = allow ? QStringLiteral("allowed") : QStringLiteral("blocked");
    // The name fills both places in the console line because only the name is known here.
    consoleLine(u"[Device] " + request.name + u" (" + request.name + u") is now " + word);
    m_output.result(request.name + u" is now " + word);
    tellReconnectApplies(*page);
    co_return code(CliExit::success);
}

QCoro::Task<int> CliSession::runExitNode(const CliRequest& request)
{
    const CliPage page = co_await startedPage();
    if (!page) {
        co_return code(CliExit::startupFailed);
    }
    // Checked before the exit node is validated, because configurationText() is dereferenced below
    // on the strength of this check.
    if (!page->hasConfiguration()) {
        m_output.message(QStringLiteral("No configuration is stored; import one first (halvex_cloud import FILE)"));
        co_return code(CliExit::noConfiguration);
    }
    // An empty exitNode means "none" was given: that clears the choice and needs no check against
    // the configuration.
    if (request.exitNode) {
        const QStringList offered = exitNodesOf(*page->configurationText());
        if (!offered.contains(*request.exitNode)) {
            m_output.message(u"Not an exit node of this network: " + *request.exitNode + u" (choices: " +
                             (offered.isEmpty() ? QStringLiteral("none") : offered.join(QStringLiteral(", "))) + u')');
            co_return code(CliExit::usage);
        }
    }
    co_await page->_saveExitNodeSetting(request.exitNode);
    m_output.result(request.exitNode ? u"Exit node set to: " + *request.exitNode : QStringLiteral("No exit node set"));
    tellReconnectApplies(*page);
    co_return code(CliExit::success);
}

QCoro::Task<int> CliSession::runRelays(const CliRequest& request)
{
    const CliPage page = co_await startedPage();
    if (!page) {
        co_return code(CliExit::startupFailed);
    }
    co_await page->_toggleUseRelays(request.switchOn);
    m_output.result(u"Relays " + onOff(request.switchOn));
    tellReconnectApplies(*page);
    co_return code(CliExit::success);
}

QCoro::Task<int> CliSession::runAutoConnect(const CliRequest& request)
{
    const CliPage page = co_await startedPage();
    if (!page) {
        co_return code(CliExit::startupFailed);
    }
    co_await page->_toggleAutoConnect(request.switchOn);
    // Switching on also asks for start at login, which runs on by itself.
    co_await waitUntil(
        *page, [&page] { return !page->autoStartBusy(); }, std::chrono::seconds(30));
    // The wait above lasts up to 30 s. If the page's auto-connect still differs from the value
    // asked for, the command exits 1 without a result line; any reason comes from the page's own
    // messages.
    if (page->autoConnect() != request.switchOn) {
        co_return code(CliExit::failed);
    }
    m_output.result(u"Auto-connect " + onOff(request.switchOn));
    co_return code(CliExit::success);
}

// The watcher is connected before the start task is awaited, so a status change during the start
// is caught. Reports seen while disconnecting are ignored, so the stop half of a reconnect cannot
// end the wait with an old "Connected". Exit codes: 0 for Connected; 1 for Error, after up to
// three tunnel error lines; 4 on timeout, after printing the current word.
QCoro::Task<int> CliSession::awaitOutcome(VpnHomePageState& page, QCoro::Task<void> start, std::chrono::seconds limit)
{
    // The first "Connected" or "Error" counts, even when a later status
    // report moves the word on before this wait looks again.
    QString outcome;
    const auto watch = connect(&page, &VpnHomePageState::stateChanged, this, [&outcome, &page] {
        if (outcome.isEmpty() && !page.disconnecting() &&
            (page.statusWord() == u"Connected" || page.statusWord() == u"Error")) {
            outcome = page.statusWord();
        }
    });
    co_await std::move(start);
    const bool settled = co_await waitUntil(
        page, [&outcome] { return !outcome.isEmpty(); }, limit);
    // The lambda holds references to this frame's locals, so it is disconnected before they go out
    // of scope.
    disconnect(watch);
    if (!settled) {
        m_output.result(page.statusWord());
        m_output.message(u"No handshake within " + QString::number(limit.count()) +
                         u" seconds; the service keeps trying");
        co_return code(CliExit::timedOut);
    }
    m_output.result(outcome);
    if (outcome != u"Connected") {
        tellTunnelErrors(page);
    }
    co_return code(outcome == u"Connected" ? CliExit::success : CliExit::failed);
}

QCoro::Task<int> CliSession::runReconnect(const CliRequest& request)
{
    const CliPage page = co_await startedPage();
    if (!page) {
        co_return code(CliExit::startupFailed);
    }
    // Only a connected tunnel is reconnected; connecting or disconnected states end with exit 1
    // and a pointer to connect.
    if (!page->connected()) {
        m_output.message(u"Not connected (" + page->statusWord() + u"); use halvex_cloud connect");
        co_return code(CliExit::failed);
    }
    // Waits as connect does, with the request's timeout (60 s unless --timeout is given). The exit
    // code is kept aside while the auto-connect wait below runs.
    const int exit = co_await awaitOutcome(*page, page->_reconnect(), request.timeout);
    // The service's auto-connect, switched off around the stop, comes back
    // on by itself a little later; ending before that would leave it off.
    co_await waitUntil(
        *page,
        [&page] { return !page->autoConnectReenablePending(); },
        m_timings.autoConnectReenable + std::chrono::seconds(40));
    co_return exit;
}

QCoro::Task<int> CliSession::runTunnels()
{
    // The page is read-only: it only checks that the service answers and loads no switches, since
    // listing tunnels changes nothing.
    const CliPage page = co_await startedPage(true);
    if (!page) {
        co_return code(CliExit::startupFailed);
    }
    const QString text = co_await page->vpnService().getTunnelStatus();
    try {
        // readTunnelTable may throw on text it cannot read; the catch below turns that into exit
        // 1. Peer names come from the cached device list, not a fresh fetch.
        for (const QString& line : tunnelLines(readTunnelTable(text), ConfigService::loadCachedPublicDevices())) {
            m_output.result(line);
        }
    } catch (const std::exception& e) {
        m_output.message(u"The service's tunnel table is unreadable: " + errorText(e));
        co_return code(CliExit::failed);
    }
    co_return code(CliExit::success);
}

// waitForStartup is not used here, because a rejected pairing is the case to handle, not to
// report. Each wait lasts up to 10 minutes for initialization or an error. If the page is already
// initialized, there is nothing to do (exit 0). Any error other than a rejected pairing exits 3. A
// rejection runs the re-pair, then waits the same way again.
QCoro::Task<int> CliSession::runRePair()
{
    const CliPage page = makePage(true);
    page->start();
    const auto settled = [&page] {
        return page->initialized() || page->initializationError().has_value();
    };
    co_await waitUntil(*page, settled, std::chrono::minutes(10));
    if (page->initialized()) {
        m_output.result(QStringLiteral("The service already accepts this app"));
        co_return code(CliExit::success);
    }
    if (!page->pairingRejected()) {
        m_output.message(u"Failed to start the VPN service: " + page->initializationError().value_or(QString()));
        co_return code(CliExit::startupFailed);
    }
    // Administrator rights may be asked for here, which is why the second wait is as long as the
    // first.
    co_await page->_repairServicePairing();
    co_await waitUntil(*page, settled, std::chrono::minutes(10));
    if (!page->initialized()) {
        m_output.message(u"Re-pairing failed: " + page->initializationError().value_or(QString()));
        co_return code(CliExit::startupFailed);
    }
    m_output.result(QStringLiteral("Service re-paired"));
    co_return code(CliExit::success);
}

} // namespace halvex
