/*
 * Runs one parsed command against the VPN service and gives its process exit code. run dispatches
 * on the command. Most handlers build a VpnHomePageState through makePage, start it with
 * waitForStartup (which prints why a start failed), then drive the page's own operations and print
 * result lines and messages through m_output. The page's transient messages are printed as
 * messages unless they repeat a log line already shown or the command's own result line. Waits on
 * the page's state go through PageWait with a time limit.
 */
#include "cli/cli_session.h"

#include "cli/page_wait.h"
#include "cli/path_file_chooser.h"
#include "controller/vpn_home_page_state.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/pause.h"

#include "services/config_service.h"
#include "services/tessarine_service.h"
#include "services/vpn_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>

namespace halvex {

namespace {

// Start-up may install the service under an administrator prompt, which
// waits for a person; the service client bounds each of its own steps.
constexpr std::chrono::minutes startupLimit{10};
// The tunnel's error lines a failed connect prints at most.
constexpr qsizetype maxTunnelErrorLines = 3;

// runImport checks these before any page is built; for example, "net.txt" exits 2 at once.
const QStringList configExtensions{QStringLiteral("yaml"), QStringLiteral("yml"), QStringLiteral("json")};

// The controller's confirmations that a command's result line already gives
// ("Disconnected", "Auto-connect on").
const QStringList confirmationsInResults{QStringLiteral("Disconnected successfully!"),
                                         QStringLiteral("Auto-connect enabled"),
                                         QStringLiteral("Auto-connect disabled")};

// Same conversion as in the choice commands: the enum's values are the exit codes.
int code(CliExit exit)
{
    return static_cast<int>(exit);
}

} // namespace

CliSession::CliSession(VpnService& service, Output output, HomeTimings timings, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_output(std::move(output))
    , m_timings(timings)
{
}

// Delivers the page's queued meta-calls before deleting it, so work already posted to it runs
// instead of being discarded with the object.
void CliPageDeleter::operator()(VpnHomePageState* page) const
{
    QCoreApplication::sendPostedEvents(page, QEvent::MetaCall);
    delete page;
}

// Update checks are always off. A read-only page only checks that the service answers and loads no
// switches; status, logs and tunnels use one. startService false builds a page that never starts
// the service, as devices uses.
CliPage CliSession::makePage(bool startService, bool readOnly)
{
    VpnHomePageState::Facilities facilities;
    facilities.vpnService = &m_service;
    VpnHomePageState::Options options;
    options.timings = m_timings;
    options.checkForUpdates = false;
    options.startService = startService;
    if (readOnly) {
        options.serviceCheck = ServiceCheck::answering;
        options.loadSwitches = false;
    }
    CliPage page(new VpnHomePageState(facilities, options));
    // Transient messages report failures and changes the user did not ask
    // for, so they are shown; not when they only repeat a log line already
    // written to standard error (--verbose), nor when the command's result
    // says the same.
    connect(page.get(), &VpnHomePageState::snackBarRequested, this, [this, raw = page.get()](const QString& text) {
        // Every message is kept, even one that is not printed.
        m_snackBars.append(text);
        const QStringList& log = raw->appLogLines();
        // With console lines shown (--verbose), a log line ending in "] " followed by the same
        // text has already been printed. The log is searched from the newest line.
        const bool logShown =
            consoleLinesShown() && std::any_of(log.crbegin(), log.crend(), [&text](const QString& line) {
                return line.endsWith(u"] " + text);
            });
        if (!logShown && !confirmationsInResults.contains(text)) {
            m_output.message(text);
        }
    });
    return page;
}

QCoro::Task<bool>
CliSession::waitUntil(VpnHomePageState& page, std::function<bool()> done, std::chrono::milliseconds limit)
{
    return PageWait::until(page, std::move(done), limit);
}

QCoro::Task<bool> CliSession::waitForStartup(VpnHomePageState& page)
{
    page.start();
    // Waits until there is an error, or until the page is initialized and its auto-connect and
    // auto-start work from start-up has settled. A timeout leaves neither state, and that is
    // reported below as no answer.
    co_await waitUntil(
        page,
        [&page] {
            return page.initializationError().has_value() ||
                   (page.initialized() && !page.autoConnectBusy() && !page.autoStartBusy());
        },
        startupLimit);
    if (page.initialized()) {
        co_return true;
    }
    // A rejected pairing is checked first, because it too sets the error; it gets advice to
    // re-pair instead of the generic message.
    if (page.pairingRejected()) {
        m_output.message(u"The background service rejects this app: " + page.initializationError().value_or(QString()) +
                         u"\nOpen Halvex Cloud and choose \"Re-pair Service\".");
    } else if (page.initializationError()) {
        m_output.message(u"Failed to start the VPN service: " + *page.initializationError());
    } else {
        m_output.message(QStringLiteral("Failed to start the VPN service: no answer in time"));
    }
    co_return false;
}

QCoro::Task<int> CliSession::run(CliRequest request)
{
    using Command = CliRequest::Command;
    switch (request.command) {
    case Command::help:
        m_output.result(CliArguments::helpText());
        co_return code(CliExit::success);
    case Command::import:
        co_return co_await runImport(request);
    case Command::connect:
        co_return co_await runConnect(request);
    case Command::disconnect:
        co_return co_await runDisconnect();
    case Command::status:
        co_return co_await runStatus();
    case Command::devices:
        co_return co_await runDevices();
    case Command::logs:
        co_return co_await runLogs(request);
    case Command::allow:
    case Command::block:
        co_return co_await runAllowOrBlock(request);
    case Command::exitNode:
        co_return co_await runExitNode(request);
    case Command::relays:
        co_return co_await runRelays(request);
    case Command::autoConnect:
        co_return co_await runAutoConnect(request);
    case Command::reconnect:
        co_return co_await runReconnect(request);
    case Command::tunnels:
        co_return co_await runTunnels();
    case Command::rePair:
        co_return co_await runRePair();
    case Command::diagnostics:
        co_return co_await runDiagnostics(request);
    }
    // Reached only for a Command value outside the enum, since every named value returns above.
    co_return code(CliExit::usage);
}

QCoro::Task<int> CliSession::runImport(const CliRequest& request)
{
    if (!PathFileChooser::hasExtension(request.file, configExtensions)) {
        m_output.message(u"The configuration file must end in .yaml, .yml or .json: " + request.file);
        co_return code(CliExit::usage);
    }
    PathFileChooser chooser(request.file);
    VpnHomePageState::Facilities facilities;
    facilities.vpnService = &m_service;
    facilities.fileChooser = &chooser;
    VpnHomePageState::Options options;
    options.timings = m_timings;
    options.checkForUpdates = false;
    options.startService = false;
    // A local page with the service not started and a chooser built on the given path: the page's
    // upload operation takes the file from the chooser.
    VpnHomePageState page(facilities, options);
    QStringList told;
    // Messages are collected, not printed, because success is judged from them below.
    connect(&page, &VpnHomePageState::snackBarRequested, this, [&told](const QString& text) { told.append(text); });
    page.start();

    co_await page._uploadConfigFile(request.resync);
    // Let the queued messages arrive.
    co_await waitUntil(
        page, [&told] { return !told.isEmpty(); }, std::chrono::seconds(1));
    // Success is recognised only by the exact confirmation for the mode used. Otherwise every
    // collected message is printed and the command exits 1; this includes the case where none
    // arrived within the second, when nothing is printed.
    const QString expected = request.resync ? QStringLiteral("Config re-synced successfully!")
                                            : QStringLiteral("Config uploaded successfully!");
    if (!told.contains(expected)) {
        for (const QString& text : std::as_const(told)) {
            m_output.message(text);
        }
        co_return code(CliExit::failed);
    }
    m_output.result(expected);
    if (!page.siteName().isEmpty()) {
        m_output.result(u"Site: " + page.siteName());
    }
    co_return code(CliExit::success);
}

QCoro::Task<int> CliSession::runConnect(const CliRequest& request)
{
    // Start-up ends before the service's first status report may have
    // arrived: asked here, so a tunnel that is already up is not started again
    // and then waited on for a handshake that already happened.
    const CliPage page = co_await startedPage();
    if (!page) {
        co_return code(CliExit::startupFailed);
    }
    if (!page->hasConfiguration()) {
        m_output.message(QStringLiteral("No configuration is stored; import one first (halvex_cloud import FILE)"));
        co_return code(CliExit::noConfiguration);
    }
    // An already connected tunnel prints its word and exits 0 without starting anything.
    if (page->connected()) {
        m_output.result(page->statusWord());
        co_return code(CliExit::success);
    }

    // The first "Connected" or "Error" counts, even when a later status
    // report moves the word on before this wait looks again.
    QString outcome;
    // Unlike awaitOutcome, this watcher does not skip disconnecting states, and it stays connected
    // until the page is destroyed.
    connect(page.get(), &VpnHomePageState::stateChanged, this, [&outcome, raw = page.get()] {
        if (outcome.isEmpty() && (raw->statusWord() == u"Connected" || raw->statusWord() == u"Error")) {
            outcome = raw->statusWord();
        }
    });
    co_await page->_connect();
    const bool settled = co_await waitUntil(
        *page, [&outcome] { return !outcome.isEmpty(); }, request.timeout);
    if (!settled) {
        m_output.result(page->statusWord());
        m_output.message(u"No handshake within " + QString::number(request.timeout.count()) +
                         u" seconds; the service keeps trying");
        co_return code(CliExit::timedOut);
    }
    m_output.result(outcome);
    if (outcome != u"Connected") {
        tellTunnelErrors(*page);
    }
    co_return code(outcome == u"Connected" ? CliExit::success : CliExit::failed);
}

void CliSession::tellTunnelErrors(const VpnHomePageState& page)
{
    // Without a recorded attempt time there is no mark to scan from, so nothing is printed.
    if (!page.attemptTime()) {
        return;
    }
    ConnectionAttempt attempt;
    // Only service log lines after the attempt's mark are considered, and each one is tested for
    // an error on its own.
    attempt.mark(page.attemptLogMark(), *page.attemptTime());
    QStringList errors;
    for (const QString& line : attempt.linesSince(page.serviceLogLines())) {
        if (attempt.hasError({line})) {
            errors.append(line);
        }
    }
    // The first says why; the rest mostly follow from it.
    for (const QString& line : errors.mid(0, maxTunnelErrorLines)) {
        m_output.message(u"The tunnel failed: " + line);
    }
}

QCoro::Task<int> CliSession::runDisconnect()
{
    // Not read-only, unlike status; the exit code is 0 whatever word the page ends with.
    const CliPage page = makePage(true);
    if (!co_await waitForStartup(*page)) {
        co_return code(CliExit::startupFailed);
    }
    co_await page->_disconnect();
    // The service's auto-connect comes back on by itself a little later;
    // ending before that would leave it off until the app runs again.
    co_await waitUntil(
        *page,
        [&page] { return !page->autoConnectReenablePending(); },
        m_timings.autoConnectReenable + std::chrono::seconds(40));
    m_output.result(page->statusWord());
    co_return code(CliExit::success);
}

QCoro::Task<int> CliSession::runStatus()
{
    // A read-only page, so reading the status changes no setting.
    const CliPage page = makePage(true, true);
    if (!co_await waitForStartup(*page)) {
        co_return code(CliExit::startupFailed);
    }
    co_await page->_pollStatusOnly();
    co_await page->_getLogs();
    m_output.result(page->statusWord());
    if (!page->siteName().isEmpty()) {
        m_output.result(page->siteName());
    }
    // Printed last, after the status word and the site name.
    if (page->noNetworkContact()) {
        m_output.result(QStringLiteral("No contact with the network"));
    }
    co_return code(CliExit::success);
}

QCoro::Task<int> CliSession::runDevices()
{
    const CliPage page = makePage(false);
    // The page is started without the service only so that the stored configuration can be read;
    // the list is fetched straight from it.
    page->start();
    if (!page->hasConfiguration()) {
        m_output.message(QStringLiteral("No configuration is stored; import one first (halvex_cloud import FILE)"));
        co_return code(CliExit::noConfiguration);
    }
    // The fetch's log callback may run after the page is gone; the QPointer then drops the line.
    QPointer<VpnHomePageState> alive(page.get());
    const LogCallback log = [alive](const QString& line) {
        if (alive) {
            alive->_addLog(line);
        }
    };
    try {
        const DeviceList devices = co_await TessarineService::fetchPublicDevices(log, *page->configurationText());
        for (const DeviceRecord& device : devices) {
            const auto text = [&device](const char* key) {
                const auto found = device.find(key);
                return found != device.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                                   : QString();
            };
            const auto flag = [&device](const char* key) {
                const auto found = device.find(key);
                return found != device.end() && found->is_boolean() && found->get<bool>();
            };
            QStringList roles;
            if (flag("isLighthouse")) {
                roles << QStringLiteral("lighthouse");
            }
            if (flag("isRelay")) {
                roles << QStringLiteral("relay");
            }
            if (flag("isExitNode")) {
                roles << QStringLiteral("exit-node");
            }
            m_output.result(text("ip") + u'\t' + text("name") + u'\t' + text("user") + u'\t' + roles.join(u','));
        }
    } catch (const std::exception& e) {
        m_output.message(u"Could not fetch the device list: " + errorText(e));
        co_return code(CliExit::failed);
    }
    co_return code(CliExit::success);
}

QCoro::Task<int> CliSession::runLogs(const CliRequest& request)
{
    const CliPage page = makePage(true, true);
    if (!co_await waitForStartup(*page)) {
        co_return code(CliExit::startupFailed);
    }
    co_await page->_getLogs();
    // The filter works on the combined log. Without --level or --search it keeps every level from
    // debug up and has an empty search text.
    for (const QString& line : request.filter.apply(page->_combinedLogs())) {
        m_output.result(line);
    }
    co_return code(CliExit::success);
}

} // namespace halvex
