// Construction, start and end, the tab selector and timers, status reports,
// the tray and the update announcement.
#include "controller/vpn_home_page_state.h"

#include "core/console.h"
#include "core/errors.h"

#include "platform/application_lifecycle.h"
#include "platform/clipboard.h"
#include "platform/tray_icon.h"
#include "services/version_service.h"
#include "services/vpn_service.h"

namespace halvex {

VpnHomePageState::VpnHomePageState(Facilities facilities, Options options, QObject* parent)
    : QObject(parent)
    , m_vpnService(facilities.vpnService)
    , m_facilities(facilities)
    , m_options(std::move(options))
    , m_logs(m_options.timeOfDay, m_options.today)
{
    Q_ASSERT(m_vpnService);
    m_logRefreshTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_logRefreshTimer, &QTimer::timeout, this, &VpnHomePageState::onLogRefreshTick);
    m_connectingLogPoll.setInterval(m_options.timings.connectingLogPoll);
    connect(&m_connectingLogPoll, &QTimer::timeout, this, &VpnHomePageState::onConnectingLogPollTick);
    m_autoConnectReenable.setSingleShot(true);
    m_autoConnectReenable.setInterval(m_options.timings.autoConnectReenable);
    connect(&m_autoConnectReenable, &QTimer::timeout, this, &VpnHomePageState::reenableAutoConnect);
    m_networkRefresh.setTimerType(Qt::VeryCoarseTimer);
    m_networkRefresh.setInterval(m_options.timings.networkRefresh);
    connect(&m_networkRefresh, &QTimer::timeout, this, [this] { startDetached(_refreshTunnelTable()); });
    m_statusHistory.record(QDateTime::currentDateTime(), m_connection.statusWord);
}

VpnHomePageState::~VpnHomePageState()
{
    end();
}

void VpnHomePageState::start()
{
    if (m_started) {
        return;
    }
    m_started = true;

    // 1. Application lifecycle (the command line has none).
    if (m_facilities.lifecycle) {
        m_lifecycleSubscription = connect(m_facilities.lifecycle,
                                          &ApplicationLifecycle::stateChanged,
                                          this,
                                          &VpnHomePageState::onApplicationStateChanged);
    }
    // 2. The tab selector starts at the VPN tab (members' initial values).
    // 3. The shared service client came with the facilities.
    // 4. Start-up runs on its own.
    if (m_options.startService) {
        startDetached(_runInitialization());
    } else {
        startDetached(_loadSavedConfig());
        _loadExitNodeSetting();
        _loadRelaySetting();
    }
    // 5. Tray.
    _initializeTray();
    // 6. Window events.
    if (m_facilities.window) {
        m_facilities.window->addListener(this);
        m_facilities.window->setPreventClose(true);
    }
    // 7. Update check.
    startDetached(_checkForAppUpdate());
}

void VpnHomePageState::end()
{
    if (!m_started || m_ended) {
        return;
    }
    m_ended = true;
    disconnect(m_lifecycleSubscription);
    disconnect(m_statusSubscription);
    disconnect(m_contactSubscription);
    disconnect(m_logSubscription);
    disconnect(m_serviceLogSubscription);
    m_logRefreshTimer.stop();
    m_networkRefresh.stop();
    m_connectingLogPoll.stop();
    m_autoConnectReenable.stop();
    for (const QMetaObject::Connection& subscription : std::as_const(m_trayIconSubscriptions)) {
        disconnect(subscription);
    }
    m_trayIconSubscriptions.clear();
    if (m_facilities.window) {
        m_facilities.window->removeListener(this);
    }
    m_vpnService->dispose();
}

void VpnHomePageState::changed()
{
    if (isShown()) {
        emit stateChanged();
    }
}

// Hidden, the window comes back through the tray icon. Without one (no tray
// yet, or none in this session) it is minimized instead, and stays in reach
// in the task bar.
void VpnHomePageState::onWindowClose()
{
    if (trayIconShown()) {
        m_facilities.window->hide();
    } else {
        m_facilities.window->minimize();
    }
}

void VpnHomePageState::onWindowMinimize()
{
    if (trayIconShown()) {
        m_facilities.window->hide();
    }
}

bool VpnHomePageState::trayIconShown() const
{
    return m_trayService && m_trayService->iconShown();
}

void VpnHomePageState::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Desktop windows only ever become active or inactive; a suspended or
    // hidden application (where the platform has such states) stops polling.
    switch (state) {
    case Qt::ApplicationActive:
        if (m_initialized && isShown()) {
            startLogRefreshTimer();
        }
        break;
    case Qt::ApplicationSuspended:
    case Qt::ApplicationHidden:
        m_logRefreshTimer.stop();
        break;
    default:
        break;
    }
}

