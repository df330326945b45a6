#pragma once

#include "platform/ping_runner.h"
#include "screens/vpn/server_check.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace halvex {

// The VPN tab's own state: the server check. While the connection is up and
// the application is in the foreground it pings the server's overlay address
// at once and then every period; the indicator shows "pinging" during each
// check and the result after it. Created with the tab, gone with it.
class VpnTabState final : public QObject
{
    Q_OBJECT

public:
    using ConfigurationSource = std::function<std::optional<QString>()>;

    VpnTabState(PingRunner& runner,
                ConfigurationSource configuration,
                std::chrono::milliseconds period,
                PingSettings ping = {},
                QObject* parent = nullptr);
    ~VpnTabState() override;

    // The controller's connected flag, on creation and at every rebuild.
    void setConnected(bool connected);
    // The application came to the foreground (true) or left it.
    void setApplicationActive(bool active);

    ServerPingStatus pingStatus() const { return m_result.status; }
    const std::optional<int>& latencyMs() const { return m_result.latencyMs; }
    bool pingInProgress() const { return m_pingInProgress; }
    bool isPinging() const { return m_timer.isActive(); }
    bool applicationActive() const { return m_applicationActive; }

    void _startPinging();
    void _stopPinging();
    void _runPingCycle();
    std::optional<QString> _serverIp() const { return serverAddress(m_configuration()); }

signals:
    void changed();

private:
    void endCheck(std::optional<ServerCheckResult> result);

    PingRunner& m_runner;
    ConfigurationSource m_configuration;
    PingSettings m_ping;
    ServerCheckResult m_result;
    QTimer m_timer;
    bool m_pingInProgress = false;
    bool m_applicationActive = true;
    bool m_connected = false;
    std::unique_ptr<PingRun> m_run;
};

} // namespace halvex
