// Start-up: the service client, the start-up states, retry and re-pair, and
// loading the stored configuration and settings.
#include "controller/vpn_home_page_state.h"
#include "core/console.h"
#include "core/errors.h"

#include "services/config_service.h"
#include "services/vpn_service.h"

#include <QScopeGuard>

namespace halvex {

// Disconnects any earlier status connection before making a new one, so calling this again does
// not deliver each status twice. A status that arrives while the page is hidden is only written to
// the console and is not applied.
void VpnHomePageState::subscribeToStatus()
{
    disconnect(m_statusSubscription);
    m_statusSubscription = connect(m_vpnService, &VpnService::statusChanged, this, [this](const QString& word) {
        consoleLine(u"Received apparent status is " + word);
        if (isShown()) {
            _applyStatus(word);
        }
    });
}

// Uses the same disconnect-then-connect pattern as subscribeToStatus. Every log line from the
// service is added to the log and also triggers a connection-status check.
void VpnHomePageState::subscribeToLog()
{
    disconnect(m_logSubscription);
    m_logSubscription = connect(m_vpnService, &VpnService::logMessage, this, [this](const QString& line) {
        _addLog(line);
        _checkConnectionStatus();
    });
}

// The status, network-contact and service-log subscriptions are made before initialize() runs, so
// signals sent during initialization reach the page. The log-line subscription waits until the
// stored logs have been fetched by _getLogs.
QCoro::Task<void> VpnHomePageState::_initializeVpnService()
{
    QPointer<VpnHomePageState> self(this);
    subscribeToStatus();
    subscribeToNetworkContact();
    subscribeToServiceLog();
    consoleLine(QStringLiteral("Initializing VPN service..."));
    co_await m_vpnService->initialize(m_options.serviceCheck);
    // self becomes null if the page was destroyed during the await, so each resume checks it
    // before touching any member.
    if (!self) {
        co_return;
    }
    consoleLine(QStringLiteral("VPN service initialized."));
    co_await _getLogs();
    if (!self) {
        co_return;
    }
    subscribeToLog();
}

QCoro::Task<void> VpnHomePageState::_runInitialization()
{
    QPointer<VpnHomePageState> self(this);
    // A second call made while a run is in progress returns at once. The scope guard clears the
    // flag on every exit, including exceptions and early returns, but only if the object still
    // exists.
    if (m_initializing) {
        co_return;
    }
    m_initializing = true;
    const auto done = qScopeGuard([self] {
        if (self) {
            self->m_initializing = false;
        }
    });
    try {
        co_await _initializeVpnService();
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        // A failure is stored in m_initializationError and ends start-up. m_initialized is left as
        // it was, and no timer or load is started.
        const QString failure = errorText(e);
        _addLog(u"Failed to initialize VPN service: " + failure);
        m_initializationError = failure;
        changed();
        co_return;
    }
    if (!self || m_ended) {
        co_return;
    }

    // A rejected pairing secret ends start-up with m_pairingRejected set. The service's own
    // pairing error text is used when it has one; otherwise a fixed message is used.
    if (m_vpnService->needsRepair()) {
        m_pairingRejected = true;
        m_initializationError = m_vpnService->pairingError().value_or(
            QStringLiteral("The background service rejected this app's pairing secret."));
        changed();
        co_return;
    }

    // The saved configuration and the settings load detached, so m_initialized becomes true before
    // they finish. The exit-node and relay settings are read synchronously.
    startLogRefreshTimer();
    startDetached(_loadSavedConfig());
    if (m_options.loadSwitches) {
        startDetached(_loadSettings());
    }
    _loadExitNodeSetting();
    _loadRelaySetting();
    m_initialized = true;
    m_initializationError.reset();
    changed();
}

QCoro::Task<void> VpnHomePageState::_retryInitialization()
{
    // Clearing the error and the rejection flag before the await lets observers see the error
    // state end. _runInitialization still returns at once if a run is already in progress.
    m_initializationError.reset();
    m_pairingRejected = false;
    changed();
    co_await _runInitialization();
}

// m_initializing stays set through the repair, so no initialization can start meanwhile. It is
// cleared just before _runInitialization, which would otherwise return at once. A failed repair is
// only logged, and initialization runs anyway.
QCoro::Task<void> VpnHomePageState::_repairServicePairing()
{
    QPointer<VpnHomePageState> self(this);
    if (m_initializing) {
        co_return;
    }
    m_initializing = true;
    m_initializationError.reset();
    m_pairingRejected = false;
    changed();
    try {
        co_await m_vpnService->repairServicePairing();
    } catch (const std::exception& e) {
        if (self) {
            _addLog(u"Service re-pair failed: " + errorText(e));
        }
    }
    if (!self) {
        co_return;
    }
    m_initializing = false;
    co_await _runInitialization();
}

QCoro::Task<void> VpnHomePageState::_loadSavedConfig()
{
    const std::optional<QString> stored = ConfigService::loadSavedConfig();
    // Nothing changes when no configuration is stored or when the page is hidden.
    if (!stored || !isShown()) {
        co_return;
    }
    m_configurationText = stored;
    m_siteName = ConfigService::parseSiteName(*stored);
    _addLog(QStringLiteral("Loaded saved configuration"));
    changed();
    _updateTray();
}

QCoro::Task<void> VpnHomePageState::_loadSettings()
{
    QPointer<VpnHomePageState> self(this);
    // Both busy flags stay set until both loads have ended, whether or not they failed.
    m_autoConnectBusy = true;
    m_autoStartBusy = true;
    changed();
    try {
        // Both loads catch their own failures; they run side by side.
        QCoro::Task<void> autoConnect = _loadAutoConnectSetting();
        QCoro::Task<void> autoStart = _loadAutoStartSetting();
        co_await autoConnect;
        co_await autoStart;
    } catch (const std::exception& e) {
        if (self) {
            _addLog(u"Error loading settings: " + errorText(e));
        }
    }
    if (!self) {
        co_return;
    }
    m_autoConnectBusy = false;
    m_autoStartBusy = false;
    changed();
}

QCoro::Task<void> VpnHomePageState::_loadAutoConnectSetting()
{
    QPointer<VpnHomePageState> self(this);
    try {
        bool value = co_await m_vpnService->getAutoConnect();
        if (!self) {
            co_return;
        }
        // A disconnect switches the service's auto-connect off for a while;
        // the stored intent brings it back after the app was closed meanwhile.
        if (ConfigService::loadAutoConnectIntent().value_or(false) && !value) {
            co_await m_vpnService->setAutoConnect(true);
            if (!self) {
                co_return;
            }
            value = true;
            _addLog(QStringLiteral("Restored auto-connect setting after previous session"));
        }
        // The service's value, after any restore to true, becomes the stored intent for the next
        // session.
        ConfigService::saveAutoConnectIntent(value);
        // Only a shown page takes the value. On failure, however, m_autoConnect is set to false
        // whatever the page's state.
        if (isShown()) {
            m_autoConnect = value;
            changed();
        }
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        _addLog(u"Error loading auto-connect setting: " + errorText(e));
        m_autoConnect = false;
        changed();
    }
}

// Reads the value synchronously even though this is a coroutine. A failure counts as off.
QCoro::Task<void> VpnHomePageState::_loadAutoStartSetting()
{
    try {
        m_autoStart = ConfigService::getAutoStartWithOS();
    } catch (const std::exception& e) {
        _addLog(u"Error loading auto-start setting: " + errorText(e));
        m_autoStart = false;
    }
    changed();
    co_return;
}

void VpnHomePageState::_loadExitNodeSetting()
{
    // Like the relay setting, this is read from local storage without awaiting, before
    // m_initialized is set.
    m_selectedExitNode = ConfigService::loadSelectedExitNode();
    changed();
}

void VpnHomePageState::_loadRelaySetting()
{
    m_useRelays = ConfigService::loadUseRelays();
    changed();
}

} // namespace halvex