void VpnHomePageState::setTabIndex(int index, bool animating)
{
    if (index < 0 || index >= tabCount) {
        return;
    }
    const bool moved = index != m_tabIndex;
    m_tabIndex = index;
    if (animating) {
        startDetached(_loadSavedConfig());
    }
    if (m_tabIndex != m_currentTabIndex) {
        m_currentTabIndex = m_tabIndex;
        if (m_initialized && isShown()) {
            startLogRefreshTimer();
        }
    }
    if (moved) {
        changed();
    }
}

std::optional<std::chrono::milliseconds> VpnHomePageState::logRefreshPeriod() const
{
    if (!m_logRefreshTimer.isActive()) {
        return std::nullopt;
    }
    return m_logRefreshTimer.intervalAsDuration();
}

void VpnHomePageState::startLogRefreshTimer()
{
    m_logRefreshTimer.stop();
    m_logRefreshTimer.setInterval(m_tabIndex == logsTab ? m_options.timings.logsTabRefresh
                                                        : m_options.timings.statusRefresh);
    m_logRefreshTimer.start();
}

void VpnHomePageState::onLogRefreshTick()
{
    // A service that tells of its changes as they happen needs no asking.
    if (!isShown() || m_vpnService->pushesEvents()) {
        return;
    }
    if (m_tabIndex == logsTab) {
        startDetached(_getLogs());
    } else {
        startDetached(_pollStatusOnly());
    }
}

void VpnHomePageState::setConnection(const ConnectionState& state, const QString& reason)
{
    if (state == m_connection) {
        return;
    }
    if (state.connecting && !m_connection.connecting) {
        m_connectingFor.start();
    }
    if (state.statusWord != u"Error") {
        m_errorText.clear();
    } else if (m_connection.statusWord != u"Error") {
        const std::optional<QString> line = m_attempt.firstError(_logsSinceConnectAttempt());
        m_errorText = !reason.isEmpty() ? reason : line ? ConnectionRules::errorReason(*line) : QString();
    }
    const bool cameUp = state.connected && !m_connection.connected;
    m_connection = state;
    m_statusHistory.record(QDateTime::currentDateTime(), state.statusWord);
    syncConnectingLogPoll();
    syncNetworkRefresh();
    if (cameUp && m_options.followNetwork && isShown()) {
        startDetached(_fetchNetworkDevices());
    }
    changed();
}

void VpnHomePageState::syncConnectingLogPoll()
{
    const bool wanted = isShown() && m_connection.connecting && !m_connection.disconnecting &&
                        !m_stoppingBeforeConnect && !connectingLogPollExpired() &&
                        m_options.timings.connectingLogPoll.count() > 0;
    if (wanted && !m_connectingLogPoll.isActive()) {
        m_connectingLogPoll.start();
    } else if (!wanted) {
        m_connectingLogPoll.stop();
    }
}

bool VpnHomePageState::connectingLogPollExpired() const
{
    return m_connectingFor.isValid() && m_connectingFor.elapsed() >= m_options.timings.connectingLogPollLimit.count();
}

void VpnHomePageState::onConnectingLogPollTick()
{
    // An attempt that long under way is left to the normal refresh.
    if (connectingLogPollExpired()) {
        m_connectingLogPoll.stop();
        return;
    }
    // A slow service must not pile up requests: one fetch at a time. One that
    // tells of new lines itself needs no asking.
    if (m_connectingFetchInFlight || !isShown() || m_vpnService->pushesEvents()) {
        return;
    }
    m_connectingFetchInFlight = true;
    QPointer<VpnHomePageState> self(this);
    // The fetch clears the flag itself when it ends; see _getLogs.
    startDetached([](QPointer<VpnHomePageState> page) -> QCoro::Task<void> {
        co_await page->_getLogs();
        if (page) {
            page->m_connectingFetchInFlight = false;
        }
    }(self));
}

void VpnHomePageState::_applyStatus(const QString& word)
{
    setConnection(ConnectionRules::applyStatus(m_connection, word, [this] { return _hasRecentHandshake(); }));
    // The log already read is judged against the new state as well: a report
    // that the tunnel runs, arriving after this attempt's error was read, must
    // not cover the error (the log will not change again to bring it back).
    _checkConnectionStatus();
    // A service that tells of its changes sent this word with the lines
    // written before it, which are in already.
    if (!m_vpnService->pushesEvents()) {
        startDetached(_getLogs());
    }
}

QCoro::Task<void> VpnHomePageState::_pollStatusOnly()
{
    QPointer<VpnHomePageState> self(this);
    // An answer read before a connect or disconnect began says nothing about
    // the tunnel since: it could end the attempt under way.
    const quint64 askedAtRequest = m_tunnelRequests;
    try {
        const QString word = co_await m_vpnService->getStatus();
        if (self && self->isShown() && askedAtRequest == m_tunnelRequests) {
            _applyStatus(word);
        }
    } catch (const std::exception&) {
        // The next tick asks again; the service client's own poll reports outages.
    }
}

