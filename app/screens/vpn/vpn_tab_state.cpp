#include "screens/vpn/vpn_tab_state.h"

namespace halvex {

VpnTabState::VpnTabState(PingRunner& runner,
                         ConfigurationSource configuration,
                         std::chrono::milliseconds period,
                         PingSettings ping,
                         QObject* parent)
    : QObject(parent)
    , m_runner(runner)
    , m_configuration(std::move(configuration))
    , m_ping(ping)
{
    m_timer.setInterval(period);
    connect(&m_timer, &QTimer::timeout, this, &VpnTabState::_runPingCycle);
}

VpnTabState::~VpnTabState()
{
    _stopPinging();
}

void VpnTabState::setConnected(bool connected)
{
    if (connected == m_connected) {
        return;
    }
    m_connected = connected;
    if (connected) {
        _startPinging();
        return;
    }
    _stopPinging();
    // A check still running belongs to the connection that went: drop it,
    // so a reconnection starts a fresh one at once.
    m_run.reset();
    m_pingInProgress = false;
    m_result = {};
    emit changed();
}

void VpnTabState::setApplicationActive(bool active)
{
    if (active == m_applicationActive) {
        return;
    }
    m_applicationActive = active;
    if (!active) {
        // The indicator keeps its last result until the next check.
        _stopPinging();
    } else if (m_connected) {
        _startPinging();
    }
}

void VpnTabState::_startPinging()
{
    _stopPinging();
    if (!m_connected || !m_applicationActive) {
        return;
    }
    _runPingCycle();
    m_timer.start();
}

void VpnTabState::_stopPinging()
{
    m_timer.stop();
}

void VpnTabState::_runPingCycle()
{
    if (m_pingInProgress) {
        return;
    }
    if (!m_connected || !m_applicationActive) {
        _stopPinging();
        return;
    }
    // Asked afresh each time: a re-sync takes effect at the next check.
    const std::optional<QString> address = _serverIp();
    if (!address) {
        return;
    }
    m_pingInProgress = true;
    m_result.status = ServerPingStatus::pinging;
    emit changed();

    m_run = m_runner.start(*address, m_ping);
    PingRun* run = m_run.get();
    connect(run, &PingRun::finished, this, [this, run] { endCheck(serverCheckResult(run->records())); });
    connect(run, &PingRun::failed, this, [this] { endCheck(ServerCheckResult{ServerPingStatus::failed, {}}); });
}

void VpnTabState::endCheck(std::optional<ServerCheckResult> result)
{
    // The run ends from inside its own signal: let it go from the event loop.
    if (m_run) {
        m_run.release()->deleteLater();
    }
    m_pingInProgress = false;
    if (m_connected && result) {
        m_result = *result;
    }
    emit changed();
}

} // namespace halvex