void VpnHomePageState::_updateTray()
{
    if (!m_trayService) {
        return;
    }
    TrayState state = TrayState::of(hasConfiguration(), connected(), connecting(), m_siteName, statusWord());
    state.deviceAddress = deviceAddress();
    state.noContact = noNetworkContact();
    state.errorText = m_errorText;
    state.exitNodeInUse = m_exitNodeInUse;
    state.exitNode = m_selectedExitNode;
    state.exitNodes = offeredExitNodes();
    state.devices = m_network.trayDevices();
    m_trayService->updateState(state);
}

void VpnHomePageState::_markReconnectNeeded()
{
    if (!connected() && !connecting()) {
        return;
    }
    if (m_reconnectNeeded) {
        return;
    }
    m_reconnectNeeded = true;
    changed();
}

void VpnHomePageState::_showSnackBar(const QString& text, SnackBarLength length)
{
    // Queued, so a message asked for inside an operation reaches the screen
    // after the state change that goes with it, and messages keep their order.
    QMetaObject::invokeMethod(
        this, [this, text, length] { emit snackBarRequested(text, length); }, Qt::QueuedConnection);
}

QCoro::Task<void> VpnHomePageState::_checkForAppUpdate()
{
    if (!m_options.checkForUpdates) {
        co_return;
    }
    QPointer<VpnHomePageState> self(this);
    const std::optional<QString> version = co_await VersionService::checkForUpdate();
    if (!self || !version) {
        co_return;
    }
    _addLog(u"New version available: " + *version);
    _showSnackBar(u"New version available: " + *version + u". Please visit the website to download.");
}

void VpnHomePageState::_initializeTray()
{
    if (!m_facilities.trayIcon || !m_facilities.notifications || !m_facilities.window) {
        return;
    }
    QPointer<VpnHomePageState> self(this);
    TrayService::Actions actions;
    actions.connect = [self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_connect();
        }
    };
    actions.disconnect = [self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_disconnect();
        }
    };
    actions.showWindow = [self]() -> QCoro::Task<void> {
        if (self && self->m_trayService) {
            co_await self->m_trayService->showWindow();
        }
    };
    actions.quit = [self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->quitFromTray();
        }
    };
    actions.log = [self](const QString& line) {
        if (self) {
            self->_addLog(line);
        }
    };
    actions.copyText = [self](const QString& text) {
        if (self && self->m_facilities.clipboard) {
            startDetached(self->m_facilities.clipboard->setText(text));
        }
    };
    actions.selectExitNode = [self](std::optional<QString> node) -> QCoro::Task<void> {
        if (self) {
            co_await self->_saveExitNodeSetting(std::move(node));
            if (self) {
                self->_updateTray();
            }
        }
    };
    actions.reconnect = [self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_reconnect();
        }
    };
    actions.showDevices = [self]() -> QCoro::Task<void> {
        if (self) {
            self->showDevicesTab();
            if (self->m_trayService) {
                co_await self->m_trayService->showWindow();
            }
        }
    };
    m_trayService = std::make_unique<TrayService>(
        *m_facilities.trayIcon,
        *m_facilities.notifications,
        *m_facilities.window,
        std::move(actions),
        TrayState::of(hasConfiguration(), connected(), connecting(), m_siteName, statusWord()));
    m_trayService->setInitializeDelay(m_options.timings.trayInitializeDelay);
    m_trayService->setRedrawInterval(m_options.timings.trayRedrawInterval);
    startDetached(m_trayService->initialize());

    TrayIcon* icon = m_facilities.trayIcon;
    m_trayIconSubscriptions = {
        connect(icon, &TrayIcon::leftButtonPressed, this, [this] { startDetached(m_trayService->showWindow()); }),
        connect(icon, &TrayIcon::rightButtonPressed, this, [icon] { icon->popUpContextMenu(); }),
        connect(icon,
                &TrayIcon::menuItemClicked,
                this,
                [this](const QString& key) { m_trayService->handleMenuItemKey(key); }),
    };
}

QCoro::Task<void> VpnHomePageState::quitFromTray()
{
    QPointer<VpnHomePageState> self(this);
    // Stops the tunnel quietly: the program is about to end, so neither the
    // state nor the service's auto-connect setting is touched.
    if (connected()) {
        co_await m_vpnService->disconnect();
        if (!self) {
            co_return;
        }
    }
    if (m_trayService) {
        co_await m_trayService->quitApp();
    }
}

} // namespace halvex
